// Calendar arithmetic against an independent calendar (std::chrono), and the two-digit years.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "help_source.h"
#include "pc/headless.h"
#include "screen/video.h"
#include "store/calendar.h"
#include "support/store_notices.h"

namespace {

using namespace std::chrono;

// Checks the calendar functions of the store: day numbers both ways, weekdays, month lengths,
// two-digit years, the check of typed dates and the holiday lookup. The first test compares them
// with std::chrono for each day of 200 years, and the others pin down the edges and the written
// forms. Years are counted from 1900 throughout, so 126 is 2026.
TEST(calendar, every_day_from_1900_to_2099_against_the_gregorian_calendar) {
    sys_days from = year{1900} / January / 1, to = year{2099} / December / 31;
    for (sys_days d = from; d <= to; d += days{1}) {
        year_month_day ymd{d};
        int m = static_cast<int>(static_cast<unsigned>(ymd.month()));
        int dd = static_cast<int>(static_cast<unsigned>(ymd.day()));
        int y = static_cast<int>(ymd.year()) - 1900;
        // The Gregorian ordinal, 1 January of year 1 being 1, plus 365.
        int64_t ordinal = (d - sys_days{year{1} / January / 1}).count() + 1;
        // For 1 January 1900 the ordinal is 693596, and 365 more gives 693961, the lowest day
        // number that converts back to a date.
        int32_t n = store::date_to_day_number(m, dd, y);
        ASSERT_EQ(n, ordinal + 365) << m << "/" << dd << "/" << y;
        int mm = 0, dd2 = 0, yy = 0;
        // The way back must give the same three values, so no two dates in the range can share a
        // number.
        ASSERT_EQ(store::day_number_to_date(n, mm, dd2, yy), 0);
        ASSERT_EQ(std::tie(mm, dd2, yy), std::tie(m, dd, y)) << n;
        // c_encoding counts from Sunday as 0, and the store's weekday must use the same numbers.
        ASSERT_EQ(store::weekday(n), static_cast<int>(weekday{d}.c_encoding()));
        ASSERT_EQ(store::days_in_month(m, y), static_cast<int>(static_cast<unsigned>(
                                                  year_month_day_last{ymd.year(), month_day_last{ymd.month()}}.day())));
    }
}

TEST(calendar, the_edges) {
    EXPECT_EQ(store::date_to_day_number(2, 29, 0), -1);  // 1900 is a common year
    EXPECT_EQ(store::days_in_month(2, 0), 28);
    EXPECT_EQ(store::date_to_day_number(2, 29, 100), store::date_to_day_number(3, 1, 100) - 1);  // 2000 is leap
    EXPECT_EQ(store::date_to_day_number(1, 1, 0), 693961);
    EXPECT_EQ(store::date_to_day_number(1, 1, 80), 723180);
    EXPECT_EQ(store::date_to_day_number(12, 31, 99), 730484);
    EXPECT_EQ(store::weekday(693961), 1);  // a Monday
    EXPECT_EQ(store::weekday(723180), 2);  // a Tuesday
    int m = 7, d = 7, y = 7;
    // One below the first day is refused, and the caller's variables must keep what they held.
    EXPECT_EQ(store::day_number_to_date(693960, m, d, y), -1);
    EXPECT_EQ(std::tie(m, d, y), std::make_tuple(7, 7, 7));  // untouched
    // The upper end is not alike in both directions: the number after 12/31/2099 still converts to
    // 1/1/2100, but that date gets no number in return.
    int32_t after = store::date_to_day_number(12, 31, 199) + 1;
    ASSERT_EQ(store::day_number_to_date(after, m, d, y), 0);
    EXPECT_EQ(std::tie(m, d, y), std::make_tuple(1, 1, 200));
    EXPECT_EQ(store::date_to_day_number(m, d, y), -1);  // 2100 is past the years the planner keeps
    // The ordinal tells which one of its weekday in the month a day is: (29 - 1) / 7 + 1 = 5 and
    // (8 - 1) / 7 + 1 = 2.
    for (int day : {29, 30, 31}) EXPECT_EQ(store::weekday_ordinal(3, day, 126), 5);
    EXPECT_EQ(store::weekday_ordinal(12, 8, 126), 2);
    EXPECT_EQ(store::date_to_day_number(13, 1, 88), -1);
    EXPECT_EQ(store::date_to_day_number(4, 31, 88), -1);
}

TEST(calendar, two_digit_years_are_shown_and_typed_in_one_window) {
    struct row {
        int typed, year;
    };
    // 70 to 99 stay as they are and 0 to 69 gain 100, so 69 becomes 169, which is 2069. The way
    // back drops the century again.
    const row rows[] = {{70, 70}, {99, 99}, {0, 100}, {26, 126}, {69, 169}};
    for (const row& r : rows) {
        EXPECT_EQ(store::year_from_two_digits(r.typed), r.year);
        EXPECT_EQ(store::two_digit_year(r.year), r.typed);
    }
    // The weekday is padded to ten columns and the day of the month to two, so the dates line up
    // whatever their length.
    EXPECT_EQ(store::day_header(12, 22, 126), "Tuesday   Dec 22, 2026");
    EXPECT_EQ(store::day_header(3, 5, 88), "Saturday  Mar  5, 1988");
    EXPECT_EQ(store::numeric_date(12, 22, 126), "12/22/26");
    EXPECT_EQ(store::numeric_date(1, 5, 100), "01/05/00");
}

TEST(calendar, check_date_takes_1970_to_2069_and_says_msg7_otherwise) {
    struct row {
        int m, d, typed;
        bool ok;
    };
    // clang-format off
    const row rows[] = {{2, 29, 88, true},  {2, 29, 89, false}, {13, 1, 88, false}, {1, 1, 70, true},
                        {12, 31, 69, true} /* 2069 */,      {2, 29, 0, true} /* 2000 */, {0, 5, 88, false},
                        {2, 29, 1, false},  {12, 22, 26, true}, {6, 31, 30, false}};
    // clang-format on
    for (const row& r : rows) {
        // A machine for each row, so that the script and screen of one date cannot affect the
        // next.
        pc::headless h;
        screen::display d(h.machine());
        std::string seen;
        // Runs only when a box waits for a key. For an accepted date no box comes and seen stays
        // empty, which is checked below.
        h.on_wait([&](pc::headless& t, const pc::wait_info&) {
            seen = t.text(3, 1, 10);
            t.key("Enter");
        });
        // Starts with a value that neither outcome gives, so a run that did not reach the check
        // would be noticed.
        int result = 1;
        h.run([&](pc::machine&) {
            // check_date only returns the notice. Showing it is left to the caller, here on the
            // next line.
            std::optional<store::notice> n = store::check_date(r.m, r.d, store::year_from_two_digits(r.typed));
            if (n) test::shown_on(d, KLHELP_IDX, 0x70)(*n);
            result = n ? -1 : 0;
        });
        EXPECT_EQ(result, r.ok ? 0 : -1) << r.m << "/" << r.d << "/" << r.typed;
        EXPECT_EQ(seen, r.ok ? "" : "┌─[Date]──");
    }
    EXPECT_FALSE(store::valid_typed_date(1, 1, 69));  // 1969 cannot be typed
    // 170 is 2070, one year past the window.
    EXPECT_FALSE(store::valid_typed_date(1, 1, 170));
}

TEST(calendar, holidays_are_found_in_table_order) {
    store::settings_file s = store::default_settings(0x07);
    int32_t xmas = store::date_to_day_number(12, 25, 126);
    // The later entry is filled first, so the order of filling cannot be what decides the result.
    s.holidays[19] = {xmas, xmas + 1, {'C', 'h', 'r', 'i', 's', 't', 'm', 'a', 's', ' '}, {}};
    s.holidays[5] = {xmas - 3, xmas, {'V', 'a', 'c', 'a', 't', 'i', 'o', 'n', ' ', ' '}, {}};
    // Christmas lies in both ranges, as the last day of entry 5 and the first of entry 19. The
    // lower index wins, and both ends of a range belong to it.
    EXPECT_EQ(store::find_holiday(s, xmas), &s.holidays[5]);
    EXPECT_EQ(store::find_holiday(s, xmas + 1), &s.holidays[19]);
    EXPECT_EQ(store::find_holiday(s, xmas + 2), nullptr);
    EXPECT_EQ(store::find_holiday(s, 723180), nullptr);  // empty entries match no real day
}

}  // namespace
