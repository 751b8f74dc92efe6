/*
 * Turns records into iCalendar text and gives them their UIDs. write_calendar_text drives the
 * rest: it takes the UIDs of the whole list from record_uids, then hands out the head, the zone's
 * text, one event_text per record and the end. event_text sends its properties through add_line,
 * which adds the line end and folds, so values must arrive escaped and unfolded. The UIDs rest on
 * record_identity, a hash of the record's fields: a change to what it mixes, or in which order,
 * gives the same records new UIDs and cuts them off from calendars already written.
 */
#include "ics/event_text.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "ics/convert_parts.h"
#include "ics/text.h"
#include "pc/file_io.h"
#include "store/calendar.h"
#include "store/record_rules.h"

namespace ics {
namespace {

using namespace detail;

// A TEXT value's escapes: a backslash before ',', ';' and '\'; a line break as "\n"; a tab as it is;
// the other controls of a line dropped.
std::string escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    for (char c : text) {
        switch (c) {
        case '\n': out += "\\n"; break;
        case '\r':
        case '\b':
        case '\f': break;
        case ',':
        case ';':
        case '\\': out += '\\', out += c; break;
        default: out += c;
        }
    }
    return out;
}

// A parameter's value, quoted when it holds what would end it.
std::string parameter_value(const std::string& value) {
    return value.find_first_of(";:,") == std::string::npos ? value : "\"" + value + "\"";
}

// A duration of whole seconds: "PT30M", "P2DT15H45M", "P1W", "-PT10M", "PT0S".
std::string duration_text(int seconds) {
    std::string out = seconds < 0 ? "-P" : "P";
    int t = std::abs(seconds);
    constexpr int week = 7 * 86400;
    // Zero is also a multiple of a week and would otherwise come out as "P0W".
    if (t == 0) return out + "T0S";
    // Weeks are written alone, so they serve only for an exact multiple: 7 days are "P1W" but 8
    // days "P8D".
    if (t % week == 0) return out + std::to_string(t / week) + "W";
    int days = t / 86400, hours = t % 86400 / 3600, minutes = t % 3600 / 60, rest = t % 60;
    if (days) out += std::to_string(days) + "D";
    if (hours || minutes || rest) {
        out += "T";
        if (hours) out += std::to_string(hours) + "H";
        if (minutes) out += std::to_string(minutes) + "M";
        if (rest) out += std::to_string(rest) + "S";
    }
    return out;
}

std::string date_time_text(const wall& w, bool utc) {
    char b[32];
    std::snprintf(b, sizeof b, "%04d%02d%02dT%02d%02d%02d%s", w.year4, w.month, w.day, w.hour, w.minute, w.second,
                  utc ? "Z" : "");
    return b;
}

wall utc_wall(time_t stamp) {
    // Rounds down for times before 1970, where plain division would round towards zero: a stamp of
    // -1 gives day -1 and second 86399, that is 23:59:59 on 31 December 1969.
    int64_t days = stamp >= 0 ? stamp / 86400 : (stamp - 86399) / 86400;
    int64_t seconds = stamp - days * 86400;
    // Civil date of a day count since 1970, for any day.
    int64_t z = days + 719468, era = (z >= 0 ? z : z - 146096) / 146097;
    // The inverse of days_from_civil, again with years that begin in March. Stamp 0 gives era 4,
    // doe 135080, yoe 369, doy 306 and mp 10, hence day 1, month 1, and year 1970 once January's
    // extra year is added.
    int64_t doe = z - era * 146097, yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
    int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1), month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    int year = static_cast<int>(yoe + era * 400 + (month <= 2));
    return {year,
            month,
            day,
            static_cast<int>(seconds / 3600),
            static_cast<int>(seconds % 3600 / 60),
            static_cast<int>(seconds % 60)};
}

void add_line(std::string& out, std::string_view name, std::string_view value) {
    std::string line;
    line.reserve(name.size() + value.size() + 3);
    // The line end goes in before folding, because folded counts it in the length it tests.
    line.append(name).append(":").append(value).append("\r\n");
    out += folded(line);
}

}  // namespace

written_zone system_zone_name() {
    std::string name;
    if (const char* tz = std::getenv("TZ"); tz && *tz) {
        // A leading colon in TZ is part of the POSIX notation, not of the name.
        name = tz[0] == ':' ? tz + 1 : tz;
    } else {
        int fd = pc::io().open("/etc/timezone", O_RDONLY | O_CLOEXEC, 0);
        char text[256];
        ssize_t n = fd >= 0 ? pc::io().read(fd, text, sizeof text - 1) : -1;
        pc::close_quietly(fd);
        // Keeps the first line alone; a file that is missing, empty or begins with a line break
        // leaves the name empty, and the link is tried next.
        if (n > 0) name.assign(text, static_cast<size_t>(n)), name = name.substr(0, name.find('\n'));
        if (name.empty()) {
            char target[512];
            ssize_t length = pc::io().readlink("/etc/localtime", target, sizeof target - 1);
            // readlink writes no closing zero, so the name is bounded by the length it returned.
            if (length > 0) name.assign(target, static_cast<size_t>(length));
        }
    }
    // Applies to a name from whichever source, as TZ may hold a path too:
    // "/usr/share/zoneinfo/Europe/Berlin" becomes "Europe/Berlin", "zoneinfo/" being 9 characters.
    if (size_t at = name.find("zoneinfo/"); at != std::string::npos) name = name.substr(at + 9);
    if (name == "UTC" || name == "Etc/UTC" || name == "UTC0" || name == "Etc/UCT" || name == "Universal")
        return {"UTC", true};
    if (name.empty() || name.find("..") != std::string::npos) return {};
    return {name, false};
}

uint64_t record_identity(const dated_record& d) {
    const store::appt_record& r = d.record;
    // The 64-bit FNV-1a hash: start from its offset basis, then for each byte XOR and multiply by
    // its prime. It has no seed, so the same record gives the same identity in a later run.
    uint64_t h = 14695981039346656037ull;
    auto mix = [&h](uint8_t b) { h = (h ^ b) * 1099511628211ull; };
    for (int v : {d.date.month, d.date.day, d.date.year}) mix(static_cast<uint8_t>(v));
    // Of the marks just these two count, so a change to another mark leaves the UID as it was.
    // same_record compares the same fields and has to be kept in step.
    for (uint8_t v : {static_cast<uint8_t>(r.marks & (store::mark_reminder | store::mark_alarm)), r.hour, r.quarter,
                      r.length, r.travel})
        mix(v);
    for (const auto* field : {&r.place, &r.message}) {
        for (char c : text_of(*field)) mix(static_cast<uint8_t>(c));
        // The zero closes each text, so that "AB" with "C" and "A" with "BC" do not feed the hash
        // the same bytes.
        mix(0);
    }
    return h;
}

std::string record_uid(const dated_record& r, int nth) {
    char b[64];
    std::snprintf(b, sizeof b, "kalend-%016llx", static_cast<unsigned long long>(record_identity(r)));
    std::string uid = b;
    if (nth > 1) uid += "-" + std::to_string(nth);
    return uid + "@klics";
}

std::vector<std::string> record_uids(const std::vector<dated_record>& records) {
    std::vector<std::string> uids;
    uids.reserve(records.size());
    std::map<std::pair<uint64_t, record_date>, int> seen;
    // A new key starts at 0, so the first copy gets 1 and no suffix, the second gets "-2". The
    // date is in the key, so records of different days are not numbered together even if their
    // hashes agree.
    for (const dated_record& r : records) uids.push_back(record_uid(r, ++seen[{record_identity(r), r.date}]));
    return uids;
}

std::string folded(std::string_view line) {
    constexpr size_t longest = 75;  // octets of a line with its leading blank
    std::string out;
    out.reserve(line.size() + line.size() / 64 * 3);
    size_t start = 0;
    while (start < line.size()) {
        size_t left = line.size() - start, next = line.size();
        // The rest with its line end goes out whole when it is under 75 octets; otherwise a piece
        // takes at most 74.
        if (left >= longest) {
            next = 0;
            // Stops short of start, so a piece found here has at least two octets and the outer
            // loop moves on.
            for (size_t at = start + longest - 2; at > start && !next; --at)
                if (line[at] == ';' || line[at] == ':' || line[at] == ' ') next = at + 1;
            // Else before a character: an ASCII byte or the first byte of a UTF-8 sequence.
            for (size_t at = start + longest - 1; at > start && !next; --at)
                if ((line[at] & 0x80) == 0 || (line[at] & 0xC0) == 0xC0) next = at;
            // Reached when the piece is nothing but UTF-8 continuation bytes; cutting at full
            // length keeps the loop from standing still.
            if (!next) next = start + longest - 1;
        }
        if (start) out += "\r\n ";
        out.append(line.substr(start, next - start));
        start = next;
    }
    return out;
}

std::string event_text(const dated_record& d, const written_zone& zone, const std::string& uid, time_t stamp) {
    const store::appt_record& r = d.record;
    bool reminder = r.is_reminder();
    int32_t n = store::date_to_day_number(d.date.month, d.date.day, d.date.year);
    // quarter holds minutes in a reminder and quarters of an hour in an appointment: hour 10 with
    // quarter 1 is 10:01 for the one and 10:15 for the other. Hours past 23 move the start to the
    // next day.
    wall at = wall_of_day_number(n, r.hour * 60 + r.quarter * (reminder ? 1 : 15));
    std::string out = "BEGIN:VEVENT\r\n";
    add_line(out, "UID", escaped(uid));
    add_line(out, "DTSTAMP", date_time_text(utc_wall(stamp), true));
    // A reminder at the day's first minute is the day's own (an all-day event comes in so) and goes out
    // as the day.
    if (reminder && r.hour == 0 && r.quarter == 0) {
        char day[16];
        std::snprintf(day, sizeof day, "%04d%02d%02d", at.year4, at.month, at.day);
        add_line(out, "DTSTART;VALUE=DATE", day);
    } else {
        std::string name = "DTSTART";
        // A TZID belongs to local times alone; UTC is marked by the "Z" that date_time_text adds,
        // and a floating time has neither.
        if (!zone.utc && !zone.tzid.empty()) name += ";TZID=" + parameter_value(zone.tzid);
        add_line(out, name, date_time_text(at, zone.utc));
    }
    // The planner pads typed texts with blanks to the field's width: they go out without them (the
    // exact bytes in X-KALEND-TEXT).
    std::string place = shown(text_of(r.place)), message = shown(text_of(r.message));
    std::string summary = message;
    // A reminder is a moment and has no DURATION (calcurse refuses a length of 0).
    if (reminder) {
        summary = place.empty() || message.empty() ? place + message : place + " " + message;
    } else {
        // length counts quarters of an hour: 3 gives 2700 seconds, "PT45M".
        add_line(out, "DURATION", duration_text(r.length * 15 * 60));
        if (!place.empty()) add_line(out, "LOCATION", escaped(cp437_to_utf8(place)));
    }
    std::string utf8_summary = escaped(cp437_to_utf8(summary));
    add_line(out, "SUMMARY", utf8_summary);
    char slot[48];
    // Takes the record's own date and hour, not those of at, so hour 25 stays 25 here although
    // DTSTART shows 01:00 of the next day.
    std::snprintf(slot, sizeof slot, "%04d%02d%02d %d %d", 1900 + d.date.year, d.date.month, d.date.day, r.hour,
                  r.quarter);
    add_line(out, "X-KALEND-KIND", reminder ? "REMINDER" : "APPOINTMENT");
    add_line(out, "X-KALEND-SLOT", slot);
    add_line(out, "X-KALEND-TRAVEL", std::to_string(r.travel));
    add_line(out, "X-KALEND-MARKS", std::to_string(r.marks & store::marks_stored));
    if (r.alarm_hour || r.alarm_minute)
        add_line(out, "X-KALEND-ALARM", std::to_string(r.alarm_hour) + ":" + std::to_string(r.alarm_minute));
    // Counted before the conversion to UTF-8 and before escaping. "Call" and "Anna" go out as
    // "Call Anna" with a split of 4, which tells where the second line begins.
    if (reminder) add_line(out, "X-KALEND-SPLIT", std::to_string(place.size()));
    // Readers trim the blanks at the ends of a value; these keep the texts as they are.
    if (padded(text_of(r.place)) || padded(text_of(r.message)))
        add_line(out, "X-KALEND-TEXT", hex(text_of(r.place)) + ":" + hex(text_of(r.message)));
    if (reminder && r.length != 1) add_line(out, "X-KALEND-LENGTH", std::to_string(r.length));
    if (r.marks & store::mark_alarm) {
        out += "BEGIN:VALARM\r\nACTION:DISPLAY\r\n";
        // The lead is in minutes and negated to ring before the start: 10 gives "-PT10M", while 0
        // gives "PT0S".
        add_line(out, "TRIGGER", duration_text(-store::alarm_lead(r) * 60));  // when the monitor rings it
        add_line(out, "DESCRIPTION", utf8_summary);
        out += "END:VALARM\r\n";
    }
    out += "END:VEVENT\r\n";
    return out;
}

std::string_view calendar_head() {
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Kalend!//klics 1.0//EN\r\nCALSCALE:GREGORIAN\r\n";
}

int zone_from_year(const std::vector<dated_record>& records) {
    // With no records this stays at the last year; write_calendar_text then leaves the zone's text
    // out, as no event names the zone.
    int year = store::last_year;
    for (const dated_record& r : records) year = std::min(year, r.date.year);
    return year - 1;
}

void write_calendar_text(const std::vector<dated_record>& records, const written_zone& zone, std::string_view vtimezone,
                         time_t stamp, const std::function<void(std::string_view)>& out) {
    out(calendar_head());
    if (!records.empty()) out(vtimezone);
    // The UIDs are made for the whole list at once, since the number of an equal record depends on
    // those before it.
    std::vector<std::string> uids = record_uids(records);
    for (size_t i = 0; i < records.size(); ++i) out(event_text(records[i], zone, uids[i], stamp));
    out(calendar_end);
}

}  // namespace ics
