// The day on the command line: records as lines or JSON, and the next alarm of today.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ics/dated_record.h"
#include "store/record_rules.h"

namespace ics {

// When a record's alarm rings and when it starts, in minutes of its day: the store's rules, which the
// alarm monitor keeps (store/record_rules.h).
using store::due_minute;
using store::start_minute;

// The records that start on days [first, first + days), sorted by date and start; a record of hour 24
// starts at 00:00 of the day after its own, and {date} says so.
std::vector<dated_record> records_of_days(const std::vector<dated_record>& all, int32_t first, int days);

// The fields of a record on the command line, one row each, read by --format, --json, --help and the
// error text: {date} {start} {end} {alarm} {due} {kind} {travel} {message} {place} {text} (message and
// place, or a reminder's two lines).
struct listing_field {
    const char* name;                          // {name} in --format
    std::string (*text)(const dated_record&);  // as --format shows it
    const char* json_key;                      // its key in --json; null where --json leaves it out
    std::string (*json)(const dated_record&);  // its JSON value; null for the text as a JSON string
};
std::span<const listing_field> listing_fields();
// The fields' names in the table's order, each between `before` and `after`, separated by blanks.
std::string field_names(std::string_view before, std::string_view after);

// One line of a record, the fields of `format` in braces filled in.  An unknown field is an error.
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
