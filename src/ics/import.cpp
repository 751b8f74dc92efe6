#include "ics/import.h"

#include <algorithm>
#include <map>

#include "ics/records.h"
#include "ics/text.h"
#include "store/calendar.h"

namespace ics {
namespace {

struct held {
    dated_record r;
    bool before = false;   // in the store before the import
    bool matched = false;  // an incoming record found it already there
    std::string uid;       // of the event that adds it
};

struct planned_day {
    std::vector<held> records;  // what the day will hold
    bool in_directory = false;  // the date has its entry already
};

class plan {
public:
    plan(store::appointment_store& s, int32_t today) : store_(s), today_(today) {
        for (int i = 0; i < store::entry_count; ++i)
            if (const store::day_entry& e = s.entry(i);
                e.month >= 1 && e.month <= 12 && stays({e.month, e.day, e.year}))
                ++dates_used_;
    }
    // A date that takes one of kalend.idx's 365 for good: one before today leaves for its year file
    // when the room is needed.
    bool stays(const record_date& d) const {
        return today_ == store::no_date || store::date_to_day_number(d.month, d.day, d.year) >= today_;
    }

    planned_day& day(const record_date& d) {
        auto it = days_.find(d);
        if (it != days_.end()) return it->second;
        planned_day& p = days_[d];
        if (store::day_slot* slot = store_.load_day(d.month, d.day, d.year)) {
            p.in_directory = slot->entry >= 0 || slot->first;  // a year file's date has its entry there
            for (const store::appt_record* r = slot->first; r; r = r->next)
                if (!(r->marks & store::mark_deleted)) p.records.push_back({{d, *r}, true, false, ""});
        }
        return p;
    }

    // Why the event cannot go in, or empty; then it is in the plan.
    std::string take(const source_event& ev, int& already, bool& removed) {
        std::map<record_date, planned_day> changed;
        int new_dates = 0, known = 0;
        auto day_of = [&](const record_date& d) -> planned_day& {
            auto it = changed.find(d);
            if (it == changed.end()) it = changed.emplace(d, day(d)).first;
            return it->second;
        };
        if (ev.replaces) {
            planned_day& p = day_of(ev.replaces->date);
            auto it = std::find_if(p.records.begin(), p.records.end(),
                                   [&](const held& h) { return h.before && same_record(h.r, *ev.replaces); });
            removed = it != p.records.end();
            if (removed) p.records.erase(it);
        }
        for (const dated_record& r : ev.result.records) {
            planned_day& p = day_of(r.date);
            // Each record held is the one of an incoming record; equal reminders of a day stay apart.
            auto there = std::find_if(p.records.begin(), p.records.end(), [&](const held& h) {
                return !h.matched && (h.before || h.uid == ev.uid) && same_record(h.r, r);
            });
            if (there != p.records.end()) {
                there->matched = true;
                ++known;
                continue;
            }
            std::string at = iso_date(r.date);
            if (!r.record.is_reminder() && std::any_of(p.records.begin(), p.records.end(), [&](const held& h) {
                    return !h.r.record.is_reminder() && h.r.record.hour == r.record.hour &&
                           h.r.record.quarter == r.record.quarter;
                })) {
                char t[32];
                std::snprintf(t, sizeof t, "%02d:%02d", r.record.hour, r.record.quarter * 15);
                return at + " " + t + " is taken by another appointment";
            }
            if (p.records.size() >= static_cast<size_t>(store::max_day_records))
                return at + " already holds ten records";
            if (!p.in_directory && p.records.empty() && stays(r.date)) {
                if (dates_used_ + new_dates >= store::entry_count) return "the database's 365 dates are all in use";
                ++new_dates;
            }
            p.records.push_back({r, false, true, ev.uid});
            additions_.push_back(r);
        }
        for (auto& [d, p] : changed) {
            if (!p.in_directory && !p.records.empty()) p.in_directory = true;
            days_[d] = std::move(p);
        }
        dates_used_ += new_dates;
        if (removed) removals_.push_back(*ev.replaces);
        already += known;
        return "";
    }

    // Drops the additions of an event that was refused after some of it was planned.
    void forget(size_t additions) { additions_.resize(additions); }
    size_t additions() const { return additions_.size(); }

    // Writes the plan; gives how many additions the store could not take (a day it could not write
    // back to make room).
    int write() {
        int failed = 0;
        for (const dated_record& r : removals_) {
            store::day_slot* slot = store_.load_day(r.date.month, r.date.day, r.date.year);
            if (!slot) continue;
            for (store::appt_record* x = slot->first; x; x = x->next)
                if (same_record({r.date, *x}, r)) {
                    store_.remove_record(r.date.month, r.date.day, r.date.year, x);
                    break;
                }
        }
        for (const dated_record& r : additions_) {
            store::day_slot* slot = store_.load_day(r.date.month, r.date.day, r.date.year);
            store::appt_record* to = slot ? store_.add_record(*slot, 1) : nullptr;
            if (!to) {
                ++failed;
                continue;
            }
            *to = r.record;
            to->next = nullptr;
            ++slot->dirty;
        }
        return failed;
    }

private:
    store::appointment_store& store_;
    std::map<record_date, planned_day> days_;
    std::vector<dated_record> additions_, removals_;
    int32_t today_;
    int dates_used_ = 0;
};

// The summary as the record would hold it: valid UTF-8 without controls, whatever the file held.
std::string quoted(const std::string& summary) { return "\"" + cp437_to_utf8(utf8_to_cp437(summary, 80).text) + "\""; }

}  // namespace

std::string import_report::summary() const {
    auto count = [](int n, const char* one) { return std::to_string(n) + " " + one + (n == 1 ? "" : "s"); };
    return "imported " + count(imported, "record") + " (" + std::to_string(adapted) + " adapted), refused " +
           count(refused, "event") + ", " + count(already, "record") + " already there" +
           (deleted ? ", " + std::to_string(deleted) + " deleted" : "");
}

import_report import_events(store::appointment_store& s, const std::vector<source_event>& events, int32_t today) {
    import_report report;
    plan p(s, today);
    for (const source_event& ev : events) {
        const event_result& r = ev.result;
        std::string what = ev.where + ": " + quoted(r.summary);
        if (!r.refused.empty()) {
            ++report.refused;
            report.lines.push_back(what + " refused: " + r.refused);
            continue;
        }
        if (r.skipped) {
            ++report.skipped;
            continue;
        }
        size_t before = p.additions();
        int already = 0;
        bool removed = false;
        std::string why = p.take(ev, already, removed);
        if (!why.empty()) {
            p.forget(before);
            ++report.refused;
            report.lines.push_back(what + " refused: " + why);
            continue;
        }
        if (removed && r.records.empty()) {
            ++report.deleted;
            report.lines.push_back(what + " deleted elsewhere, so deleted here");
        }
        int added = static_cast<int>(p.additions() - before);
        report.imported += added;
        report.already += already;
        if (added > 0 && !r.adapted.empty()) {
            report.adapted += added;
            for (const std::string& a : r.adapted) report.lines.push_back(what + " " + a);
        }
    }
    report.not_written = p.write();
    return report;
}

std::string not_saved_line(int error) {
    std::string why = error ? " (" + store::reason_text(error) + ")" : "";
    return "kalend.idx could not be written" + why + "; nothing was imported";
}

}  // namespace ics
