#include "resident/alarm.h"

#include <cstring>
#include <string>

namespace resident {
namespace {

constexpr int box_top = 10, box_left = 20, box_rows = 6, box_columns = 44;
constexpr uint8_t box_attr = 0x70, text_attr = 0x07;

uint16_t key_of(const store::appt_record& r) {
    if (r.marks & store::mark_realarm) return static_cast<uint16_t>(r.alarm_hour * 256 + r.alarm_minute);
    int minute = r.is_reminder() ? r.quarter : r.quarter * 15;
    return static_cast<uint16_t>(r.hour * 256 + minute);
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
        m.poke16(segment, static_cast<uint16_t>((row * pc::screen_columns + col++) * 2), static_cast<uint16_t>(attr << 8 | static_cast<uint8_t>(ch)));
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
                saved[row][col] = m.peek16(segment, static_cast<uint16_t>(((box_top + row) * pc::screen_columns + box_left + col) * 2));
        for (int row = 0; row < box_rows; ++row) write_direct(m, segment, box_top + row, box_left, box_attr, box_line(row));
        write_direct(m, segment, 11, 21, text_attr, std::string(r.place.data(), strnlen(r.place.data(), 40)));
        write_direct(m, segment, 12, 21, text_attr, std::string(r.message.data(), strnlen(r.message.data(), 40)));
    }
    k.display.sound_tone(static_cast<unsigned>(k.applied.alarm_frequency), static_cast<uint16_t>(k.applied.alarm_length));
    uint16_t key;
    do key = k.display.get_key();
    while (key != 0x011B && key != 0x5300);
    if (key == 0x011B) {  // keep: due again after the reshow time
        int now_hour = k.clock_now >> 8, now_minute = k.clock_now & 0xFF;
        auto t = static_cast<uint16_t>(k.clock_now + k.applied.reshow_time);
        if (static_cast<int8_t>(t & 0xFF) > 59) {
            r.alarm_minute = static_cast<uint8_t>(now_minute + k.applied.reshow_time - 60);
            r.alarm_hour = static_cast<uint8_t>(now_hour + 1);
        } else {
            r.alarm_hour = static_cast<uint8_t>(t >> 8);
            r.alarm_minute = static_cast<uint8_t>(t);
        }
        r.marks |= store::mark_alarm | store::mark_realarm | store::mark_alarm_given;
    } else {
        r.marks |= store::mark_alarm_given;
    }
    k.pending_reasons |= reason_alarm_answered;
    if (segment)
        for (int row = 0; row < box_rows; ++row)
            for (int col = 0; col < box_columns; ++col)
                m.poke16(segment, static_cast<uint16_t>(((box_top + row) * pc::screen_columns + box_left + col) * 2), saved[row][col]);
}

}  // namespace

uint16_t clock_from_ticks(uint32_t ticks) {
    auto hour = static_cast<uint8_t>(ticks >> 16);
    uint32_t minute = (ticks & 0xFFFF) * 5 / 5460;
    return static_cast<uint16_t>(hour * 256 + minute);
}

uint16_t due_time(const store::appt_record& r) {
    if (r.marks & store::mark_realarm) return static_cast<uint16_t>(r.alarm_hour * 256 + r.alarm_minute);
    if (r.is_reminder()) return static_cast<uint16_t>(r.hour * 256 + r.quarter);
    int m = r.quarter * 15 - r.travel;
    int hour = r.hour;
    if (m < 0) m += 60, --hour;
    return static_cast<uint16_t>(hour * 256 + m);
}

void alarm_check(kalend_state& k, const store::appointment_store& s) {
    k.clock_now = clock_from_ticks(k.machine.tick_count());
    if (s.store_busy() || k.applied.alarm_switch == 0 || !k.watched_alarm_set) return;
    store::appt_record& r = k.watched_alarm.record;
    if (!(r.marks & store::mark_alarm) || (r.marks & store::mark_deleted)) return;
    if (static_cast<int16_t>(due_time(r)) <= static_cast<int16_t>(k.clock_now)) ring(k, r);
}

void alarm_tick(kalend_state& k, const store::appointment_store& s) {
    if (k.monitor_busy) return;
    if (++k.tick_count != alarm_check_ticks) return;
    k.monitor_busy = true;
    k.machine.enable_interrupts();
    k.tick_count = 0;
    struct done {
        bool& busy;
        ~done() { busy = false; }
    } clear{k.monitor_busy};
    alarm_check(k, s);
}

void select_next_alarm(kalend_state& k, store::appointment_store& s) {
    if (k.watched_alarm_set) {  // the outcome of the watched alarm goes back into its day
        const kalend_state::watched_block& w = k.watched_alarm;
        if (store::appt_record* stored = s.lookup_record(w.month, w.day, w.year, w.record.hour, w.record.quarter,
                                                         w.record.is_reminder() ? 1 : 0)) {
            stored->marks = w.record.marks;
            stored->alarm_hour = w.record.alarm_hour;
            stored->alarm_minute = w.record.alarm_minute;
        }
    }
    k.watched_alarm_set = false;
    store::day_slot* day = s.load_day(k.today_month, k.today_day, k.today_year);
    const store::appt_record* best = nullptr;
    for (const store::appt_record* r = day ? day->first : nullptr; r; r = r->next) {
        if (!(r->marks & store::mark_alarm) || (r->marks & store::mark_deleted)) continue;
        if (!best || key_of(*r) < key_of(*best)) best = r;
    }
    if (!best) return;
    k.watched_alarm.record = *best;
    k.watched_alarm.record.next = nullptr;
    k.watched_alarm.month = k.today_month;
    k.watched_alarm.day = k.today_day;
    k.watched_alarm.year = k.today_year;
    k.watched_alarm_set = true;
}

}  // namespace resident
