// Whole iCalendar texts: a calendar of records written out, a calendar read in and cut into events.
#pragma once

#include <libical/ical.h>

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
// A VCALENDAR of one record under the given UID (a vdir's file).
std::string event_file_text(const dated_record& record, const std::string& uid, const local_zone& zone, time_t stamp);
// The UID of each record: equal records of a day are told apart by their order.
std::vector<std::string> record_uids(const std::vector<dated_record>& records);

struct parsed_calendar {
    component_ptr root;
    std::string error;  // why the text is no calendar; empty when it is one
};
parsed_calendar parse_calendar(std::string_view text);

struct calendar_event {
    std::string uid;
    event_result result;
};
// Every VEVENT of the calendar, converted; a RECURRENCE-ID component replaces its occurrence.
std::vector<calendar_event> calendar_events(icalcomponent* root, const convert_options& options);

}  // namespace ics
