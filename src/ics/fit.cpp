// Events to records: zones, repetitions, alarms and texts fitted to what a record holds.
#include <cstdio>
#include <cstdlib>
#include <map>

#include "ics/convert.h"
#include "ics/convert_parts.h"
#include "ics/text.h"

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
std::vector<icaltimetype> starts(icalcomponent* ev, icaltimetype dtstart, const import_window& w,
                                 size_t most_occurrences, const std::set<int64_t>& overridden, bool& too_many) {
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
            if (recur.count == 0 &&
                days_from_civil(dtstart.year, dtstart.month, dtstart.day) + epoch_day_number < w.first - 1) {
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
    // A reminder on each day an all-day event covers, inside the window.
    void all_days(const wall& first, int64_t seconds, const import_window& window) {
        int64_t days = std::clamp<int64_t>(seconds / 86400, 1, static_cast<int64_t>(options.most_occurrences) + 1);
        for (int64_t k = 0; k < days; ++k) {
            wall at = wall_of_day_number(first.day_number() + static_cast<int32_t>(k), 0);
            if (at.day_number() > window.last || !at.in_range()) break;
            store::appt_record r;
            r.marks = store::mark_reminder;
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
                    (reminder ? trimmed(joined(*p, *m)) == trimmed(all)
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
    r.travel = static_cast<uint8_t>(number(props, "X-KALEND-TRAVEL", 0, 255).value_or(0));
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

int64_t recurrence_id_key(icalcomponent* ev) {
    icalproperty* p = icalcomponent_get_first_property(ev, ICAL_RECURRENCEID_PROPERTY);
    return p ? seconds_of(time_with_zone(p, icalproperty_get_recurrenceid(p), ev)) : 0;
}

event_result event_to_records(icalcomponent* ev, const convert_options& options, const std::set<int64_t>& overridden) {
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
    icalproperty* start_prop = icalcomponent_get_first_property(ev, ICAL_DTSTART_PROPERTY);
    icaltimetype dtstart =
        start_prop ? time_with_zone(start_prop, icalproperty_get_dtstart(start_prop), ev) : icaltime_null_time();
    if (icaltime_is_null_time(dtstart) || !icaltime_is_valid_time(dtstart)) return refuse("it has no start (DTSTART)");
    int64_t seconds = length_seconds(ev, dtstart);
    // Our own events came from a database and go back whole; others are taken inside the window.
    import_window all{store::first_day_number, store::date_to_day_number(12, 31, store::last_year)};
    import_window window = result.ours ? all : options.window;
    bool too_many = false;
    std::vector<icaltimetype> all_starts = starts(ev, dtstart, window, options.most_occurrences, overridden, too_many);
    if (too_many) return refuse("it repeats more often than a database can hold");
    foreign_fit fit{options, result, text};
    for (icaltimetype t : all_starts) {
        wall at = to_local(t);
        if (std::string why = start_problem(at); !why.empty()) return refuse(why);
        if (at.day_number() < window.first || at.day_number() > window.last) continue;
        if (t.is_date) fit.all_days(at, seconds, window);
        else if (!result.ours || !own_record(ev, props, text, at, seconds_of(t), seconds, result))
            fit.timed(ev, at, seconds_of(t), seconds);
        if (result.records.size() > options.most_occurrences)
            return refuse("it repeats more often than a database can hold");
    }
    if (result.records.empty()) result.skipped = true;
    return result;
}

}  // namespace ics
