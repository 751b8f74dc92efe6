/*
 * Reckons a record's start and alarm times; due_minute and alarm_lead both build on the packed
 * value of alarm_due.
 */
#include "store/record_rules.h"

#include <algorithm>

namespace store {

uint8_t clamp_travel(int64_t minutes) { return static_cast<uint8_t>(std::clamp<int64_t>(minutes, 0, most_travel)); }

int start_minute_of_hour(const appt_record& r) { return r.is_reminder() ? r.quarter : r.quarter * 15; }

int start_minute(const appt_record& r) { return r.hour * 60 + start_minute_of_hour(r); }

uint16_t alarm_due(const appt_record& r) {
    if (r.marks & mark_realarm) return static_cast<uint16_t>(r.alarm_hour * 256 + r.alarm_minute);
    if (r.is_reminder()) return static_cast<uint16_t>(r.hour * 256 + r.quarter);
    int m = r.quarter * 15 - r.travel;
    int hour = r.hour;
    // 9:00 less 20 gives -20, so 8:40; 0:00 less 10 gives hour -1, a negative result.
    if (m < 0) m += 60, --hour;
    return static_cast<uint16_t>(hour * 256 + m);
}

int due_minute(const appt_record& r) {
    auto due = static_cast<int16_t>(alarm_due(r));
    if (due < 0) return 0;
    int hour = due >> 8, minute = due & 0xFF;
    // 9:00 less 70 packs as 8 * 256 - 10, read back as hour 7, minute 246, so 480.
    return minute > 59 ? (hour + 1) * 60 : hour * 60 + minute;
}

int alarm_lead(const appt_record& r) {
    if (r.is_reminder()) return 0;
    appt_record own = r;
    // Clearing the mark on the copy makes alarm_due use the travel time.
    own.marks &= static_cast<uint8_t>(~mark_realarm);
    own.next = nullptr;
    return start_minute(own) - due_minute(own);
}

}  // namespace store
