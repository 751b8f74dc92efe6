// Records as iCalendar text, written line by line with no iCalendar library: `klics export` writes a
// calendar of any size at the cost of reading it.  The text is the one libical writes for the same
// events (its property order, escapes and folds), so readers see one format whichever program wrote it.
// A zone's VTIMEZONE is the one thing not made here: it comes from libical (klics-ical) as text.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ics/dated_record.h"

namespace ics {

// How local times are written: in a zone by its TZID ("DTSTART;TZID=Europe/Berlin:..."), in UTC
// ("...Z"), or floating (no zone at all) when tzid is empty and utc is false.
struct written_zone {
    std::string tzid;
    bool utc = false;
};

// The name of the system's zone: TZ, else /etc/timezone, else the target of /etc/localtime, less
// "zoneinfo/" and what comes before it.  UTC under any of its names is {"UTC", true}; a name that
// climbs out of the zone directory is none.  Whether a zone of that name exists is libical's to say.
written_zone system_zone_name();

// What tells two records apart for import and for UIDs: date, kind, start, length, travel, the alarm
// switch and the texts (not whether an alarm was given or kept).
uint64_t record_identity(const dated_record& r);
// "kalend-<identity>@klics", with "-<n>" before the @ for the n-th equal record of a day.
std::string record_uid(const dated_record& r, int nth);
// The UID of each record: equal records of a day are told apart by their order.
std::vector<std::string> record_uids(const std::vector<dated_record>& records);

// A VEVENT of the record, from BEGIN:VEVENT to END:VEVENT and its line end.  stamp is the DTSTAMP.
std::string event_text(const dated_record& r, const written_zone& zone, const std::string& uid, time_t stamp);

// The calendar's first lines, up to where its components begin, and its last.
std::string_view calendar_head();
inline constexpr std::string_view calendar_end = "END:VCALENDAR\r\n";

// The year (since 1900) a calendar of these records gives its zone from: the year before the first.
int zone_from_year(const std::vector<dated_record>& records);

// A whole calendar handed to `out` piece by piece, each event as it is made: its head, the zone's
// VTIMEZONE text when there are records, every record under its UID, and its end.
void write_calendar_text(const std::vector<dated_record>& records, const written_zone& zone, std::string_view vtimezone,
                         time_t stamp, const std::function<void(std::string_view)>& out);

// One content line ("NAME;PARAMS:value\r\n") folded as libical folds it: lines of at most 74 octets
// and a leading blank, broken after the last ';', ':' or blank that fits, else before a character.
std::string folded(std::string_view line);

}  // namespace ics
