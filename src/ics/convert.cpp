#include "ics/convert.h"

#include <unistd.h>

#include <cstdio>

#include "ics/convert_parts.h"
#include "ics/files.h"
#include "ics/text.h"
#include "pc/file_io.h"

namespace ics {
namespace {

using namespace detail;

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

}  // namespace

local_zone system_zone() {
    std::string name, error;
    std::optional<std::string> timezone_file;
    if (const char* tz = std::getenv("TZ"); tz && *tz) {
        name = tz[0] == ':' ? tz + 1 : tz;
    } else if ((timezone_file = read_text_file("/etc/timezone", error)) && !timezone_file->empty()) {
        name = timezone_file->substr(0, timezone_file->find('\n'));
    } else {
        char target[512];
        ssize_t n = pc::io().readlink("/etc/localtime", target, sizeof target - 1);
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
           x.length == y.length && x.travel == y.travel &&
           (x.marks & store::mark_alarm) == (y.marks & store::mark_alarm) && text_of(x.place) == text_of(y.place) &&
           text_of(x.message) == text_of(y.message);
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
    if (uid.size() < 23 || std::sscanf(uid.c_str(), "kalend-%16llx%n", &v, &used) != 1 || used != 23)
        return std::nullopt;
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
    // A reminder at the day's first minute is the day's own (an all-day event comes in so) and goes out
    // as the day.
    bool whole_day = reminder && r.hour == 0 && r.quarter == 0;
    icaltimetype first = wall_time(at, zone);
    if (whole_day) first = icaltime_null_date(), first.year = at.year4, first.month = at.month, first.day = at.day;
    icalproperty* start = icalproperty_new_dtstart(first);
    if (!whole_day && !zone.utc && !zone.tzid.empty())
        icalproperty_add_parameter(start, icalparameter_new_tzid(zone.tzid.c_str()));
    icalcomponent_add_property(ev, start);
    // The planner pads typed texts with blanks to the field's width: they go out without them (the
    // exact bytes in X-KALEND-TEXT).
    std::string place = shown(text_of(r.place)), message = shown(text_of(r.message));
    std::string summary = message;
    // A reminder is a moment and has no DURATION (calcurse refuses a length of 0).
    if (reminder) {
        summary = place.empty() || message.empty() ? place + message : place + " " + message;
    } else {
        icalcomponent_add_property(ev, icalproperty_new_duration(icaldurationtype_from_int(r.length * 15 * 60)));
        if (!place.empty()) icalcomponent_set_location(ev, cp437_to_utf8(place).c_str());
    }
    std::string utf8_summary = cp437_to_utf8(summary);
    icalcomponent_set_summary(ev, utf8_summary.c_str());
    char slot[48];
    std::snprintf(slot, sizeof slot, "%04d%02d%02d %d %d", 1900 + d.date.year, d.date.month, d.date.day, r.hour,
                  r.quarter);
    add_own(ev, "X-KALEND-KIND", reminder ? "REMINDER" : "APPOINTMENT");
    add_own(ev, "X-KALEND-SLOT", slot);
    add_own(ev, "X-KALEND-TRAVEL", std::to_string(r.travel));
    add_own(ev, "X-KALEND-MARKS", std::to_string(r.marks & store::marks_stored));
    if (r.alarm_hour || r.alarm_minute)
        add_own(ev, "X-KALEND-ALARM", std::to_string(r.alarm_hour) + ":" + std::to_string(r.alarm_minute));
    if (reminder) add_own(ev, "X-KALEND-SPLIT", std::to_string(place.size()));
    // Readers trim the blanks at the ends of a value; these keep the texts as they are.
    if (padded(text_of(r.place)) || padded(text_of(r.message)))
        add_own(ev, "X-KALEND-TEXT", hex(text_of(r.place)) + ":" + hex(text_of(r.message)));
    if (reminder && r.length != 1) add_own(ev, "X-KALEND-LENGTH", std::to_string(r.length));
    if (r.marks & store::mark_alarm) {
        icalcomponent* alarm = icalcomponent_new(ICAL_VALARM_COMPONENT);
        icalcomponent_add_property(alarm, icalproperty_new_action(ICAL_ACTION_DISPLAY));
        icaltriggertype trigger{};
        trigger.time = icaltime_null_time();
        trigger.duration = icaldurationtype_from_int(-store::alarm_lead(r) * 60);  // when the monitor rings it
        icalcomponent_add_property(alarm, icalproperty_new_trigger(trigger));
        icalcomponent_add_property(alarm, icalproperty_new_description(utf8_summary.c_str()));
        icalcomponent_add_component(ev, alarm);
    }
    return ev;
}

}  // namespace ics
