#include "ics/calendar.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <map>
#include <set>
#include <tuple>

#include "pc/file_io.h"
#include "store/calendar.h"

namespace ics {
namespace {

// libical's parser writes its complaints to the standard error; ours say what matters in one line.
struct quiet_stderr {
    int saved = ::dup(2);
    quiet_stderr() {
        int null = pc::io().open("/dev/null", O_WRONLY | O_CLOEXEC, 0);
        if (saved >= 0 && null >= 0) ::dup2(null, 2);
        pc::close_quietly(null);
    }
    ~quiet_stderr() {
        if (saved >= 0) ::dup2(saved, 2), pc::close_quietly(saved);
    }
    quiet_stderr(const quiet_stderr&) = delete;
    quiet_stderr& operator=(const quiet_stderr&) = delete;
};

// What libical is never given: it frees components recursively (a deep nest overflows the stack),
// expands a time zone's rules to its far future (a rule every minute never ends), and takes
// parameters and long lines in quadratic time.  Real calendars stay far inside these.
constexpr int deepest_nesting = 10;        // VCALENDAR, VEVENT, VALARM is 3; VTIMEZONE, STANDARD 3
constexpr int most_parameters = 64;        // of one property
constexpr size_t longest_line = 1u << 20;  // unfolded (an inline attachment may be long)

// The first bound the text goes past, as a reason; empty when it keeps within them all.
std::string beyond_bounds(std::string_view text) {
    std::vector<std::string> open;  // the components begun and not ended
    int in_zone = 0;                // how many of them are VTIMEZONE
    size_t at = 0, line_number = 0;
    std::string line;
    while (at < text.size()) {
        // One content line, its folds joined (a line break followed by a blank or a tab).
        size_t first_line = ++line_number;
        line.clear();
        for (;;) {
            size_t end = text.find('\n', at);
            size_t stop = end == std::string_view::npos ? text.size() : end;
            std::string_view part = text.substr(at, stop - at);
            if (!part.empty() && part.back() == '\r') part.remove_suffix(1);
            if (line.size() + part.size() > longest_line)
                return "line " + std::to_string(first_line) + " is longer than 1 MB";
            line += part;
            at = end == std::string_view::npos ? text.size() : end + 1;
            if (at >= text.size() || (text[at] != ' ' && text[at] != '\t')) break;
            ++at, ++line_number;
        }
        // Its name and parameters, up to the colon outside quotes.
        int parameters = 0;
        bool quoted = false;
        size_t colon = std::string::npos;
        for (size_t i = 0; i < line.size() && colon == std::string::npos; ++i) {
            if (line[i] == '"') quoted = !quoted;
            else if (!quoted && line[i] == ';') ++parameters;
            else if (!quoted && line[i] == ':') colon = i;
        }
        if (parameters > most_parameters)
            return "line " + std::to_string(first_line) + " has more than " + std::to_string(most_parameters) +
                   " parameters";
        if (colon == std::string::npos) continue;
        std::string name = line.substr(0, std::min(line.find(';'), colon));
        for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        std::string value = line.substr(colon + 1);
        for (char& c : value) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (name == "BEGIN") {
            open.push_back(value);
            in_zone += value == "VTIMEZONE";
            if (static_cast<int>(open.size()) > deepest_nesting)
                return "its components nest deeper than " + std::to_string(deepest_nesting);
        } else if (name == "END" && !open.empty()) {
            in_zone -= open.back() == "VTIMEZONE";
            open.pop_back();
        } else if (name == "RRULE" && in_zone > 0) {
            // A zone changes its offset a few times a year: a rule more often than daily is none of a zone's.
            for (const char* often : {"SECONDLY", "MINUTELY", "HOURLY"})
                if (value.find(std::string("FREQ=") + often) != std::string::npos)
                    return "line " + std::to_string(first_line) + ": a time zone whose offset changes " + often +
                           ", not a few times a year";
        }
    }
    return {};
}

}  // namespace

std::string vtimezone_text(const local_zone& zone, int from_year) {
    if (!zone.zone || zone.utc) return {};
    icalcomponent* vtz = icalcomponent_new_clone(icaltimezone_get_component(zone.zone));
    if (!vtz) return {};
    if (icalproperty* p = icalcomponent_get_first_property(vtz, ICAL_TZID_PROPERTY))
        icalproperty_set_tzid(p, zone.tzid.c_str());
    icaltimetype start = icaltime_null_time();
    start.year = 1900 + from_year, start.month = 1, start.day = 1;
    start.zone = icaltimezone_get_utc_timezone();
    icaltimezone_truncate_vtimezone(vtz, start, icaltime_null_time(), 0);
    char* s = icalcomponent_as_ical_string_r(vtz);
    std::string out = s ? s : "";
    std::free(s);
    icalcomponent_free(vtz);
    return out;
}

void write_calendar(const std::vector<dated_record>& records, const local_zone& zone, time_t stamp,
                    const std::function<void(std::string_view)>& out) {
    std::string vtimezone = records.empty() ? std::string() : vtimezone_text(zone, zone_from_year(records));
    write_calendar_text(records, zone.written(), vtimezone, stamp, out);
}

std::string calendar_text(const std::vector<dated_record>& records, const local_zone& zone, time_t stamp) {
    std::string text;
    write_calendar(records, zone, stamp, [&text](std::string_view piece) { text += piece; });
    return text;
}

std::string event_file_text(const dated_record& record, const std::string& uid, const local_zone& zone, time_t stamp) {
    std::string text(calendar_head());
    text += vtimezone_text(zone, record.date.year - 1);
    text += event_text(record, zone.written(), uid, stamp);
    text += calendar_end;
    return text;
}

parsed_calendar parse_calendar(std::string_view text) {
    parsed_calendar out;
    size_t end = text.find_last_not_of(" \t\r\n");
    std::string_view body = text.substr(0, end == std::string_view::npos ? 0 : end + 1);
    if (body.find("BEGIN:VCALENDAR") == std::string_view::npos) {
        out.error = "it is no iCalendar file (no BEGIN:VCALENDAR)";
        return out;
    }
    // Lines after the calendar's end (a proxy's or a mailer's) are passed over; a calendar begun after
    // it and not ended is a file cut short.
    size_t last = body.rfind("END:VCALENDAR");
    std::string_view after = last == std::string_view::npos ? "" : body.substr(last + 13);
    if (last == std::string_view::npos || (!after.empty() && after.front() != '\r' && after.front() != '\n') ||
        after.find("BEGIN:") != std::string_view::npos) {
        out.error = "it ends before END:VCALENDAR (cut short?)";
        return out;
    }
    if (!after.empty()) {
        out.note = "the lines after END:VCALENDAR passed over";
        body = body.substr(0, last + 13);
    }
    if (body.find('\0') != std::string_view::npos) {
        out.error = "it holds NUL bytes, so it is no text";
        return out;
    }
    if (std::string beyond = beyond_bounds(body); !beyond.empty()) {
        out.error = beyond;
        return out;
    }
    std::string copy(body);
    icalerror_set_errors_are_fatal(0);
    quiet_stderr quiet;
    out.root.reset(icalparser_parse_string(copy.c_str()));
    if (!out.root) out.error = "libical could not read it";
    return out;
}

std::vector<bool> latest_versions(const std::vector<const calendar_event*>& events) {
    std::vector<bool> keep(events.size(), true);
    std::map<std::pair<std::string, int64_t>, size_t> best;
    for (size_t i = 0; i < events.size(); ++i) {
        const calendar_event& e = *events[i];
        if (e.uid.empty()) continue;
        auto [it, first] = best.emplace(std::make_pair(e.uid, e.occurrence), i);
        if (first) continue;
        const calendar_event& b = *events[it->second];
        bool newer = std::tie(e.sequence, e.stamp) > std::tie(b.sequence, b.stamp);
        keep[newer ? it->second : i] = false;
        if (newer) it->second = i;
    }
    return keep;
}

std::vector<calendar_event> calendar_events(icalcomponent* root, const convert_options& options) {
    std::vector<icalcomponent*> events;
    auto collect = [&events](icalcomponent* cal) {
        for (icalcomponent* ev = icalcomponent_get_first_component(cal, ICAL_VEVENT_COMPONENT); ev;
             ev = icalcomponent_get_next_component(cal, ICAL_VEVENT_COMPONENT))
            events.push_back(ev);
    };
    if (icalcomponent_isa(root) == ICAL_VCALENDAR_COMPONENT) collect(root);
    for (icalcomponent* cal = icalcomponent_get_first_component(root, ICAL_VCALENDAR_COMPONENT); cal;
         cal = icalcomponent_get_next_component(root, ICAL_VCALENDAR_COMPONENT))
        collect(cal);
    if (icalcomponent_isa(root) == ICAL_VEVENT_COMPONENT) events.push_back(root);

    // Whether each UID's series repeats on dates: its moved occurrences are then known by their day.
    std::map<std::string, bool> on_dates;
    for (icalcomponent* ev : events) {
        const char* uid = icalcomponent_get_uid(ev);
        if (uid && !icalcomponent_get_first_property(ev, ICAL_RECURRENCEID_PROPERTY))
            on_dates[uid] = starts_on_dates(ev);
    }
    std::map<std::string, std::set<int64_t>> overridden;
    std::map<std::string, int64_t> replaced_from;  // RANGE=THISANDFUTURE: the series from there on
    std::map<std::string, icalcomponent*> series;
    for (icalcomponent* ev : events) {
        icalproperty* rid = icalcomponent_get_first_property(ev, ICAL_RECURRENCEID_PROPERTY);
        const char* uid = icalcomponent_get_uid(ev);
        if (uid && !rid) series.emplace(uid, ev);
        if (!rid || !uid) continue;
        int64_t key = recurrence_id_key(ev, on_dates[uid]);
        overridden[uid].insert(key);
        icalparameter* range = icalproperty_get_first_parameter(rid, ICAL_RANGE_PARAMETER);
        if (range && icalparameter_get_range(range) == ICAL_RANGE_THISANDFUTURE) {
            auto [it, first] = replaced_from.emplace(uid, key);
            if (!first) it->second = std::min(it->second, key);
        }
    }
    std::vector<calendar_event> out;
    for (icalcomponent* ev : events) {
        const char* uid = icalcomponent_get_uid(ev);
        std::string id = uid ? uid : "";
        bool is_override = icalcomponent_get_first_property(ev, ICAL_RECURRENCEID_PROPERTY) != nullptr;
        static const std::set<int64_t> none;
        auto it = overridden.find(id);
        auto cut = replaced_from.find(id);
        int64_t from = !is_override && cut != replaced_from.end() ? cut->second : INT64_MAX;
        icalcomponent* future = nullptr;  // a change from an occurrence on: the series' rule from its start
        icalproperty* rid = icalcomponent_get_first_property(ev, ICAL_RECURRENCEID_PROPERTY);
        icalparameter* range = rid ? icalproperty_get_first_parameter(rid, ICAL_RANGE_PARAMETER) : nullptr;
        auto master = series.find(id);
        if (range && icalparameter_get_range(range) == ICAL_RANGE_THISANDFUTURE && master != series.end() &&
            !icalcomponent_get_first_property(ev, ICAL_RRULE_PROPERTY)) {
            future = icalcomponent_new_clone(ev);
            icalproperty* own_rid = icalcomponent_get_first_property(future, ICAL_RECURRENCEID_PROPERTY);
            icalcomponent_remove_property(future, own_rid);
            icalproperty_free(own_rid);
            int before = occurrences_before(master->second, recurrence_id_key(ev, on_dates[id]));
            for (icalproperty* p = icalcomponent_get_first_property(master->second, ICAL_RRULE_PROPERTY); p;
                 p = icalcomponent_get_next_property(master->second, ICAL_RRULE_PROPERTY)) {
                icalrecurrencetype rule = icalproperty_get_rrule(p);
                if (rule.count > 0) rule.count = std::max(1, rule.count - before);
                icalcomponent_add_property(future, icalproperty_new_rrule(rule));
            }
            // Beside the change in its calendar, so that the zones it names are found.
            if (icalcomponent* parent = icalcomponent_get_parent(ev)) icalcomponent_add_component(parent, future);
        }
        calendar_event e{id, event_to_records(future ? future : ev, options,
                                              is_override || it == overridden.end() ? none : it->second, from)};
        if (future) {
            if (icalcomponent* parent = icalcomponent_get_parent(future))
                icalcomponent_remove_component(parent, future);
            icalcomponent_free(future);
        }
        if (is_override) e.occurrence = recurrence_id_key(ev, on_dates[id]);
        e.sequence = icalcomponent_get_sequence(ev);
        icaltimetype stamp = icalcomponent_get_dtstamp(ev);
        if (!icaltime_is_null_time(stamp)) e.stamp = icaltime_as_timet(stamp);
        out.push_back(std::move(e));
    }
    return out;
}

}  // namespace ics
