// Zone names that a calendar uses without defining them: Olson names behind a vendor's prefix, Windows
// names and the display names mail programs write, resolved to the zones libical knows.
#pragma once

#include <libical/ical.h>

#include <string>

namespace ics {

// The zone a TZID names when its calendar has no VTIMEZONE of it, or null when no zone can be told:
//   "/mozilla.org/20070129_1/America/New_York"     by its Olson tail
//   "W. Europe Standard Time"                      by the Windows name (CLDR's mapping, as ICU has it)
//   "(UTC-05:00) Eastern Time (US & Canada)"       by the zone's English name or a city it lists,
//                                                  when its standard offset is the one given
icaltimezone* zone_named(const std::string& name);

}  // namespace ics
