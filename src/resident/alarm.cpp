#include "resident/alarm.h"

#include "pc/keys.h"
#include "store/calendar.h"
#include "store/record_rules.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "resident/alarm_claim.h"

namespace resident {
namespace {

constexpr int box_top = 10, box_left = 20, box_rows = 6, box_columns = 44;
constexpr uint8_t box_attr = 0x70, text_attr = 0x07;

constexpr uint16_t esc_word = pc::scan::esc << 8 | pc::ascii::esc, del_word = pc::scan::del << 8;
constexpr uint8_t alarm_marks = store::mark_alarm | store::mark_realarm | store::mark_alarm_given;

bool armed(const store::appt_record& r) { return (r.marks & store::mark_alarm) && !(r.marks & store::mark_deleted); }

// Whether a stored record still holds the alarm the monitor's copy was taken from.
bool same_alarm(const store::appt_record& a, const store::appt_record& b) {
    return (a.marks & (alarm_marks | store::mark_deleted)) == (b.marks & (alarm_marks | store::mark_deleted)) &&
           a.hour == b.hour && a.quarter == b.quarter && a.travel == b.travel && a.alarm_hour == b.alarm_hour &&
           a.alarm_minute == b.alarm_minute;
}

bool same_text(const std::array<char, 41>& a, const std::array<char, 41>& b) {
    return std::strncmp(a.data(), b.data(), a.size()) == 0;
}

// The box, line by line, as code page 437 text of 44 characters.
std::string box_line(int row) {
    auto framed = [](std::string inside) {
        inside.resize(box_columns - 2, ' ');
        return "\xB3" + inside + "\xB3";
    };
    switch (row) {
    case 0: {
        std::string top = "\xDA[Kalend!]";
        top.resize(box_columns - 1, '\xC4');
        return top + "\xBF";
    }
    case 3: return framed(" Press ESCAPE to keep alarm");
    case 4: return framed(" Press DELETE to remove alarm");
    case 5: return "\xC0" + std::string(box_columns - 2, '\xC4') + "\xD9";
    default: return framed("");
    }
}

// Writes a text into the first display page, cell by cell, in one attribute.
void write_direct(pc::machine& m, uint16_t segment, int row, int col, uint8_t attr, std::string_view text) {
    for (char ch : text) {
        if (ch == 0 || col >= pc::screen_columns) break;
        m.poke16(segment, static_cast<uint16_t>((row * pc::screen_columns + col++) * 2),
                 static_cast<uint16_t>(attr << 8 | static_cast<uint8_t>(ch)));
    }
}

int64_t day_of(int month, int day, int year) { return pc::days_from_civil(1900 + year, month, day); }

// The first tick at or after a minute of a day (a minute before 0 or past 24 hours is of a day nearby).
int64_t tick_at(int64_t day, int minutes) {
    int64_t days = minutes >= 0 ? minutes / 1440 : -((-minutes + 1439) / 1440);
    int m = static_cast<int>(minutes - days * 1440);
    return (day + days) * pc::ticks_per_day + pc::ticks_from_time(m / 60, m % 60, 0);
}

// When a record's alarm is due, in minutes of its own day (24:00 and later: the days after it).
int due_minutes(const store::appt_record& r) { return store::due_minute(r); }

int64_t due_tick(const kalend_state::watched_block& w) {
    return tick_at(day_of(w.month, w.day, w.year), due_minutes(w.record));
}

// Ticks until an elapsed-clock moment, rounded up.
int64_t ticks_until_ms(int64_t ms) { return ms <= 0 ? 0 : (ms * pc::timer_input_hz + 65'536'000 - 1) / 65'536'000; }

// Whether the record the box shows still stands in kalend.idx as the copy was taken from it: another
// copy's answer, or an edit, makes the box go.  Read only when the file changed since the box came;
// none while a save is under way (its journal lies beside the file).
std::optional<bool> still_standing(kalend_state& k, pc::file_mark& seen) {
    std::string path = k.startup_dir + "/kalend.idx";
    pc::file_mark now = pc::mark_of(path);
    if (now == seen) return true;
    std::optional<std::vector<store::appt_record>> day =
        store::read_day_unlocked(path, k.watched_alarm.month, k.watched_alarm.day, k.watched_alarm.year);
    if (!day) return std::nullopt;
    seen = now;
    const store::appt_record& t = k.watched_alarm.taken;
    for (const store::appt_record& r : *day)
        if (r.is_reminder() == t.is_reminder() && same_alarm(r, t) && same_text(r.message, t.message) &&
            same_text(r.place, t.place))
            return true;
    return false;
}

// Waits for Esc or Del; 0 when the record was answered or changed elsewhere meanwhile.  Other keys were
// typed for the program under the box: kept, in order, in `typed_meanwhile`.
uint16_t box_answer_key(kalend_state& k, std::vector<uint16_t>& typed_meanwhile) {
    pc::machine& m = k.machine;
    // Looked at once at the start too: an answer elsewhere may have come while the tone sounded.
    pc::file_mark seen;
    uint64_t files = m.files_changed();
    int64_t looked = m.now_tick(), check_at = 0;
    bool check = true;
    for (;;) {
        if (k.display.key_ready()) {
            uint16_t key = k.display.get_key();
            if (key == esc_word || key == del_word) return key;
            if (key != k.hot_key_word || key == 0) typed_meanwhile.push_back(key);
            continue;
        }
        int64_t now = m.now_tick();
        if (files != m.files_changed()) files = m.files_changed(), check = true, check_at = now;
        if (!k.files_followed && now - looked >= alarm_check_ticks) looked = now, check = true, check_at = now;
        if (check && now >= check_at) {
            std::optional<bool> standing = still_standing(k, seen);
            if (standing && !*standing) return 0;
            check = !standing;
            if (check) {  // a save under way: it is looked at again in a moment
                check_at = now + 2;
                m.due_in_ticks(2);
            }
        }
        m.release_time_slice("an answer in the alarm box");
    }
}

void ring(kalend_state& k, store::appt_record& r, int64_t rung_due) {
    pc::machine& m = k.machine;
    r.marks &= static_cast<uint8_t>(~store::mark_alarm);
    uint8_t mode = m.video_mode();
    uint16_t segment = mode == 3 ? pc::colour_segment : mode == 7 ? pc::mono_segment : 0;
    uint16_t saved[box_rows][box_columns] = {};
    if (segment) {
        for (int row = 0; row < box_rows; ++row)
            for (int col = 0; col < box_columns; ++col)
                saved[row][col] = m.peek16(
                    segment, static_cast<uint16_t>(((box_top + row) * pc::screen_columns + box_left + col) * 2));
        for (int row = 0; row < box_rows; ++row)
            write_direct(m, segment, box_top + row, box_left, box_attr, box_line(row));
        write_direct(m, segment, 11, 21, text_attr, std::string(r.place.data(), strnlen(r.place.data(), 40)));
        write_direct(m, segment, 12, 21, text_attr, std::string(r.message.data(), strnlen(r.message.data(), 40)));
    }
    kalend_state::watched_block& w = k.watched_alarm;
    // Every copy shows the box; the desktop hears of the alarm once, from the copy that claims it first.
    if (k.alarm_shown && claim_alarm(k.startup_dir, alarm_claim_key(w.month, w.day, w.year, w.taken, rung_due),
                                     static_cast<int32_t>(rung_due / pc::ticks_per_day)))
        k.alarm_shown(r);
    k.display.sound_tone(static_cast<unsigned>(k.applied.alarm_frequency),
                         static_cast<uint16_t>(k.applied.alarm_length));
    std::vector<uint16_t> typed_meanwhile;
    uint16_t key = box_answer_key(k, typed_meanwhile);
    k.clock_now = clock_from_ticks(m.tick_count());
    if (key == 0) {
        // Answered or changed elsewhere: this copy gives no answer and chooses again.
        k.pending_reasons |= reason_files_changed;
    } else {
        kalend_state::given_answer given{w.month, w.day, w.year, w.taken, {}, rung_due};
        if (key == esc_word) {
            // The answer may come long after the ring, past midnight even: the re-alarm time counts
            // from the answer, on the day of the record (24:00 and on for the days after it).
            int64_t days_on =
                std::clamp<int64_t>(m.now_tick() / pc::ticks_per_day - day_of(w.month, w.day, w.year), 0, 4);
            uint16_t t = rearm_time(k.clock_now, k.applied.reshow_time);
            r.alarm_hour = static_cast<uint8_t>((t >> 8) + 24 * days_on);
            r.alarm_minute = static_cast<uint8_t>(t);
            r.marks |= alarm_marks;
            w.answer = kalend_state::box_answer::kept;
            // Again after the reshow time has really passed, whatever is done to the clock meanwhile.
            w.reshow_at_ms = m.monotonic_ms() + int64_t{k.applied.reshow_time} * 60'000;
            given.after = r;
            k.kept_here = given;
            k.kept_here_reshow_at_ms = w.reshow_at_ms;
        } else {
            r.marks |= store::mark_alarm_given;
            w.answer = kalend_state::box_answer::removed;
            w.reshow_at_ms = 0;
            given.after = r;
            // Kept alarms come back by elapsed time anyway; a removal is what a clock set back may undo.
            k.answers_given.push_back(given);
            if (k.answers_given.size() > 16) k.answers_given.erase(k.answers_given.begin());
        }
        k.pending_reasons |= reason_alarm_answered;
    }
    if (segment)
        for (int row = 0; row < box_rows; ++row)
            for (int col = 0; col < box_columns; ++col)
                m.poke16(segment, static_cast<uint16_t>(((box_top + row) * pc::screen_columns + box_left + col) * 2),
                         saved[row][col]);
    m.give_back_keys(typed_meanwhile);
}

// The files another program may change: kalend.idx and klconfig.fle, against the marks this copy
// keeps of them.  A change asks for a background activation, which chooses the next alarm again.
// A change is asked about once: the background activation that follows marks the files afresh.
void look_at_files(kalend_state& k) {
    std::array<pc::file_mark, 2> now{pc::mark_of(k.startup_dir + "/kalend.idx"),
                                     pc::mark_of(k.startup_dir + "/klconfig.fle")};
    bool unmarked = k.files_mark == std::array<pc::file_mark, 2>{};  // nothing seen yet to compare with
    if (now != k.files_mark && !unmarked) k.pending_reasons |= reason_files_changed;
    k.files_mark = now;
}

}  // namespace

uint16_t clock_from_ticks(uint32_t ticks) {
    // The time each tick stands for (65,536 ticks are 3,599.59 seconds, so the count's third byte
    // reads the next hour up to a second early): never a minute before the wall clock's.
    uint64_t seconds = uint64_t{ticks} * 65536 / pc::timer_input_hz;
    return static_cast<uint16_t>(seconds / 3600 * 256 + seconds / 60 % 60);
}

uint16_t rearm_time(uint16_t clock, int reshow) {
    int hour = clock >> 8, minute = clock & 0xFF;
    auto t = static_cast<uint16_t>(clock + reshow);
    if (static_cast<int8_t>(t & 0xFF) > 59) return static_cast<uint16_t>((hour + 1) * 256 + minute + reshow - 60);
    return t;
}

uint16_t due_time(const store::appt_record& r) { return store::alarm_due(r); }

void alarm_check(kalend_state& k, const store::appointment_store& s, int64_t previous_look) {
    pc::machine& m = k.machine;
    int64_t now = m.now_tick();
    k.clock_now = clock_from_ticks(m.tick_count());
    if (m.files_changed() != k.files_seen || !k.files_followed) {
        k.files_seen = m.files_changed();
        look_at_files(k);
    }
    // A background activation that could not open the store (another program holds it) is asked for
    // again at each look: the holder's closing the file is such a look.
    if (k.background_reasons) k.pending_reasons |= k.background_reasons;
    if (m.clock_sets() != k.clock_sets_seen) {
        k.clock_sets_seen = m.clock_sets();
        if (now < previous_look) k.pending_reasons |= reason_clock_back;
    }
    // The next look: when the watched alarm is due, at midnight (a new day to choose from), and every
    // five seconds where nothing tells of changed files or while the alarm cannot ring.
    int64_t next = (now / pc::ticks_per_day + 1) * pc::ticks_per_day;
    if (!k.files_followed) next = std::min(next, now + alarm_check_ticks);
    k.next_look_tick = next;
    if (s.store_busy() || k.applied.alarm_switch == 0 || !k.watched_alarm_set) {
        if (k.watched_alarm_set) k.next_look_tick = std::min(next, now + alarm_check_ticks);
        return;
    }
    kalend_state::watched_block& w = k.watched_alarm;
    if (!armed(w.record)) return;
    // Due at its minute of the wall clock, or, kept here, once the reshow time has really passed; and
    // never within five seconds of the last answer (a reshow time of 0 comes back at the next look).
    int64_t due = w.reshow_at_ms ? now + ticks_until_ms(w.reshow_at_ms - m.monotonic_ms()) : due_tick(w);
    if (k.answered_tick <= now) due = std::max(due, k.answered_tick + alarm_check_ticks);  // not across a step back
    if (due > now) {
        k.next_look_tick = std::min(next, due);
        return;
    }
    // Switched off with F3 in another planner over the same directory: off here too, and no command runs.
    if (store::alarms_switched_off(k.startup_dir)) {
        k.applied.alarm_switch = 0;
        return;
    }
    ring(k, w.record, due_tick(w));
    k.answered_tick = m.now_tick();
    k.next_look_tick = k.answered_tick + 1;  // and the kept copy's next moment is found at once
}

void alarm_tick(kalend_state& k, const store::appointment_store& s) {
    if (k.monitor_busy) return;
    pc::machine& m = k.machine;
    int64_t now = m.now_tick();
    int64_t previous = k.last_look_tick;
    // A look when something is due, when the clock was set back (or set at all), when a file changed.
    bool look = now >= k.next_look_tick || now < previous || m.files_changed() != k.files_seen ||
                m.clock_sets() != k.clock_sets_seen;
    if (!look) {
        m.due_in_ticks(k.next_look_tick - now);  // a program resting meanwhile is woken for it
        return;
    }
    k.monitor_busy = true;
    m.enable_interrupts();
    k.last_look_tick = now;
    struct done {
        bool& busy;
        ~done() { busy = false; }
    } clear{k.monitor_busy};
    alarm_check(k, s, previous);
    m.due_in_ticks(k.next_look_tick - m.now_tick());
}

namespace {

// The answer of the alarm box goes back onto the record it rang for, unless that was changed or
// removed since the copy; of several records at one time (reminders may share it) only one that still
// matches the copy, texts included, takes it.
void write_back(const kalend_state::watched_block& w, store::appointment_store& s) {
    if (w.answer == kalend_state::box_answer::none) return;
    const store::appt_record& t = w.taken;
    if (!s.lookup_record(w.month, w.day, w.year, t.hour, t.quarter, t.is_reminder() ? 1 : 0)) return;
    store::day_slot* day = s.find_cached_day(w.month, w.day, w.year);  // lookup_record marked it changed
    for (store::appt_record* r = day ? day->first : nullptr; r; r = r->next) {
        if (r->is_reminder() != t.is_reminder() || !same_alarm(*r, t) || !same_text(r->message, t.message) ||
            !same_text(r->place, t.place))
            continue;
        r->marks = static_cast<uint8_t>((r->marks & ~alarm_marks) | (w.record.marks & alarm_marks));
        r->alarm_hour = w.record.alarm_hour;
        r->alarm_minute = w.record.alarm_minute;
        return;
    }
}

struct candidate {
    store::appt_record record;
    int month = 0, day = 0, year = 0;
    int64_t due = 0;  // absolute tick
};

// The armed record of a day due first; of equal times the one met first wins.  A day before the
// days still looked at gives only kept alarms whose re-alarm time passed its midnight.  True when the
// day holds an armed record.
bool consider_day(store::appointment_store& s, int month, int day, int year, bool only_past_midnight,
                  std::optional<candidate>& best) {
    store::day_slot* slot = s.load_day(month, day, year);
    bool any = false;
    for (const store::appt_record* r = slot ? slot->first : nullptr; r; r = r->next) {
        if (!armed(*r)) continue;
        if (only_past_midnight && !((r->marks & store::mark_realarm) && r->alarm_hour >= 24)) continue;
        any = true;
        int64_t due = tick_at(day_of(month, day, year), due_minutes(*r));
        if (best && best->due <= due) continue;
        best = candidate{*r, month, day, year, due};
    }
    return any;
}

// A clock set back before the time of an alarm answered here makes that answer too early: the record
// gets its alarm back, unless it was changed since.
void undo_early_answers(kalend_state& k, store::appointment_store& s) {
    int64_t now = k.machine.now_tick();
    std::vector<kalend_state::given_answer> kept;
    for (const kalend_state::given_answer& a : k.answers_given) {
        if (a.due_tick <= now) {
            if (a.due_tick > now - 2 * int64_t{pc::ticks_per_day}) kept.push_back(a);
            continue;
        }
        store::day_slot* day = s.load_day(a.month, a.day, a.year);
        for (store::appt_record* r = day ? day->first : nullptr; r; r = r->next) {
            if (r->is_reminder() != a.after.is_reminder() || !same_alarm(*r, a.after) ||
                !same_text(r->message, a.after.message) || !same_text(r->place, a.after.place))
                continue;
            s.lookup_record(a.month, a.day, a.year, r->hour, r->quarter, r->is_reminder() ? 1 : 0);  // changed
            r->marks = static_cast<uint8_t>((r->marks & ~alarm_marks) | (a.before.marks & alarm_marks));
            r->alarm_hour = a.before.alarm_hour;
            r->alarm_minute = a.before.alarm_minute;
            break;
        }
    }
    k.answers_given = kept;
}

// Missed alarms of days gone by ring for at most this many days back.
constexpr int missed_days_bound = 7;

}  // namespace

void select_next_alarm(kalend_state& k, store::appointment_store& s) {
    if (k.watched_alarm_set) write_back(k.watched_alarm, s);
    k.watched_alarm_set = false;
    k.next_look_tick = 0;  // the monitor looks again at the next tick, also when the machine rests
    k.machine.due_in_ticks(1);
    if (k.background_reasons & reason_clock_back) undo_early_answers(k, s);
    int32_t today = k.today_day_number;
    // The days the clock jumped over (a suspend, a clock set on) still ring, earliest first.
    if (k.missed_from == 0 || k.missed_from > today) k.missed_from = today;
    int32_t first = std::max(std::min(k.missed_from, today - 1), today - missed_days_bound);
    std::optional<candidate> best;
    int32_t missed_from = today;
    for (int32_t d = first; d <= today; ++d) {
        int month, day, year;
        if (store::day_number_to_date(d, month, day, year) != 0 || year < 0) continue;
        bool any = consider_day(s, month, day, year, d < k.missed_from, best);
        if (any && d >= k.missed_from && d < missed_from) missed_from = d;
    }
    k.missed_from = missed_from;
    if (!best) return;
    kalend_state::watched_block& w = k.watched_alarm;
    w.record = best->record;
    w.record.next = nullptr;
    w.taken = w.record;
    w.month = best->month, w.day = best->day, w.year = best->year;
    w.answer = kalend_state::box_answer::none;
    // Kept here with Esc: its reshow counts elapsed time from the answer.
    const kalend_state::given_answer& kept = k.kept_here;
    bool kept_here = kept.month == w.month && kept.day == w.day && kept.year == w.year &&
                     kept.after.is_reminder() == w.record.is_reminder() && same_alarm(kept.after, w.record) &&
                     same_text(kept.after.message, w.record.message);
    w.reshow_at_ms = kept_here ? k.kept_here_reshow_at_ms : 0;
    k.watched_alarm_set = true;
}

}  // namespace resident
