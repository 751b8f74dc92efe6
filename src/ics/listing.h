// The day on the command line: records as lines or JSON, and the next alarm of today.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ics/convert.h"

namespace ics {

// When a record's alarm is due, in minutes of its day: a kept alarm's time, a reminder's own time, or
// an appointment's start less its travel.
int due_minute(const store::appt_record& r);
// Minutes of the day a record starts at (an appointment's hour may reach 24, midnight at the day's end).
int start_minute(const store::appt_record& r);

// The records of days [first, first + days), sorted by date and start.
std::vector<dated_record> records_of_days(const std::vector<dated_record>& all, int32_t first, int days);

// One line of a record.  fields in braces: {date} {start} {end} {alarm} {due} {kind} {travel}
// {message} {place} {text} (message and place, or a reminder's two lines).  An unknown field is an error.
std::optional<std::string> format_record(const dated_record& r, const std::string& format, std::string& error);
inline const std::string default_format = "{date} {start}-{end} {alarm} {text}";
std::string json_records(const std::vector<dated_record>& records);

struct next_alarm {
    dated_record record;
    int due = 0;  // minute of the day
    int minutes_to_go = 0;
};
// The first armed alarm of today due at or after now (minute of the day).
std::optional<next_alarm> find_next_alarm(const std::vector<dated_record>& all, const record_date& today, int now);
std::string next_alarm_line(const next_alarm& a);

}  // namespace ics
