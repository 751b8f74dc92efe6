// Events to records: zones, repetitions, alarms and texts fitted to what a record holds.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "ics/convert.h"
#include "ics/convert_parts.h"
#include "ics/text.h"
#include "ics/zones.h"

namespace ics {
namespace {

using namespace detail;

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

int64_t wall_seconds(const icaltimetype& t) {
    return days_from_civil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
}

// The zone's offset from UTC at a moment, in seconds.
int64_t offset_at(icaltimezone* zone, int64_t utc) {
    return wall_seconds(icaltime_from_timet_with_zone(static_cast<time_t>(utc), 0, zone)) - utc;
}

// A wall time of a zone as a moment.  Of a time a change back from summer time repeats, the first; a
// time a change to summer time skips is read with the offset before the change (so 02:30 is 03:30).
int64_t moment_of(const icaltimetype& t, icaltimezone* zone) {
    int64_t w = wall_seconds(t);
    if (!zone || zone == icaltimezone_get_utc_timezone()) return w;
    int64_t before = offset_at(zone, w - 86400), after = offset_at(zone, w + 86400);
    if (before == after) return w - before;
    bool first = offset_at(zone, w - before) == before, second = offset_at(zone, w - after) == after;
    if (first && second) return std::min(w - before, w - after);
    if (second && !first) return w - after;
    return w - before;  // the first, or in a gap the offset before it
}

int64_t seconds_of(icaltimetype t) {
    if (t.is_date) return days_from_civil(t.year, t.month, t.day) * 86400;
    if (!t.zone && !icaltime_is_utc(t)) return wall_seconds(t);  // floating: compare as if it were UTC
    return moment_of(t, const_cast<icaltimezone*>(t.zone));      // libical's getters take no const
}

// An event's time as local wall time: a zone's time converted, UTC converted, floating taken as it is.
wall to_local(icaltimetype t) {
    if (t.is_date || (!t.zone && !icaltime_is_utc(t)) || (!icaltime_is_utc(t) && is_local_zone(t.zone)))
        return {t.year, t.month, t.day, t.hour, t.minute, t.second};
    time_t at = static_cast<time_t>(seconds_of(t));
    tm lt{};
    localtime_r(&at, &lt);
    return {lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec};
}

// Whether a time as the file wrote it is a real one (libical takes 30 February and moves it on).
bool real_time(const icaltimetype& t) {
    static constexpr int month_days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > month_days[t.month - 1]) return false;
    bool leap = (t.year % 4 == 0 && t.year % 100 != 0) || t.year % 400 == 0;
    if (t.month == 2 && t.day == 29 && !leap) return false;
    return t.is_date ||
           (t.hour >= 0 && t.hour <= 23 && t.minute >= 0 && t.minute <= 59 && t.second >= 0 && t.second <= 60);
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

// The minutes before the start that the event's earliest alarm rings, if it has one.
std::optional<int64_t> alarm_minutes_before(icalcomponent* ev, int64_t start, int64_t length_seconds) {
    std::optional<int64_t> earliest;
    for (icalcomponent* alarm = icalcomponent_get_first_component(ev, ICAL_VALARM_COMPONENT); alarm;
         alarm = icalcomponent_get_next_component(ev, ICAL_VALARM_COMPONENT)) {
        int64_t before = 0;
        if (icalproperty* p = icalcomponent_get_first_property(alarm, ICAL_TRIGGER_PROPERTY)) {
            icaltriggertype tr = icalproperty_get_trigger(p);
            if (!icaltime_is_null_time(tr.time)) {
                before = (start - seconds_of(tr.time)) / 60;
            } else {
                int64_t after = icaldurationtype_as_int(tr.duration);
                icalparameter* related = icalproperty_get_first_parameter(p, ICAL_RELATED_PARAMETER);
                if (related && icalparameter_get_related(related) == ICAL_RELATED_END) after += length_seconds;
                before = -after / 60;
            }
        }
        earliest = std::max(earliest.value_or(before), before);
    }
    return earliest;
}

// Where an event's times are: the zones its calendar defines or names, and what could not be told.
struct zone_reader {
    icalcomponent* root;
    icaltimezone* calendar_zone = nullptr;  // X-WR-TIMEZONE: the zone of the calendar's floating times
    std::string calendar_zone_name;
    std::string unknown;          // a TZID that names no zone
    bool floating_taken = false;  // a floating time was taken in calendar_zone

    explicit zone_reader(icalcomponent* ev) : root(ev) {
        while (icalcomponent_get_parent(root)) root = icalcomponent_get_parent(root);
        for (icalproperty* p = icalcomponent_get_first_property(root, ICAL_X_PROPERTY); p;
             p = icalcomponent_get_next_property(root, ICAL_X_PROPERTY)) {
            const char* name = icalproperty_get_x_name(p);
            const char* value = icalproperty_get_x(p);
            if (!name || !value || std::strcmp(name, "X-WR-TIMEZONE") != 0) continue;
            calendar_zone_name = value;
            calendar_zone = zone(value);
        }
    }
    icaltimezone* zone(const char* name) const {
        icaltimezone* z = icalcomponent_get_timezone(root, name);
        return z ? z : zone_named(name);
    }
    icaltimetype of(icalproperty* p, icaltimetype t) {
        if (t.is_date || icaltime_is_utc(t) || t.zone) return t;
        icalparameter* tzid = icalproperty_get_first_parameter(p, ICAL_TZID_PARAMETER);
        if (!tzid) {
            if (calendar_zone) t.zone = calendar_zone, floating_taken = true;
            return t;
        }
        const char* name = icalparameter_get_tzid(tzid);
        if (!name) return t;
        if (icaltimezone* z = zone(name)) t.zone = z;
        else if (unknown.empty()) unknown = name;
        return t;
    }
};

struct start {
    icaltimetype t;
    int64_t length = -1;  // seconds, for an RDATE of a period; -1: the event's own
};

// Every start of the event: DTSTART, its RRULEs' (cut at the window, reaching back `reach_back` days
// before it, and at what a database can hold), the RDATEs, less the EXDATEs (a date of them takes the
// day out of a timed rule) and the occurrences other components replace.
std::vector<start> starts(icalcomponent* ev, zone_reader& zones, icaltimetype dtstart, const import_window& w,
                          int32_t reach_back, size_t most_occurrences, const std::set<int64_t>& overridden,
                          int64_t replaced_from, bool& too_many) {
    std::set<int64_t> excluded = overridden, excluded_days;
    for (icalproperty* p = icalcomponent_get_first_property(ev, ICAL_EXDATE_PROPERTY); p;
         p = icalcomponent_get_next_property(ev, ICAL_EXDATE_PROPERTY)) {
        icaltimetype t = zones.of(p, icalproperty_get_exdate(p));
        excluded.insert(seconds_of(t));
        if (t.is_date) excluded_days.insert(days_from_civil(t.year, t.month, t.day));
    }
    std::map<int64_t, start> found;
    auto take = [&](icaltimetype t, int64_t length) {
        int64_t key = seconds_of(t);
        if (key >= replaced_from || excluded.count(key) ||
            (!t.is_date && excluded_days.count(days_from_civil(t.year, t.month, t.day))))
            return;
        found.emplace(key, start{t, length});
        too_many = found.size() > most_occurrences;
    };
    icalproperty* first_rule = icalcomponent_get_first_property(ev, ICAL_RRULE_PROPERTY);
    if (!first_rule) take(dtstart, -1);
    int32_t from_day = std::max(w.first - 1 - reach_back, store::first_day_number);
    for (icalproperty* rule = first_rule; rule && !too_many;
         rule = icalcomponent_get_next_property(ev, ICAL_RRULE_PROPERTY)) {
        icalrecurrencetype recur = icalproperty_get_rrule(rule);
        icalrecur_iterator* it = icalrecur_iterator_new(recur, dtstart);
        if (!it) continue;
        // The iterator works in the event's own wall time; a day either side covers any zone.
        // A rule without COUNT starts at the window, so an old daily rule costs no walk to it.
        wall from = wall_of_day_number(from_day, 0);
        if (recur.count == 0 &&
            days_from_civil(dtstart.year, dtstart.month, dtstart.day) + epoch_day_number < from_day) {
            icaltimetype begin = dtstart;
            begin.year = from.year4, begin.month = from.month, begin.day = from.day;
            icalrecur_iterator_set_start(it, begin);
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
            if (day >= from_day) take(t, -1);
        }
        icalrecur_iterator_free(it);
    }
    for (icalproperty* p = icalcomponent_get_first_property(ev, ICAL_RDATE_PROPERTY); p && !too_many;
         p = icalcomponent_get_next_property(ev, ICAL_RDATE_PROPERTY)) {
        icaldatetimeperiodtype rd = icalproperty_get_rdate(p);
        if (!icaltime_is_null_time(rd.time)) {
            take(zones.of(p, rd.time), -1);
        } else if (!icaltime_is_null_time(rd.period.start)) {  // a period keeps its own length
            icaltimetype from_t = zones.of(p, rd.period.start);
            int64_t length = icaltime_is_null_time(rd.period.end)
                                 ? icaldurationtype_as_int(rd.period.duration)
                                 : seconds_of(zones.of(p, rd.period.end)) - seconds_of(from_t);
            take(from_t, std::max<int64_t>(length, 0));
        }
    }
    std::vector<start> out;
    for (auto& [key, s] : found) out.push_back(s);
    return out;
}

// Whether libical dropped a repetition rule it could not read (it leaves an X-LIC-ERROR in its place).
bool rule_unreadable(icalcomponent* ev) {
    for (icalproperty* p = icalcomponent_get_first_property(ev, ICAL_XLICERROR_PROPERTY); p;
         p = icalcomponent_get_next_property(ev, ICAL_XLICERROR_PROPERTY))
        if (const char* what = icalproperty_get_xlicerror(p); what && std::strstr(what, "RRULE")) return true;
    return false;
}

std::string clock_text(int hour, int minute) {
    char b[40];
    std::snprintf(b, sizeof b, "%02d:%02d", hour, minute);
    return b;
}

void add_note(event_result& result, const wall& at, const std::string& what) {
    std::string line = iso_date(at.date()) + " " + clock_text(at.hour, at.minute) + ": " + what;
    if (std::find(result.adapted.begin(), result.adapted.end(), line) == result.adapted.end())
        result.adapted.push_back(line);
}

struct texts {
    std::string summary, location;
};

// The record for one start of a foreign event.
struct foreign_fit {
    const convert_options& options;
    event_result& result;
    const texts& text;

    void note(const wall& at, const std::string& what) { add_note(result, at, what); }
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
    // A reminder on each day an all-day event covers, inside the window.  Its alarm is kept when it
    // rings as the day begins, the one time a day's reminder has.
    void all_days(icalcomponent* ev, const wall& first, int64_t start, int64_t seconds, const import_window& window) {
        int64_t days = std::max<int64_t>(seconds / 86400, 1);
        int64_t skip = std::max<int64_t>(window.first - first.day_number(), 0);
        days = std::min<int64_t>(days, skip + static_cast<int64_t>(options.most_occurrences) + 1);
        std::optional<int64_t> before = alarm_minutes_before(ev, start, seconds);
        if (before && *before != 0)
            note(first, "the alarm " + std::to_string(std::llabs(*before)) + " minutes " +
                            (*before > 0 ? "before" : "into") +
                            " an all-day event left out: a reminder of the day rings only as it begins");
        for (int64_t k = skip; k < days; ++k) {
            wall at = wall_of_day_number(first.day_number() + static_cast<int32_t>(k), 0);
            if (at.day_number() > window.last || !at.in_range()) break;
            store::appt_record r;
            r.marks = store::mark_reminder | (k == 0 && before == 0 ? store::mark_alarm : 0);
            r.length = 1;
            set_reminder_text(r, at);
            result.records.push_back({at.date(), r});
        }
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
        if (at.minute % 15 || at.second) note(at, "the start rounded down to " + clock_text(at.hour, r.quarter * 15));
        int64_t minutes = (std::max<int64_t>(seconds, 0) + 59) / 60 + at.minute % 15;
        int64_t quarters = std::max<int64_t>(1, (minutes + 14) / 15);
        if (quarters * 15 != minutes && minutes > 0 && quarters <= most_quarters)
            note(at, "the length rounded up to " + std::to_string(quarters * 15) + " minutes");
        if (quarters > most_quarters) note(at, "the length cut to 15 hours");
        r.length = static_cast<uint8_t>(std::min<int64_t>(quarters, most_quarters));
        if (before) {
            r.marks = store::mark_alarm;
            r.travel = store::clamp_travel(*before);
            if (*before > store::most_travel)
                note(at, "the alarm " + std::to_string(*before) + " minutes ahead moved to 59");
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

using own_props = std::map<std::string, std::string>;

// The date, hour and quarter the record had, when the event still starts where they say.
void own_slot(const own_props& props, const wall& at, bool reminder, dated_record& d) {
    auto slot = props.find("X-KALEND-SLOT");
    if (slot == props.end()) return;
    int y = 0, m = 0, dd = 0, h = 0, q = 0, used = 0;
    if (std::sscanf(slot->second.c_str(), "%4d%2d%2d %d %d%n", &y, &m, &dd, &h, &q, &used) != 5 ||
        used != static_cast<int>(slot->second.size()) || h < 0 || h > 255 || q < 0 || q > 255)
        return;
    int32_t n = store::date_to_day_number(m, dd, y - 1900);
    if (n < 0) return;
    wall stored = wall_of_day_number(n, h * 60 + q * (reminder ? 1 : 15));
    if (stored.day_number() == at.day_number() && stored.hour == at.hour && stored.minute == at.minute)
        d.date = {m, dd, y - 1900}, d.record.hour = static_cast<uint8_t>(h), d.record.quarter = static_cast<uint8_t>(q);
}

// The texts: SUMMARY and LOCATION, a reminder's SUMMARY split where its first line ended, and the exact
// bytes of X-KALEND-TEXT unless SUMMARY or LOCATION was changed elsewhere since.
void own_texts(const own_props& props, const texts& text, bool reminder, store::appt_record& r) {
    std::string all = utf8_to_cp437(text.summary, reminder ? 2 * appointment_field + 1 : appointment_field).text;
    std::string place = reminder ? "" : utf8_to_cp437(text.location, appointment_field).text, message = all;
    if (reminder) {
        std::optional<int> split = number(props, "X-KALEND-SPLIT", 0, appointment_field);
        auto cut = static_cast<size_t>(split.value_or(0));
        if (split && (cut == 0 || cut == all.size())) {
            place = cut ? all : "", message = cut ? "" : all;
        } else if (split && cut < all.size() && all[cut] == ' ') {
            place = all.substr(0, cut), message = all.substr(cut + 1);
        } else {
            two_lines lines = wrap_two_lines(all, reminder_field);
            place = lines.first, message = lines.second;
        }
    }
    if (auto exact = props.find("X-KALEND-TEXT"); exact != props.end()) {
        size_t colon = exact->second.find(':');
        auto p = unhex(std::string_view(exact->second).substr(0, colon));
        auto m = colon == std::string::npos ? std::nullopt : unhex(std::string_view(exact->second).substr(colon + 1));
        auto joined = [](const std::string& a, const std::string& b) {
            return a.empty() || b.empty() ? a + b : a + " " + b;
        };
        bool same = p && m &&
                    (reminder ? trimmed(joined(shown(*p), shown(*m))) == trimmed(all)
                              : trimmed(*p) == trimmed(place) && trimmed(*m) == trimmed(message));
        if (same) place = *p, message = *m;
    }
    set_text(r.place, place);
    set_text(r.message, message);
}

// One start of an event we wrote: the X-KALEND- properties give back what the record held.  An alarm
// switched or moved elsewhere wins over them.
bool own_record(icalcomponent* ev, const own_props& props, const texts& text, const wall& at, int64_t start,
                int64_t seconds, event_result& result) {
    const std::string& kind = props.find("X-KALEND-KIND")->second;
    bool reminder = kind == "REMINDER";
    if (!reminder && kind != "APPOINTMENT") return false;
    dated_record d;
    store::appt_record& r = d.record;
    d.date = at.date();
    r.hour = static_cast<uint8_t>(at.hour);
    r.quarter = static_cast<uint8_t>(reminder ? at.minute : at.minute / 15);
    own_slot(props, at, reminder, d);
    r.marks = static_cast<uint8_t>(number(props, "X-KALEND-MARKS", 0, 255).value_or(0) & store::marks_stored);
    r.marks = static_cast<uint8_t>((r.marks & ~(store::mark_reminder | store::mark_alarm)) |
                                   (reminder ? store::mark_reminder : 0));
    std::optional<int64_t> before = alarm_minutes_before(ev, start, seconds);
    if (before) r.marks |= store::mark_alarm;
    // A travel time past 59 (a database may hold one) comes back only from the event its record made,
    // whose alarm rings as the monitor rings it; else it is held to 59 as every other.
    int travel = number(props, "X-KALEND-TRAVEL", 0, 255).value_or(0);
    r.travel = static_cast<uint8_t>(travel);
    if (travel > store::most_travel && !(before && !reminder && *before == store::alarm_lead(r))) {
        add_note(result, at, "the travel time of " + std::to_string(travel) + " minutes cut to 59");
        r.travel = store::clamp_travel(travel);
    }
    if (before && !reminder && *before != store::alarm_lead(r)) r.travel = store::clamp_travel(*before);
    if (auto alarm = props.find("X-KALEND-ALARM"); alarm != props.end()) {
        int h = 0, m = 0, used = 0;
        if (std::sscanf(alarm->second.c_str(), "%d:%d%n", &h, &m, &used) == 2 &&
            used == static_cast<int>(alarm->second.size()) && h >= 0 && h < 256 && m >= 0 && m < 256)
            r.alarm_hour = static_cast<uint8_t>(h), r.alarm_minute = static_cast<uint8_t>(m);
    }
    r.length = reminder ? static_cast<uint8_t>(number(props, "X-KALEND-LENGTH", 1, 255).value_or(1))
                        : static_cast<uint8_t>(
                              std::clamp<int64_t>((std::max<int64_t>(seconds, 0) / 60 + 14) / 15, 1, most_quarters));
    own_texts(props, text, reminder, r);
    result.records.push_back(d);
    return true;
}

// Why a start cannot be a record's, or nothing.
std::string start_problem(const wall& at) {
    if (!at.in_range())
        return "its date " + std::to_string(at.year4) + "-" + std::to_string(at.month) + "-" + std::to_string(at.day) +
               " lies outside 1900-2099";
    if (store::date_to_day_number(at.month, at.day, at.year4 - 1900) < 0 || at.hour < 0 || at.hour > 23 ||
        at.minute < 0 || at.minute > 59 || at.second < 0 || at.second > 60)
        return "its start is no real date and time";
    return "";
}

int64_t length_seconds(icalcomponent* ev, zone_reader& zones, icaltimetype start) {
    if (icalproperty* p = icalcomponent_get_first_property(ev, ICAL_DTEND_PROPERTY)) {
        icaltimetype end = zones.of(p, icalproperty_get_dtend(p));
        if (!icaltime_is_null_time(end)) return seconds_of(end) - seconds_of(start);
    }
    if (icalproperty* p = icalcomponent_get_first_property(ev, ICAL_DURATION_PROPERTY))
        return icaldurationtype_as_int(icalproperty_get_duration(p));
    return start.is_date ? 86400 : 0;
}

}  // namespace

int64_t recurrence_id_key(icalcomponent* ev, bool of_dates) {
    icalproperty* p = icalcomponent_get_first_property(ev, ICAL_RECURRENCEID_PROPERTY);
    if (!p) return 0;
    zone_reader zones(ev);
    icaltimetype t = zones.of(p, icalproperty_get_recurrenceid(p));
    // A series of days is replaced by its day, whatever time and zone the RECURRENCE-ID gives it.
    if (of_dates) return days_from_civil(t.year, t.month, t.day) * 86400;
    return seconds_of(t);
}

int occurrences_before(icalcomponent* ev, int64_t key) {
    zone_reader zones(ev);
    icalproperty* p = icalcomponent_get_first_property(ev, ICAL_DTSTART_PROPERTY);
    icalproperty* rule = icalcomponent_get_first_property(ev, ICAL_RRULE_PROPERTY);
    if (!p || !rule) return 0;
    icaltimetype dtstart = zones.of(p, icalproperty_get_dtstart(p));
    icalrecur_iterator* it = icalrecur_iterator_new(icalproperty_get_rrule(rule), dtstart);
    if (!it) return 0;
    int n = 0;
    for (icaltimetype t = icalrecur_iterator_next(it); !icaltime_is_null_time(t) && n < 200'000;
         t = icalrecur_iterator_next(it)) {
        if (seconds_of(t) >= key) break;
        ++n;
    }
    icalrecur_iterator_free(it);
    return n;
}

bool starts_on_dates(icalcomponent* ev) {
    icalproperty* p = icalcomponent_get_first_property(ev, ICAL_DTSTART_PROPERTY);
    return p && icalproperty_get_dtstart(p).is_date;
}

event_result event_to_records(icalcomponent* ev, const convert_options& options, const std::set<int64_t>& overridden,
                              int64_t replaced_from) {
    event_result result;
    texts text;
    if (const char* s = icalcomponent_get_summary(ev)) text.summary = s;
    if (const char* s = icalcomponent_get_location(ev)) text.location = s;
    result.summary = text.summary;
    own_props props = own_properties(ev);
    result.ours = props.count("X-KALEND-KIND") > 0;
    auto refuse = [&result](std::string why) {
        result.refused = std::move(why);
        result.records.clear();
        return result;
    };
    if (icalcomponent_get_status(ev) == ICAL_STATUS_CANCELLED) {
        result.skipped = true;
        return result;
    }
    if (rule_unreadable(ev)) return refuse("its repetition rule (RRULE) cannot be read");
    zone_reader zones(ev);
    icalproperty* start_prop = icalcomponent_get_first_property(ev, ICAL_DTSTART_PROPERTY);
    icaltimetype dtstart =
        start_prop ? zones.of(start_prop, icalproperty_get_dtstart(start_prop)) : icaltime_null_time();
    if (icaltime_is_null_time(dtstart) || !icaltime_is_valid_time(dtstart)) return refuse("it has no start (DTSTART)");
    if (!real_time(dtstart)) return refuse("its start is no real date and time");
    int64_t seconds = length_seconds(ev, zones, dtstart);
    // Our own events came from a database and go back whole; others are taken inside the window.
    import_window all{store::first_day_number, store::date_to_day_number(12, 31, store::last_year)};
    import_window window = result.ours ? all : options.window;
    bool too_many = false;
    // Days of a span that began before the window are inside it too.
    auto reach_back = static_cast<int32_t>(dtstart.is_date ? std::clamp<int64_t>(seconds / 86400, 0, 36600) : 0);
    std::vector<start> all_starts =
        starts(ev, zones, dtstart, window, reach_back, options.most_occurrences, overridden, replaced_from, too_many);
    if (!zones.unknown.empty())
        return refuse("its time zone \"" + cp437_to_utf8(utf8_to_cp437(zones.unknown, 60).text) +
                      "\" is neither in the file nor known");
    if (too_many) return refuse("it repeats more often than a database can hold");
    foreign_fit fit{options, result, text};
    for (const start& s : all_starts) {
        icaltimetype t = s.t;
        if (!real_time(t)) return refuse("its start is no real date and time");
        int64_t length = s.length >= 0 ? s.length : seconds;
        wall at = to_local(t);
        if (std::string why = start_problem(at); !why.empty()) return refuse(why);
        int32_t last_day =
            at.day_number() + (t.is_date ? static_cast<int32_t>(std::max<int64_t>(length / 86400, 1)) - 1 : 0);
        if (last_day < window.first || at.day_number() > window.last) continue;
        if (zones.floating_taken)
            fit.note(at, "the floating time taken in the calendar's zone " +
                             cp437_to_utf8(utf8_to_cp437(zones.calendar_zone_name, 60).text) + " (X-WR-TIMEZONE)");
        if (result.ours && own_record(ev, props, text, at, seconds_of(t), length, result)) continue;
        if (t.is_date) fit.all_days(ev, at, seconds_of(t), length, window);
        else fit.timed(ev, at, seconds_of(t), length);
        if (result.records.size() > options.most_occurrences)
            return refuse("it repeats more often than a database can hold");
    }
    if (result.records.empty()) result.skipped = true;
    return result;
}

}  // namespace ics
