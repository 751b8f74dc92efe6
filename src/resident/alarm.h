// The alarm monitor.  alarm_check looks when the watched record is due by the wall clock, when another
// program changed kalend.idx or klconfig.fle, at midnight and when the clock was set (where the machine
// cannot tell of changed files, every 91 ticks, looking at the files itself); when the record is due it draws the alarm box straight into video memory, sounds the tone and
// waits for Esc (keep: due again the reshow time after the answer) or Del (remove).  select_next_alarm
// writes the answer back into the day cache and chooses the alarm of today that is due first.
#pragma once

#include <cstdint>

#include "resident/kalend_state.h"
#include "store/database.h"
#include "store/record_rules.h"

namespace resident {

inline constexpr int alarm_check_ticks = 91;
inline constexpr uint16_t day_hours = 24 * 256;  // a day, in the hour x 256 + minute form

// hour x 256 + minute, from the BIOS count as the monitor reads it: the hour is the count's third
// byte, the minute the low word / 1092 (so 24 and 60 appear at the ends of their periods).
uint16_t clock_from_ticks(uint32_t ticks);
// When a record's alarm is due, hour x 256 + minute of its own day: the store's rule (alarm_due in
// store/record_rules.h).
uint16_t due_time(const store::appt_record& r);
// The re-alarm time of an alarm kept with Esc at `clock` (hour x 256 + minute): reshow minutes on.
uint16_t rearm_time(uint16_t clock, int reshow);

void alarm_tick(kalend_state& k, const store::appointment_store& s);
// One look of the monitor; previous_look is the tick of the look before (a later one: the clock went back).
void alarm_check(kalend_state& k, const store::appointment_store& s, int64_t previous_look);
void select_next_alarm(kalend_state& k, store::appointment_store& s);

}  // namespace resident
