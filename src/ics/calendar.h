// Whole iCalendar texts: a calendar of records written out, a calendar read in and cut into events.
#pragma once

#include <libical/ical.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ics/convert.h"

namespace ics {

struct component_free {
    void operator()(icalcomponent* c) const { icalcomponent_free(c); }
};
using component_ptr = std::unique_ptr<icalcomponent, component_free>;

// A VCALENDAR of every record, in their order, with the zone's VTIMEZONE.
std::string calendar_text(const std::vector<dated_record>& records, const local_zone& zone, time_t stamp);
// The same text, handed to `out` piece by piece: each event written as it is made, and freed.
void write_calendar(const std::vector<dated_record>& records, const local_zone& zone, time_t stamp,
                    const std::function<void(std::string_view)>& out);
// A VCALENDAR of one record under the given UID (a vdir's file).
std::string event_file_text(const dated_record& record, const std::string& uid, const local_zone& zone, time_t stamp);

struct parsed_calendar {
    component_ptr root;
    std::string error;  // why the text is no calendar; empty when it is one
    std::string note;   // what of the text was passed over
};
parsed_calendar parse_calendar(std::string_view text);

struct calendar_event {
    std::string uid;
    event_result result;
    // Which version of which occurrence it is: RECURRENCE-ID (0 for the series), SEQUENCE, DTSTAMP.
    int64_t occurrence = 0;
    int sequence = 0;
    int64_t stamp = 0;
};
// Every VEVENT of the calendar, converted; a RECURRENCE-ID component replaces its occurrence.
std::vector<calendar_event> calendar_events(icalcomponent* root, const convert_options& options);
// Whether each event is the one version of its UID and occurrence that counts: the highest SEQUENCE,
// then the latest DTSTAMP, then the first.  Events without a UID all count.
std::vector<bool> latest_versions(const std::vector<const calendar_event*>& events);

}  // namespace ics
