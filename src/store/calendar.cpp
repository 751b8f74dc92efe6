/*
 * Converts between month, day and year triples and serial day numbers, and builds date checks,
 * month steps and display texts around them. date_to_day_number doubles as the test for a real
 * date: weekday_ordinal, step_month and day_header act on its no_date answer. The only state is
 * constant tables, so calls may come in any order.
 */
#include "store/calendar.h"

#include <algorithm>
#include <cstdio>

#include "screen/help_keys.h"

namespace store {
namespace {

constexpr int month_table[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
// Days before each month in a common year, with index 0 as padding; code using it adds the leap
// day itself for months after February.
constexpr int days_before_month[13] = {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

}  // namespace

const std::array<std::string_view, 7> weekday_names = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                       "Thursday", "Friday", "Saturday"};
const std::array<std::string_view, 13> month_abbrevs = {"",    "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool is_leap_year(int year) { return year % 4 == 0 && year != 0; }

int days_in_month(int month, int year) {
    if (month < 1 || month > 12) return 0;
    return month_table[month] + (month == 2 && is_leap_year(year));
}

int32_t date_to_day_number(int month, int day, int year) {
    if (year < 0 || year > last_year || month < 1 || month > 12) return no_date;
    if (day < 1 || day > days_in_month(month, year)) return no_date;
    // Counts the leap years completed before this one; the current year's own leap day goes into
    // doy. 1 March 1904 (year 4) has doy 61 and gives 693956 + 1460 + 4 + 61 = 695481.
    int leap_days = year == 0 ? 4 : 4 + (year - 1) / 4;
    int doy = day + days_before_month[month] + (month > 2 && is_leap_year(year));
    return 693956 + 365 * year + leap_days + doy;
}

int day_number_to_date(int32_t n, int& month, int& day, int& year) {
    int64_t k = int64_t{n} - 693960;
    int64_t y = k / 365;
    // Dividing by 365 ignores leap days and can land a year too late. Up to 2099 they number about
    // 50, less than a year, so one step back is enough.
    if (k - 365 * y - y / 4 < 0) --y;
    if (y < 0 || k < 1) return -1;
    bool leap = y % 4 == 0 && y != 0;
    // y / 4 already counts a leap year's own day, so it is added back to make r the day of the
    // year. For 695481, k is 1521, y is 4 and r is 61.
    int64_t r = k - 365 * y - y / 4 + (leap ? 1 : 0);
    int m = 1;
    for (int t = 12; t >= 1; --t) {
        int c = leap && t > 2 ? 1 : 0;
        // Searching down from December finds the latest month that starts before day r: in a leap
        // year r = 60 fails for March (60 - 59 - 1 = 0) and gives 29 February.
        if (r - days_before_month[t] - c > 0) {
            m = t;
            break;
        }
    }
    int64_t d = r - days_before_month[m] - (leap && m > 2 ? 1 : 0);
    if (d == 0) {  // the last day of the year before
        if (--y < 0) return -1;
        m = 12;
        d = 31;
    }
    month = m;
    day = static_cast<int>(d);
    year = static_cast<int>(y);
    return 0;
}

// The second remainder keeps the result in 0..6 even for negative n, so it can index
// weekday_names.
int weekday(int32_t n) { return static_cast<int>(((int64_t{n} - 1) % 7 + 7) % 7); }

int weekday_ordinal(int month, int day, int year) {
    int32_t n = date_to_day_number(month, day, year);
    int32_t f = date_to_day_number(month, 1, year);
    if (n == no_date || f == no_date) return (day - 1) / 7 + 1;
    return static_cast<int>((n - f + 7) / 7);
}

bool valid_typed_date(int month, int day, int year) {
    return month >= 1 && month <= 12 && year >= first_typed_year && year <= last_typed_year && day >= 1 &&
           day <= days_in_month(month, year);
}

bool step_month(int& month, int& day, int& year, int delta) {
    int m = month + delta, y = year;
    if (m < 1) m = 12, --y;
    if (m > 12) m = 1, ++y;
    // The cut day is not remembered: 31 January steps to 28 or 29 February, and from there to the
    // same day in March.
    int d = std::min(day, days_in_month(m, y));
    if (date_to_day_number(m, d, y) == no_date) return false;
    month = m, day = d, year = y;
    return true;
}

std::optional<notice> check_date(int month, int day, int year) {
    if (valid_typed_date(month, day, year)) return std::nullopt;
    return notice{screen::help_key::msg7, {}, numeric_date(month, day, year), {}};
}

const holiday_entry* find_holiday(const settings_file& s, int32_t n) {
    for (const holiday_entry& h : s.holidays)
        if (h.start_day <= n && n <= h.end_day) return &h;
    return nullptr;
}

std::string day_header(int month, int day, int year) {
    char buf[40];
    int32_t n = date_to_day_number(month, day, year);
    std::string_view name = n == no_date ? "" : weekday_names[static_cast<size_t>(weekday(n))];
    std::snprintf(buf, sizeof buf, "%-9.9s %-3.3s %2d, %04d", std::string(name).c_str(),
                  month >= 1 && month <= 12 ? std::string(month_abbrevs[static_cast<size_t>(month)]).c_str() : "",
                  day % 100, (1900 + year) % 10000);
    return buf;
}

std::string numeric_date(int month, int day, int year) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02u/%02u/%02u", static_cast<unsigned>(month % 100),
                  static_cast<unsigned>(day % 100), static_cast<unsigned>(two_digit_year(year)));
    return buf;
}

}  // namespace store
