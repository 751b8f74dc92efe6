#include "resident/alarm.h"

#include "pc/keys.h"
#include "store/calendar.h"

#include <cstring>
#include <optional>
#include <string>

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

void ring(kalend_state& k, store::appt_record& r) {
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
    if (k.alarm_shown) k.alarm_shown(r);
    k.display.sound_tone(static_cast<unsigned>(k.applied.alarm_frequency),
                         static_cast<uint16_t>(k.applied.alarm_length));
    uint16_t key;
    do key = k.display.get_key();
    while (key != esc_word && key != del_word);
    // The answer may come long after the ring, past midnight even (the BIOS flag says so until the
    // date is read): the re-alarm time counts from the answer, on the day of the record.
    k.clock_now = clock_from_ticks(m.tick_count());
    kalend_state::watched_block& w = k.watched_alarm;
    if (key == esc_word) {
        int days_on = w.days_back + (m.midnight_flag() ? 1 : 0);
        uint16_t t = rearm_time(k.clock_now, k.applied.reshow_time);
        r.alarm_hour = static_cast<uint8_t>((t >> 8) + 24 * days_on);
        r.alarm_minute = static_cast<uint8_t>(t);
        r.marks |= alarm_marks;
        w.answer = kalend_state::box_answer::kept;
    } else {
        r.marks |= store::mark_alarm_given;
        w.answer = kalend_state::box_answer::removed;
    }
    k.pending_reasons |= reason_alarm_answered;
    if (segment)
        for (int row = 0; row < box_rows; ++row)
            for (int col = 0; col < box_columns; ++col)
                m.poke16(segment, static_cast<uint16_t>(((box_top + row) * pc::screen_columns + box_left + col) * 2),
                         saved[row][col]);
}

}  // namespace

uint16_t clock_from_ticks(uint32_t ticks) {
    auto hour = static_cast<uint8_t>(ticks >> 16);
    uint32_t minute = (ticks & 0xFFFF) * 5 / 5460;
    return static_cast<uint16_t>(hour * 256 + minute);
}

uint16_t rearm_time(uint16_t clock, int reshow) {
    int hour = clock >> 8, minute = clock & 0xFF;
    auto t = static_cast<uint16_t>(clock + reshow);
    if (static_cast<int8_t>(t & 0xFF) > 59) return static_cast<uint16_t>((hour + 1) * 256 + minute + reshow - 60);
    return t;
}

uint16_t due_time(const store::appt_record& r) { return store::alarm_due(r); }

void alarm_check(kalend_state& k, const store::appointment_store& s) {
    k.clock_now = clock_from_ticks(k.machine.tick_count());
    if (s.store_busy() || k.applied.alarm_switch == 0 || !k.watched_alarm_set) return;
    store::appt_record& r = k.watched_alarm.record;
    if (!armed(r)) return;
    auto due = static_cast<int16_t>(due_time(r) - k.watched_alarm.days_back * day_hours);
    if (due <= static_cast<int16_t>(k.clock_now)) ring(k, r);
}

void alarm_tick(kalend_state& k, const store::appointment_store& s) {
    if (k.monitor_busy) return;
    // The next look is due on time: a program resting meanwhile is woken for it.
    if (++k.tick_count != alarm_check_ticks) {
        k.machine.due_in_ticks(alarm_check_ticks - k.tick_count);
        return;
    }
    k.monitor_busy = true;
    k.machine.enable_interrupts();
    k.tick_count = 0;
    k.machine.due_in_ticks(alarm_check_ticks);
    struct done {
        bool& busy;
        ~done() { busy = false; }
    } clear{k.monitor_busy};
    alarm_check(k, s);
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
    int month = 0, day = 0, year = 0, days_back = 0;
    int16_t due = 0;  // on today's clock
};

// The armed record of a day due first on today's clock; of equal times the one met first wins.
// Yesterday gives only kept alarms whose re-alarm time passed its midnight.
void consider_day(store::appointment_store& s, int month, int day, int year, int days_back,
                  std::optional<candidate>& best) {
    store::day_slot* slot = s.load_day(month, day, year);
    for (const store::appt_record* r = slot ? slot->first : nullptr; r; r = r->next) {
        if (!armed(*r)) continue;
        if (days_back && !((r->marks & store::mark_realarm) && r->alarm_hour >= 24)) continue;
        auto due = static_cast<int16_t>(due_time(*r) - days_back * day_hours);
        if (best && best->due <= due) continue;
        best = candidate{*r, month, day, year, days_back, due};
    }
}

}  // namespace

void select_next_alarm(kalend_state& k, store::appointment_store& s) {
    if (k.watched_alarm_set) write_back(k.watched_alarm, s);
    k.watched_alarm_set = false;
    std::optional<candidate> best;
    int month, day, year;
    if (store::day_number_to_date(k.today_day_number - 1, month, day, year) == 0 && year >= 0)
        consider_day(s, month, day, year, 1, best);
    consider_day(s, k.today_month, k.today_day, k.today_year, 0, best);
    if (!best) return;
    kalend_state::watched_block& w = k.watched_alarm;
    w.record = best->record;
    w.record.next = nullptr;
    w.taken = w.record;
    w.month = best->month, w.day = best->day, w.year = best->year;
    w.days_back = best->days_back;
    w.answer = kalend_state::box_answer::none;
    k.watched_alarm_set = true;
}

}  // namespace resident
