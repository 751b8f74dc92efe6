/*
 * Turns records into text for people and for other programs: lines laid out by a format, a JSON
 * array, and the line for today's next alarm. One constant table pairs each field's name with the
 * function that gives its value, and the format reader, the JSON writer and the list of names all
 * walk it, so they agree on names and order. Choosing and sorting by day goes by the day a record
 * really starts on, which for hour 24 is the day after its stored date; the alarm search goes by
 * the stored date. Nothing is kept between calls.
 */
#include "ics/listing.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "ics/text.h"
#include "store/calendar.h"

namespace ics {
namespace {

// A text as shown: the planner pads what is typed with blanks to the field's width.
std::string text_of(const std::array<char, 41>& f) {
    // A text that fills all 40 places may have no NUL after it, so the length is bounded.
    std::string_view s(f.data(), strnlen(f.data(), 40));
    // For a field of blanks only, find_last_not_of gives npos, and npos + 1 wraps to 0: the result
    // is empty.
    return cp437_to_utf8(s.substr(0, s.find_last_not_of(' ') + 1));
}

// Hours wrap at 24, so an end past midnight shows as the next day's time: minute 1470 gives 00:30.
std::string clock(int minute) {
    char b[32];
    std::snprintf(b, sizeof b, "%02d:%02d", minute / 60 % 24, minute % 60);
    return b;
}

std::string joined(const std::string& a, const std::string& sep, const std::string& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    return a + sep + b;
}

std::string text_field(const store::appt_record& r) {
    return r.is_reminder() ? joined(text_of(r.place), " ", text_of(r.message))
                           : joined(text_of(r.message), " @ ", text_of(r.place));
}

// Length counts quarter hours, so 3 adds 45 minutes; a reminder ends when it starts.
int end_minute(const store::appt_record& r) { return start_minute(r) + (r.is_reminder() ? 0 : r.length * 15); }

// The day a record starts on: hour 24 is midnight at the end of its own day, the next day's 00:00.
int32_t start_day(const dated_record& d) {
    return store::date_to_day_number(d.date.month, d.date.day, d.date.year) + start_minute(d.record) / (24 * 60);
}

// Going through the day number carries hour 24 over month and year ends: 31 December becomes 1
// January. If the next day has no date, the record's own date stands.
std::string start_date(const dated_record& d) {
    if (start_minute(d.record) < 24 * 60) return iso_date(d.date);
    record_date next;
    if (store::day_number_to_date(start_day(d), next.month, next.day, next.year) != 0) return iso_date(d.date);
    return iso_date(next);
}

bool has_alarm(const dated_record& d) { return d.record.marks & store::mark_alarm; }

std::string json_string(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        // The cast matters where char is signed: bytes of UTF-8 above 0x7F would be negative there
        // and be taken for controls.
        if (c == '"' || c == '\\') out += {'\\', c};
        else if (static_cast<uint8_t>(c) < 0x20) {
            char b[32];
            std::snprintf(b, sizeof b, "\\u%04x", c);
            out += b;
        } else out += c;
    }
    return out + "\"";
}

// clang-format off
constexpr listing_field fields[] = {
    {"date", [](const dated_record& d) { return start_date(d); }, "date", nullptr},
    {"start", [](const dated_record& d) { return clock(start_minute(d.record)); }, "start", nullptr},
    {"end", [](const dated_record& d) { return clock(end_minute(d.record)); }, "end", nullptr},
    {"alarm", [](const dated_record& d) { return std::string(has_alarm(d) ? "*" : " "); },
     "alarm", [](const dated_record& d) { return std::string(has_alarm(d) ? "true" : "false"); }},
    {"due", [](const dated_record& d) { return has_alarm(d) ? clock(due_minute(d.record)) : std::string(); },
     "due", [](const dated_record& d) { return has_alarm(d) ? json_string(clock(due_minute(d.record))) : "null"; }},
    {"kind", [](const dated_record& d) { return std::string(d.record.is_reminder() ? "reminder" : "appointment"); },
     "kind", nullptr},
    {"travel", [](const dated_record& d) { return std::to_string(d.record.travel); },
     "travel", [](const dated_record& d) { return std::to_string(d.record.travel); }},
    {"message", [](const dated_record& d) { return text_of(d.record.message); }, "message", nullptr},
    {"place", [](const dated_record& d) { return text_of(d.record.place); }, "place", nullptr},
    {"text", [](const dated_record& d) { return text_field(d.record); }, nullptr, nullptr},  // the one line of both
};
// clang-format on

const listing_field* field_named(std::string_view name) {
    for (const listing_field& f : fields)
        if (name == f.name) return &f;
    return nullptr;
}

}  // namespace

// Years count from 1900: year 95, month 3, day 7 gives 1995-03-07.
std::string iso_date(const record_date& d) {
    char b[40];
    std::snprintf(b, sizeof b, "%04d-%02d-%02d", 1900 + d.year, d.month, d.day);
    return b;
}

std::span<const listing_field> listing_fields() { return fields; }

std::string field_names(std::string_view before, std::string_view after) {
    std::string out;
    for (const listing_field& f : fields)
        out += (out.empty() ? "" : " ") + std::string(before) + f.name + std::string(after);
    return out;
}

// The range is half open: first 100 with days 7 takes days 100 to 106, and days 0 takes none. A
// record at hour 24 of day 99 belongs to it too, if the caller passes it in.
std::vector<dated_record> records_of_days(const std::vector<dated_record>& all, int32_t first, int days) {
    std::vector<dated_record> out;
    for (const dated_record& d : all) {
        int32_t n = start_day(d);
        if (n >= first && n < first + days) out.push_back(d);
    }
    // Minutes are taken modulo a day so that hour 24 sorts as 00:00 of the day it starts. Records
    // with equal starts keep the order they came in.
    std::stable_sort(out.begin(), out.end(), [](const dated_record& a, const dated_record& b) {
        if (start_day(a) != start_day(b)) return start_day(a) < start_day(b);
        return start_minute(a.record) % (24 * 60) < start_minute(b.record) % (24 * 60);
    });
    return out;
}

std::optional<std::string> format_record(const dated_record& r, const std::string& format, std::string& error) {
    std::string out;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '{') {
            out += format[i];
            continue;
        }
        size_t close = format.find('}', i);
        // Without a closing brace the name is the rest of the format, kept only for the error
        // message.
        std::string name = format.substr(i + 1, close == std::string::npos ? std::string::npos : close - i - 1);
        const listing_field* f = close == std::string::npos ? nullptr : field_named(name);
        if (!f) {
            error = "unknown field {" + name + "} in --format (" + field_names("", "") + ")";
            return std::nullopt;
        }
        out += f->text(r);
        // The loop's own step then passes the brace. Values put in are not scanned again, so a
        // brace inside a message stays plain text.
        i = close;
    }
    return out;
}

std::string json_records(const std::vector<dated_record>& records) {
    std::string out = "[";
    for (size_t i = 0; i < records.size(); ++i) {
        out += i ? ",\n {" : "\n {";
        const char* comma = "";
        for (const listing_field& f : fields) {
            // A field without a key serves formats only, as "text" does, whose parts have keys of
            // their own.
            if (!f.json_key) continue;
            // A field's json function gives finished JSON, so true, null and numbers stay
            // unquoted; other values are quoted here.
            out += comma + json_string(f.json_key) + ": " +
                   (f.json ? f.json(records[i]) : json_string(f.text(records[i])));
            comma = ", ";
        }
        out += "}";
    }
    return out + (records.empty() ? "]\n" : "\n]\n");
}

std::optional<next_alarm> find_next_alarm(const std::vector<dated_record>& all, const record_date& today, int now) {
    std::optional<next_alarm> best;
    for (const dated_record& d : all) {
        if (d.date != today || !(d.record.marks & store::mark_alarm)) continue;
        int due = due_minute(d.record);
        // An alarm due this very minute still counts, and of two due together the first in the
        // list wins.
        if (due < now || (best && due >= best->due)) continue;
        best = next_alarm{d, due, due - now};
    }
    return best;
}

std::string next_alarm_line(const next_alarm& a) {
    // Zero parts are left out: 135 gives "2 h 15 min", 120 gives "2 h", and 0 gives "0 min".
    int hours = a.minutes_to_go / 60, minutes = a.minutes_to_go % 60;
    std::string to_go = hours == 0     ? std::to_string(minutes) + " min"
                        : minutes == 0 ? std::to_string(hours) + " h"
                                       : std::to_string(hours) + " h " + std::to_string(minutes) + " min";
    return clock(a.due) + " " + text_field(a.record.record) + " (in " + to_go + ")";
}

}  // namespace ics
