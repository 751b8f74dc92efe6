// The days a repetition of delete or copy reaches, up to a date: every week, every other week, the same
// weekday of each month, the same date of each month.
#include <algorithm>

#include "planner/scope_parts.h"
#include "planner/scopes.h"
#include "store/calendar.h"

namespace planner {

using scope_parts::at_day;
using scope_parts::last_day;

std::vector<int32_t> weekly_dates(int32_t first, int step, int32_t until) {
    std::vector<int32_t> out;
    for (int32_t n = first; n <= std::min(until, last_day); n += step) out.push_back(n);
    return out;
}

namespace {

// The first month a monthly repetition visits, or false when it would lie past 2099.
bool first_month(int32_t s, bool from_next_month, int& month, int& year) {
    slot_ref d = at_day(s, 0, 0);
    month = d.month, year = d.year;
    if (!from_next_month) return true;
    if (++month > 12) month = 1, ++year;
    return year <= store::last_year;
}

void next_month(int& month, int& year) {
    if (++month > 12) month = 1, ++year;
}

}  // namespace

std::vector<int32_t> monthly_weekday_dates(int32_t s, bool from_next_month, int32_t until) {
    std::vector<int32_t> out;
    slot_ref src = at_day(s, 0, 0);
    const int k = store::weekday_ordinal(src.month, src.day, src.year), w = store::weekday(s);
    int m, y;
    if (!first_month(s, from_next_month, m, y)) return out;
    for (; y <= store::last_year; next_month(m, y)) {
        int32_t f = store::date_to_day_number(m, 1, y);
        if (f > until) break;
        int32_t d = f + (w - store::weekday(f) + 7) % 7 + 7 * (k - 1);
        if (d <= f + store::days_in_month(m, y) - 1) out.push_back(d);
    }
    return out;
}

std::vector<int32_t> monthly_date_dates(int32_t s, bool from_next_month, int32_t until) {
    std::vector<int32_t> out;
    const int day = at_day(s, 0, 0).day;
    int m, y;
    if (!first_month(s, from_next_month, m, y)) return out;
    for (; y <= store::last_year; next_month(m, y)) {
        if (day > store::days_in_month(m, y)) continue;  // no such day this month
        int32_t d = store::date_to_day_number(m, day, y);
        if (d > until) break;
        out.push_back(d);
    }
    return out;
}

}  // namespace planner
