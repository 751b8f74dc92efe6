// The rules of one record that every program keeps alike: when it starts, when its alarm is due, and
// how much travel time a record takes.  The alarm monitor's reckoning is the one truth; klics lists,
// exports and chooses the next alarm by it too.
#pragma once

#include <cstdint>

#include "store/database.h"

namespace store {

// Travel time, in minutes before an appointment's start: what the forms and an import take.
inline constexpr int most_travel = 59;
uint8_t clamp_travel(int64_t minutes);

// The minute within its hour a record starts at: an appointment's quarter x 15, a reminder's minute.
int start_minute_of_hour(const appt_record& r);
// Minutes of the day a record starts at (an appointment's hour may reach 24, midnight at the day's end).
int start_minute(const appt_record& r);

// When a record's alarm is due, hour x 256 + minute of its own day, as the monitor compares it with the
// clock (hour x 256 + minute): its re-alarm time, a reminder's own time, or an appointment's start
// less its travel time, one hour borrowed when the minutes fall below 0.  Read as a signed number it
// may be negative (due from the day's start); a re-alarm time of 24:00 or later is due after that
// day's midnight.  Travel past 59 minutes borrows only the one hour, so its minute part lies past 59.
uint16_t alarm_due(const appt_record& r);
// The minute of the day the monitor rings the record: the first reading of the clock that is not
// before alarm_due (0 when that is negative; the next full hour when its minute part lies past 59).
int due_minute(const appt_record& r);
// How many minutes before its start an appointment's own alarm rings, a kept alarm's re-alarm time
// aside (0 for a reminder).  Its travel time, unless the travel reaches back past midnight or past 59.
int alarm_lead(const appt_record& r);

}  // namespace store
