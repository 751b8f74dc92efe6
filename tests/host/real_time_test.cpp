/*
 * Compares the host's clock with the C library's local time read just before it, and bounds the
 * wait for the next tick.
 */
#include <gtest/gtest.h>

#include <ctime>

#include "host/real_time.h"

namespace {

TEST(real_time, the_local_clock_gives_todays_date_and_a_tick_of_the_day) {
    std::time_t t = std::time(nullptr);
    std::tm lt{};
    localtime_r(&t, &lt);
    pc::clock_reading r = host::local_clock();
    if (lt.tm_hour == 23 && lt.tm_min == 59) GTEST_SKIP() << "too close to midnight";
    EXPECT_EQ(r.year, lt.tm_year + 1900);
    EXPECT_EQ(r.month, lt.tm_mon + 1);
    EXPECT_EQ(r.day, lt.tm_mday);
    uint32_t expected = pc::ticks_from_time(lt.tm_hour, lt.tm_min, lt.tm_sec);
    EXPECT_LE(r.tick + 20, expected + 40);  // within a second or two of the time read above
    // Written as a sum because expected is unsigned: just after midnight, expected - 40 would wrap
    // around.
    EXPECT_GE(r.tick + 40, expected);
    int64_t to_next = host::nanoseconds_to_next_tick();
    EXPECT_GT(to_next, 0);
    EXPECT_LE(to_next, 55'000'000 + 20'000);
}

}  // namespace
