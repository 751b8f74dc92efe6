#include "ics/convert.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>

#include "ics/text.h"
#include "store/calendar.h"

namespace ics {
namespace {

constexpr int appointment_field = 40;
constexpr int reminder_field = 35;
constexpr int most_quarters = 60;
constexpr int most_travel = 59;
constexpr int32_t epoch_day_number = 719528;  // 1 January 1970

std::string text_of(const std::array<char, 41>& field) { return std::string(field.data(), strnlen(field.data(), 40)); }
void set_text(std::array<char, 41>& field, const std::string& text) {
    field.fill(0);
    std::memcpy(field.data(), text.data(), strnlen(text.data(), std::min<size_t>(text.size(), 40)));
}

// Days since 1 January 1970 of a proleptic Gregorian date, for any year.
int64_t days_from_civil(int64_t y, int m, int d) {
    y -= m <= 2;
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    return era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;
}

struct wall {
    int year4 = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    int32_t day_number() const { return static_cast<int32_t>(days_from_civil(year4, month, day) + epoch_day_number); }
    bool in_range() const { return year4 >= 1900 && year4 <= 1900 + store::last_year; }
    record_date date() const { return {month, day, year4 - 1900}; }
};

wall wall_of_day_number(int32_t n, int minutes) {
    n += minutes / 1440;
    int m = 1, d = 1, y = 0;
    store::day_number_to_date(n, m, d, y);
    return {1900 + y, m, d, minutes % 1440 / 60, minutes % 60, 0};
}

// Whether the zone is the system's own: its wall times are local times as they stand, including those
// a change to summer time skips or repeats, which the planner (knowing no such changes) may hold.
bool is_local_zone(const icaltimezone* zone) {
    static std::string tz_seen = "-";
    static std::string local_name;
    const char* tz = std::getenv("TZ");
    if (tz_seen != (tz ? tz : "")) tz_seen = tz ? tz : "", local_name = system_zone().tzid;
    auto* z = const_cast<icaltimezone*>(zone);  // libical's getters take no const
    if (!z || local_name.empty()) return false;
    const char* location = icaltimezone_get_location(z);
    const char* tzid = icaltimezone_get_tzid(z);
    return (location && local_name == location) || (tzid && local_name == tzid);
}

// An event's time as local wall time: a zone's time converted, UTC converted, floating taken as it is.
wall to_local(icaltimetype t) {
    if (t.is_date || (!t.zone && !icaltime_is_utc(t)) || (!icaltime_is_utc(t) && is_local_zone(t.zone)))
        return {t.year, t.month, t.day, t.hour, t.minute, t.second};
    time_t at = icaltime_as_timet_with_zone(t, t.zone ? t.zone : icaltimezone_get_utc_timezone());
    tm lt{};
    localtime_r(&at, &lt);
    return {lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec};
}

int64_t seconds_of(icaltimetype t) {
    if (t.is_date) return days_from_civil(t.year, t.month, t.day) * 86400;
    if (!t.zone && !icaltime_is_utc(t))  // floating: compare as if it were UTC
        return days_from_civil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
    return icaltime_as_timet_with_zone(t, t.zone ? t.zone : icaltimezone_get_utc_timezone());
}

std::map<std::string, std::string> own_properties(icalcomponent* ev) {
    std::map<std::string, std::string> out;
    for (icalproperty* p = icalcomponent_get_first_property(ev, ICAL_X_PROPERTY); p;
         p = icalcomponent_get_next_property(ev, ICAL_X_PROPERTY)) {
        const char* name = icalproperty_get_x_name(p);
        const char* value = icalproperty_get_x(p);
        if (name && value && std::strncmp(name, "X-KALEND-", 9) == 0) out[name] = value;
    }
    return out;
}

std::optional<int> number(const std::map<std::string, std::string>& props, const char* name, int low, int high) {
    auto it = props.find(name);
    if (it == props.end()) return std::nullopt;
    int v = 0, used = 0;
    if (std::sscanf(it->second.c_str(), "%d%n", &v, &used) != 1 || used != static_cast<int>(it->second.size()) ||
        v < low || v > high)
        return std::nullopt;
    return v;
}

void add_own(icalcomponent* ev, const char* name, const std::string& value) {
    icalproperty* p = icalproperty_new_x(value.c_str());
    icalproperty_set_x_name(p, name);
    icalcomponent_add_property(ev, p);
}

icaltimetype wall_time(const wall& w, const local_zone& zone) {
    icaltimetype t = icaltime_null_time();
    t.year = w.year4, t.month = w.month, t.day = w.day, t.hour = w.hour, t.minute = w.minute;
    if (zone.utc) t.zone = icaltimezone_get_utc_timezone();
    return t;
}

// The minutes before the start that the event's first alarm rings, if it has one.
std::optional<int64_t> alarm_minutes_before(icalcomponent* ev, int64_t start, int64_t length_seconds) {
    icalcomponent* alarm = icalcomponent_get_first_component(ev, ICAL_VALARM_COMPONENT);
    if (!alarm) return std::nullopt;
    icalproperty* p = icalcomponent_get_first_property(alarm, ICAL_TRIGGER_PROPERTY);
    if (!p) return 0;
    icaltriggertype tr = icalproperty_get_trigger(p);
    if (!icaltime_is_null_time(tr.time)) return (start - seconds_of(tr.time)) / 60;
    int64_t after = icaldurationtype_as_int(tr.duration);
    icalparameter* related = icalproperty_get_first_parameter(p, ICAL_RELATED_PARAMETER);
    if (related && icalparameter_get_related(related) == ICAL_RELATED_END) after += length_seconds;
    return -after / 60;
}

icaltimetype time_with_zone(icalproperty* p, icaltimetype t, icalcomponent* ev) {
    if (t.is_date || icaltime_is_utc(t) || t.zone) return t;
    icalparameter* tzid = icalproperty_get_first_parameter(p, ICAL_TZID_PARAMETER);
    if (!tzid) return t;
    const char* name = icalparameter_get_tzid(tzid);
    icalcomponent* root = ev;
    while (icalcomponent_get_parent(root)) root = icalcomponent_get_parent(root);
    icaltimezone* z = icalcomponent_get_timezone(root, name);
    if (!z) z = icaltimezone_get_builtin_timezone(name);
    if (z) t.zone = z;
    return t;
}

// Every start of the event: DTSTART, the RRULE's (cut at the window and at what a database can hold),
// the RDATEs, less the EXDATEs and the occurrences other components replace.
std::vector<icaltimetype> starts(icalcomponent* ev, icaltimetype dtstart, const import_window& w, size_t most_occurrences,
                                 const std::set<int64_t>& overridden, bool& too_many) {
    std::set<int64_t> excluded = overridden;
    for (icalproperty* p = icalcomponent_get_first_property(ev, ICAL_EXDATE_PROPERTY); p;
         p = icalcomponent_get_next_property(ev, ICAL_EXDATE_PROPERTY))
        excluded.insert(seconds_of(time_with_zone(p, icalproperty_get_exdate(p), ev)));
    std::map<int64_t, icaltimetype> found;
    auto take = [&](icaltimetype t) {
        int64_t key = seconds_of(t);
        if (!excluded.count(key)) found.emplace(key, t);
        too_many = found.size() > most_occurrences;
    };
    icalproperty* rule = icalcomponent_get_first_property(ev, ICAL_RRULE_PROPERTY);
    if (!rule) take(dtstart);
    if (rule) {
        icalrecurrencetype recur = icalproperty_get_rrule(rule);
        if (icalrecur_iterator* it = icalrecur_iterator_new(recur, dtstart)) {
            // The iterator works in the event's own wall time; a day either side covers any zone.
            // A rule without COUNT starts at the window, so an old daily rule costs no walk to it.
            wall from = wall_of_day_number(std::max(w.first - 1, store::first_day_number), 0);
            if (recur.count == 0 && days_from_civil(dtstart.year, dtstart.month, dtstart.day) + epoch_day_number < w.first - 1) {
                icaltimetype start = dtstart;
                start.year = from.year4, start.month = from.month, start.day = from.day;
                icalrecur_iterator_set_start(it, start);
            }
            for (long steps = 0; !too_many; ++steps) {
                icaltimetype t = icalrecur_iterator_next(it);
                if (icaltime_is_null_time(t)) break;
                if (steps == 200'000) {
                    too_many = true;
                    break;
                }
                int64_t day = days_from_civil(t.year, t.month, t.day) + epoch_day_number;
                if (day > w.last + 1) break;
                if (day >= w.first - 1) take(t);
            }
            icalrecur_iterator_free(it);
        }
    }
    for (icalproperty* p = icalcomponent_get_first_property(ev, ICAL_RDATE_PROPERTY); p && !too_many;
         p = icalcomponent_get_next_property(ev, ICAL_RDATE_PROPERTY)) {
        icaldatetimeperiodtype rd = icalproperty_get_rdate(p);
        icaltimetype t = icaltime_is_null_time(rd.time) ? rd.period.start : rd.time;
        if (!icaltime_is_null_time(t)) take(time_with_zone(p, t, ev));
    }
    std::vector<icaltimetype> out;
    for (auto& [key, t] : found) out.push_back(t);
    return out;
}

bool padded(const std::string& s) { return !s.empty() && (s.front() == ' ' || s.back() == ' '); }
std::string trimmed(const std::string& s) {
    size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}
std::string hex(const std::string& s) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (char c : s) {
        auto b = static_cast<uint8_t>(c);
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}
std::optional<std::string> unhex(std::string_view s) {
    if (s.size() % 2 || s.size() > 80) return std::nullopt;
    std::string out;
    for (size_t i = 0; i < s.size(); i += 2) {
        auto digit = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1; };
        int hi = digit(s[i]), lo = digit(s[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
    }
    return out;
}

std::string clock_text(int hour, int minute) {
    char b[40];
    std::snprintf(b, sizeof b, "%02d:%02d", hour, minute);
    return b;
}

struct texts {
    std::string summary, location;
};

// The record for one start of a foreign event.
struct foreign_fit {
    const convert_options& options;
    event_result& result;
    const texts& text;

    void note(const wall& at, const std::string& what) {
        std::string line = iso_date(at.date()) + " " + clock_text(at.hour, at.minute) + ": " + what;
        if (std::find(result.adapted.begin(), result.adapted.end(), line) == result.adapted.end())
            result.adapted.push_back(line);
    }
    void set_reminder_text(store::appt_record& r, const wall& at) {
        cp437_text s = utf8_to_cp437(text.summary, 2 * reminder_field + 1);
        two_lines lines = wrap_two_lines(s.text, reminder_field);
        if (lines.second.empty() && !text.location.empty()) {
            cp437_text place = utf8_to_cp437(text.location, reminder_field);
            lines.second = place.text;
            s.transliterated |= place.transliterated;
            lines.cut |= place.cut;
        }
        set_text(r.place, lines.first);
        set_text(r.message, lines.second);
        if (s.transliterated) note(at, "characters without a code page 437 form written as the nearest");
        if (s.cut || lines.cut) note(at, "the text cut to two lines of 35 characters");
    }
    void all_day(const wall& at) {
        store::appt_record r;
        r.marks = store::mark_reminder;
        r.length = 1;
        set_reminder_text(r, at);
        result.records.push_back({at.date(), r});
    }
    void timed(icalcomponent* ev, const wall& at, int64_t start, int64_t seconds) {
        store::appt_record r;
        std::optional<int64_t> before = alarm_minutes_before(ev, start, seconds);
        if (at.hour < options.first_hour || at.hour > options.last_hour) {
            r.marks = store::mark_reminder | (before ? store::mark_alarm : 0);
            r.hour = static_cast<uint8_t>(at.hour), r.quarter = static_cast<uint8_t>(at.minute), r.length = 1;
            set_reminder_text(r, at);
            note(at, "outside the day's time map, kept as a reminder");
            result.records.push_back({at.date(), r});
            return;
        }
        r.hour = static_cast<uint8_t>(at.hour);
        r.quarter = static_cast<uint8_t>(at.minute / 15);
        if (at.minute % 15 || at.second)
            note(at, "the start rounded down to " + clock_text(at.hour, r.quarter * 15));
        int64_t minutes = (std::max<int64_t>(seconds, 0) + 59) / 60 + at.minute % 15;
        int64_t quarters = std::max<int64_t>(1, (minutes + 14) / 15);
        if (quarters * 15 != minutes && minutes > 0 && quarters <= most_quarters)
            note(at, "the length rounded up to " + std::to_string(quarters * 15) + " minutes");
        if (quarters > most_quarters) note(at, "the length cut to 15 hours");
        r.length = static_cast<uint8_t>(std::min<int64_t>(quarters, most_quarters));
        if (before) {
            r.marks = store::mark_alarm;
            r.travel = static_cast<uint8_t>(std::clamp<int64_t>(*before, 0, most_travel));
            if (*before > most_travel) note(at, "the alarm " + std::to_string(*before) + " minutes ahead moved to 59");
            if (*before < 0) note(at, "the alarm after the start moved to the start");
        }
        cp437_text message = utf8_to_cp437(text.summary, appointment_field);
        cp437_text place = utf8_to_cp437(text.location, appointment_field);
        set_text(r.message, message.text);
        set_text(r.place, place.text);
        if (message.transliterated || place.transliterated)
            note(at, "characters without a code page 437 form written as the nearest");
        if (message.cut || place.cut) note(at, "the text cut to 40 characters");
        result.records.push_back({at.date(), r});
    }
};

// One start of an event we wrote: the X-KALEND- properties give back what the record held.
bool own_record(icalcomponent* ev, const std::map<std::string, std::string>& props, const texts& text,
                const wall& at, int64_t start, int64_t seconds, event_result& result) {
    auto kind = props.find("X-KALEND-KIND");
    bool reminder = kind->second == "REMINDER";
    if (!reminder && kind->second != "APPOINTMENT") return false;
    dated_record d;
    store::appt_record& r = d.record;
    d.date = at.date();
    r.hour = static_cast<uint8_t>(at.hour);
    r.quarter = static_cast<uint8_t>(reminder ? at.minute : at.minute / 15);
    if (auto slot = props.find("X-KALEND-SLOT"); slot != props.end()) {
        int y = 0, m = 0, dd = 0, h = 0, q = 0, used = 0;
        if (std::sscanf(slot->second.c_str(), "%4d%2d%2d %d %d%n", &y, &m, &dd, &h, &q, &used) == 5 &&
            used == static_cast<int>(slot->second.size()) && h >= 0 && h < 256 && q >= 0 && q < 256) {
            int32_t n = store::date_to_day_number(m, dd, y - 1900);
            wall stored = n < 0 ? wall{} : wall_of_day_number(n, h * 60 + q * (reminder ? 1 : 15));
            if (n >= 0 && stored.day_number() == at.day_number() && stored.hour == at.hour && stored.minute == at.minute)
                d.date = {m, dd, y - 1900}, r.hour = static_cast<uint8_t>(h), r.quarter = static_cast<uint8_t>(q);
        }
    }
    r.marks = static_cast<uint8_t>(number(props, "X-KALEND-MARKS", 0, 255).value_or(0) & store::marks_stored);
    r.marks = static_cast<uint8_t>((r.marks & ~(store::mark_reminder | store::mark_alarm)) |
                                   (reminder ? store::mark_reminder : 0));
    std::optional<int64_t> before = alarm_minutes_before(ev, start, seconds);
    if (before) r.marks |= store::mark_alarm;
    r.travel = static_cast<uint8_t>(number(props, "X-KALEND-TRAVEL", 0, 255).value_or(0));
    if (before && !reminder && *before != r.travel) r.travel = static_cast<uint8_t>(std::clamp<int64_t>(*before, 0, most_travel));
    if (auto alarm = props.find("X-KALEND-ALARM"); alarm != props.end()) {
        int h = 0, m = 0, used = 0;
        if (std::sscanf(alarm->second.c_str(), "%d:%d%n", &h, &m, &used) == 2 &&
            used == static_cast<int>(alarm->second.size()) && h >= 0 && h < 256 && m >= 0 && m < 256)
            r.alarm_hour = static_cast<uint8_t>(h), r.alarm_minute = static_cast<uint8_t>(m);
    }
    std::string all = utf8_to_cp437(text.summary, reminder ? 2 * 40 + 1 : 40).text;
    std::string place, message = all;
    if (reminder) {
        r.length = static_cast<uint8_t>(number(props, "X-KALEND-LENGTH", 1, 255).value_or(1));
        std::optional<int> split = number(props, "X-KALEND-SPLIT", 0, 40);
        auto cut = static_cast<size_t>(split.value_or(0));
        if (split && (cut == 0 || cut == all.size())) {
            place = cut ? all : "", message = cut ? "" : all;
        } else if (split && cut < all.size() && all[cut] == ' ') {
            place = all.substr(0, cut), message = all.substr(cut + 1);
        } else {
            two_lines lines = wrap_two_lines(all, reminder_field);
            place = lines.first, message = lines.second;
        }
    } else {
        int64_t quarters = std::clamp<int64_t>((std::max<int64_t>(seconds, 0) / 60 + 14) / 15, 1, most_quarters);
        r.length = static_cast<uint8_t>(quarters);
        place = utf8_to_cp437(text.location, 40).text;
    }
    // The exact texts, unless SUMMARY or LOCATION was changed elsewhere since.
    if (auto exact = props.find("X-KALEND-TEXT"); exact != props.end()) {
        size_t colon = exact->second.find(':');
        auto p = unhex(std::string_view(exact->second).substr(0, colon));
        auto m = colon == std::string::npos ? std::nullopt : unhex(std::string_view(exact->second).substr(colon + 1));
        auto joined = [](const std::string& a, const std::string& b) { return a.empty() || b.empty() ? a + b : a + " " + b; };
        bool same = p && m &&
                    (reminder ? trimmed(joined(*p, *m)) == trimmed(all)
                              : trimmed(*p) == trimmed(place) && trimmed(*m) == trimmed(message));
        if (same) place = *p, message = *m;
    }
    set_text(r.place, place);
    set_text(r.message, message);
    result.records.push_back(d);
    return true;
}

int64_t length_seconds(icalcomponent* ev, icaltimetype start) {
    if (icalproperty* p = icalcomponent_get_first_property(ev, ICAL_DTEND_PROPERTY)) {
        icaltimetype end = time_with_zone(p, icalproperty_get_dtend(p), ev);
        if (!icaltime_is_null_time(end)) return seconds_of(end) - seconds_of(start);
    }
    if (icalproperty* p = icalcomponent_get_first_property(ev, ICAL_DURATION_PROPERTY))
        return icaldurationtype_as_int(icalproperty_get_duration(p));
    return start.is_date ? 86400 : 0;
}

}  // namespace

std::string iso_date(const record_date& d) {
    char b[40];
    std::snprintf(b, sizeof b, "%04d-%02d-%02d", 1900 + d.year, d.month, d.day);
    return b;
}

int64_t recurrence_id_key(icalcomponent* ev) {
    icalproperty* p = icalcomponent_get_first_property(ev, ICAL_RECURRENCEID_PROPERTY);
    return p ? seconds_of(time_with_zone(p, icalproperty_get_recurrenceid(p), ev)) : 0;
}

local_zone system_zone() {
    std::string name;
    if (const char* tz = std::getenv("TZ"); tz && *tz) {
        name = tz[0] == ':' ? tz + 1 : tz;
    } else if (std::ifstream f("/etc/timezone"); f && std::getline(f, name)) {
    } else {
        char target[512];
        ssize_t n = ::readlink("/etc/localtime", target, sizeof target - 1);
        if (n > 0) name.assign(target, static_cast<size_t>(n));
    }
    if (size_t at = name.find("zoneinfo/"); at != std::string::npos) name = name.substr(at + 9);
    if (name == "UTC" || name == "Etc/UTC" || name == "UTC0" || name == "Etc/UCT" || name == "Universal")
        return {"UTC", icaltimezone_get_utc_timezone(), true};
    if (name.empty() || name.find("..") != std::string::npos) return {};
    if (icaltimezone* z = icaltimezone_get_builtin_timezone(name.c_str())) return {name, z, false};
    return {};
}

uint64_t record_identity(const dated_record& d) {
    const store::appt_record& r = d.record;
    uint64_t h = 14695981039346656037ull;
    auto mix = [&h](uint8_t b) { h = (h ^ b) * 1099511628211ull; };
    for (int v : {d.date.month, d.date.day, d.date.year}) mix(static_cast<uint8_t>(v));
    for (uint8_t v : {static_cast<uint8_t>(r.marks & (store::mark_reminder | store::mark_alarm)), r.hour, r.quarter,
                      r.length, r.travel})
        mix(v);
    for (const auto* field : {&r.place, &r.message}) {
        for (char c : text_of(*field)) mix(static_cast<uint8_t>(c));
        mix(0);
    }
    return h;
}

bool same_record(const dated_record& a, const dated_record& b) {
    const store::appt_record &x = a.record, &y = b.record;
    return a.date == b.date && x.is_reminder() == y.is_reminder() && x.hour == y.hour && x.quarter == y.quarter &&
           x.length == y.length && x.travel == y.travel && (x.marks & store::mark_alarm) == (y.marks & store::mark_alarm) &&
           text_of(x.place) == text_of(y.place) && text_of(x.message) == text_of(y.message);
}

std::string record_uid(const dated_record& r, int nth) {
    char b[64];
    std::snprintf(b, sizeof b, "kalend-%016llx", static_cast<unsigned long long>(record_identity(r)));
    std::string uid = b;
    if (nth > 1) uid += "-" + std::to_string(nth);
    return uid + "@klics";
}

std::optional<uint64_t> identity_of_uid(const std::string& uid) {
    unsigned long long v = 0;
    int used = 0;
    if (uid.size() < 23 || std::sscanf(uid.c_str(), "kalend-%16llx%n", &v, &used) != 1 || used != 23) return std::nullopt;
    return v;
}

icalcomponent* record_to_event(const dated_record& d, const local_zone& zone, const std::string& uid, time_t stamp) {
    const store::appt_record& r = d.record;
    bool reminder = r.is_reminder();
    int32_t n = store::date_to_day_number(d.date.month, d.date.day, d.date.year);
    wall at = wall_of_day_number(n, r.hour * 60 + r.quarter * (reminder ? 1 : 15));
    icalcomponent* ev = icalcomponent_new(ICAL_VEVENT_COMPONENT);
    icalcomponent_set_uid(ev, uid.c_str());
    icalcomponent_set_dtstamp(ev, icaltime_from_timet_with_zone(stamp, 0, icaltimezone_get_utc_timezone()));
    icalproperty* start = icalproperty_new_dtstart(wall_time(at, zone));
    if (!zone.utc && !zone.tzid.empty()) icalproperty_add_parameter(start, icalparameter_new_tzid(zone.tzid.c_str()));
    icalcomponent_add_property(ev, start);
    std::string place = text_of(r.place), message = text_of(r.message);
    std::string summary = message;
    // A reminder is a moment and has no DURATION (calcurse refuses a length of 0).
    if (reminder) {
        summary = place.empty() || message.empty() ? place + message : place + " " + message;
    } else {
        icalcomponent_add_property(ev, icalproperty_new_duration(icaldurationtype_from_int(r.length * 15 * 60)));
        if (!text_of(r.place).empty()) icalcomponent_set_location(ev, cp437_to_utf8(text_of(r.place)).c_str());
    }
    std::string utf8_summary = cp437_to_utf8(summary);
    icalcomponent_set_summary(ev, utf8_summary.c_str());
    char slot[48];
    std::snprintf(slot, sizeof slot, "%04d%02d%02d %d %d", 1900 + d.date.year, d.date.month, d.date.day, r.hour, r.quarter);
    add_own(ev, "X-KALEND-KIND", reminder ? "REMINDER" : "APPOINTMENT");
    add_own(ev, "X-KALEND-SLOT", slot);
    add_own(ev, "X-KALEND-TRAVEL", std::to_string(r.travel));
    add_own(ev, "X-KALEND-MARKS", std::to_string(r.marks & store::marks_stored));
    if (r.alarm_hour || r.alarm_minute) add_own(ev, "X-KALEND-ALARM", std::to_string(r.alarm_hour) + ":" + std::to_string(r.alarm_minute));
    if (reminder) add_own(ev, "X-KALEND-SPLIT", std::to_string(place.size()));
    // Readers trim the blanks at the ends of a value; these keep the texts as they are.
    if (padded(place) || padded(message)) add_own(ev, "X-KALEND-TEXT", hex(place) + ":" + hex(message));
    if (reminder && r.length != 1) add_own(ev, "X-KALEND-LENGTH", std::to_string(r.length));
    if (r.marks & store::mark_alarm) {
        icalcomponent* alarm = icalcomponent_new(ICAL_VALARM_COMPONENT);
        icalcomponent_add_property(alarm, icalproperty_new_action(ICAL_ACTION_DISPLAY));
        icaltriggertype trigger{};
        trigger.time = icaltime_null_time();
        trigger.duration = icaldurationtype_from_int(reminder ? 0 : -r.travel * 60);
        icalcomponent_add_property(alarm, icalproperty_new_trigger(trigger));
        icalcomponent_add_property(alarm, icalproperty_new_description(utf8_summary.c_str()));
        icalcomponent_add_component(ev, alarm);
    }
    return ev;
}

event_result event_to_records(icalcomponent* ev, const convert_options& options, const std::set<int64_t>& overridden) {
    event_result result;
    texts text;
    if (const char* s = icalcomponent_get_summary(ev)) text.summary = s;
    if (const char* s = icalcomponent_get_location(ev)) text.location = s;
    result.summary = text.summary;
    std::map<std::string, std::string> props = own_properties(ev);
    result.ours = props.count("X-KALEND-KIND") > 0;
    if (icalcomponent_get_status(ev) == ICAL_STATUS_CANCELLED) {
        result.skipped = true;
        return result;
    }
    icalproperty* start_prop = icalcomponent_get_first_property(ev, ICAL_DTSTART_PROPERTY);
    icaltimetype dtstart = start_prop ? time_with_zone(start_prop, icalproperty_get_dtstart(start_prop), ev) : icaltime_null_time();
    if (icaltime_is_null_time(dtstart) || !icaltime_is_valid_time(dtstart)) {
        result.refused = "it has no start (DTSTART)";
        return result;
    }
    int64_t seconds = length_seconds(ev, dtstart);
    // Our own events came from a database and go back whole; others are taken inside the window.
    import_window all{store::first_day_number, store::date_to_day_number(12, 31, store::last_year)};
    import_window window = result.ours ? all : options.window;
    bool too_many = false;
    size_t most_occurrences = options.most_occurrences;
    std::vector<icaltimetype> all_starts = starts(ev, dtstart, window, most_occurrences, overridden, too_many);
    if (too_many) {
        result.refused = "it repeats more often than a database can hold";
        return result;
    }
    foreign_fit fit{options, result, text};
    for (icaltimetype t : all_starts) {
        wall at = to_local(t);
        if (at.in_range() && (store::date_to_day_number(at.month, at.day, at.year4 - 1900) < 0 || at.hour < 0 ||
                              at.hour > 23 || at.minute < 0 || at.minute > 59 || at.second < 0 || at.second > 60)) {
            result.refused = "its start is no real date and time";
            result.records.clear();
            return result;
        }
        if (!at.in_range()) {
            result.refused = "its date " + std::to_string(at.year4) + "-" + std::to_string(at.month) + "-" +
                             std::to_string(at.day) + " lies outside 1900-2099";
            result.records.clear();
            return result;
        }
        if (at.day_number() < window.first || at.day_number() > window.last) continue;
        if (t.is_date) {
            int64_t days = std::clamp<int64_t>(seconds / 86400, 1, static_cast<int64_t>(most_occurrences) + 1);
            for (int64_t k = 0; k < days; ++k) {
                wall day = wall_of_day_number(at.day_number() + static_cast<int32_t>(k), 0);
                if (day.day_number() <= window.last && day.in_range()) fit.all_day(day);
            }
        } else if (!result.ours || !own_record(ev, props, text, at, seconds_of(t), seconds, result)) {
            fit.timed(ev, at, seconds_of(t), seconds);
        }
        if (result.records.size() > most_occurrences) {
            result.refused = "it repeats more often than a database can hold";
            result.records.clear();
            return result;
        }
    }
    if (result.records.empty()) result.skipped = true;
    return result;
}

}  // namespace ics
