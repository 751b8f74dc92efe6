// Delete, move and copy of appointments: the three pick lists the function box leads to, the boxes that
// ask for a target date or date and time, the placing of copies, and the scoped and repeated actions.
// Only appointments are ever touched; reminders stay where they are.
#pragma once

#include <cstdint>
#include <vector>

#include "planner/planner.h"

namespace planner {

// A quarter-hour slot of a day: month, day, year since 1900, hour, quarter.
struct slot_ref {
    int month = 0, day = 0, year = 0, hour = 0, quarter = 0;
};

// The function box's choices that lead here.
enum function_choice : int { choice_delete = 1, choice_move = 2, choice_copy = 3 };

// Opens the pick list of `choice` for the appointment `copy` (a copy of the record at `source`), runs the
// action chosen, and closes the list.  True when something was changed.
bool run_function(planner& p, int choice, const store::appt_record& copy, const slot_ref& source);

// The date and time box and the date box: 0 with the target written into `target`, or 27 for Escape.
// `target` comes in holding the starting value.
int ask_date_time(planner& p, slot_ref& target);
int ask_date(planner& p, slot_ref& target);

inline constexpr int place_refused = -1;  // the target day is full ("msg24") or its slot taken (shown)
inline constexpr int place_no_room = -2;  // the data base or the cache has no room left (said by the store)
// Copies `r` into the target slot: 0, or one of the two above.
int place_copy(planner& p, const store::appt_record& r, const slot_ref& target);

// Deletes every appointment whose start lies between the two moments, both included.  Hour 99,
// quarter 99 is the end of a day; the range is cut to 1900-2099.
void delete_range(planner& p, int32_t from, int from_hour, int from_quarter, int32_t to, int to_hour, int to_quarter);

// The days a repetition of the source day s reaches up to and including `until`.  Every `step` days from
// `first`; the same occurrence of s's weekday in each month (a month without it passed over, a month
// whose first day is not after `until` handled); the same day of the month where the month has it.  The
// monthly ones start with the month of s, or with the month after it.
std::vector<int32_t> weekly_dates(int32_t first, int step, int32_t until);
std::vector<int32_t> monthly_weekday_dates(int32_t s, bool from_next_month, int32_t until);
std::vector<int32_t> monthly_date_dates(int32_t s, bool from_next_month, int32_t until);

}  // namespace planner
