// Calendar arithmetic.  A date is a triple of month 1..12, day 1..31 and year, the years since 1900
// (0..199: 1900-2099, the numbers the stored files hold for 1900-1999).  A day_number counts days:
// 1 January 1900 is 693961, the proleptic Gregorian ordinal plus 365.  The leap rule, divisible by 4
// and not 0, is exact over 1900-2099.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "screen/field.h"
#include "store/notice.h"
#include "store/settings.h"

namespace store {

inline constexpr int last_year = 199;  // 2099
inline constexpr int32_t no_date = -1;
inline constexpr int32_t first_day_number = 693961;  // 1 January 1900

// Two-digit years: the field editor's one rule (screen/field.h), which every date field and check uses.
using screen::two_digit_year;
using screen::year_after_edit;
using screen::year_from_two_digits;
// The first and last typed years, as years since 1900: 1970 and 2069.
inline constexpr int first_typed_year = 70;
inline constexpr int last_typed_year = 169;

bool is_leap_year(int year);
int days_in_month(int month, int year);
int32_t date_to_day_number(int month, int day, int year);
// 0 and the triple, or -1 with the outputs untouched for a day before 1900.  Past 2099 it goes on
// with years 200 and above, which date_to_day_number refuses.
int day_number_to_date(int32_t n, int& month, int& day, int& year);
int weekday(int32_t n);  // 0 Sunday .. 6 Saturday
int weekday_ordinal(int month, int day, int year);
// A typed date (year since 1900): none when it is a real date of 1970-2069, else "msg7".
std::optional<notice> check_date(int month, int day, int year);
bool valid_typed_date(int month, int day, int year);
// A month on or back (delta +1 or -1, December to January of the next year and back), the day cut to
// the new month's length; false, the date untouched, when that would leave 1900-2099.
bool step_month(int& month, int& day, int& year, int delta);
const holiday_entry* find_holiday(const settings_file& s, int32_t n);

extern const std::array<std::string_view, 7> weekday_names;
extern const std::array<std::string_view, 13> month_abbrevs;  // 1..12

// "Tuesday   Dec 22, 2026": the weekday in nine, the day in two, the year in the four columns that
// held "19" and its two digits.
std::string day_header(int month, int day, int year);
// "12/22/26"
std::string numeric_date(int month, int day, int year);

}  // namespace store
