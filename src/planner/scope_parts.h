// What the files of delete, move and copy share: day numbers of slots and the last day a scope reaches.
// Private to src/planner.
#pragma once

#include <cstdint>

#include "planner/scopes.h"
#include "store/calendar.h"

namespace planner::scope_parts {

inline const int32_t last_day = store::date_to_day_number(12, 31, store::last_year);
inline constexpr int end_of_day = 99;  // an hour and quarter after every stored start

inline int32_t day_number(const slot_ref& s) { return store::date_to_day_number(s.month, s.day, s.year); }

inline slot_ref at_day(int32_t n, int hour, int quarter) {
    slot_ref s{1, 1, 0, hour, quarter};
    store::day_number_to_date(n, s.month, s.day, s.year);
    return s;
}

}  // namespace planner::scope_parts
