// The machine's time: what a time source reports, DOS's date and time, and the arithmetic between
// civil dates, days and BIOS ticks.
#pragma once

#include <cstdint>

namespace pc {

// What a time source reports: a civil date and the tick of that day (0 .. ticks_per_day - 1).
struct clock_reading {
    int year = 1900;  // four digits
    int month = 1;
    int day = 1;
    uint32_t tick = 0;
};

struct dos_date {
    int year, month, day;  // four-digit year
    int weekday;           // 0 = Sunday
};
struct dos_time {
    int hour, minute, second, hundredths;
};

// Days from 1 January 1970 of a proleptic Gregorian date, and back.  The machine's own clock arithmetic.
int64_t days_from_civil(int year, int month, int day);
clock_reading civil_from_days(int64_t days, uint32_t tick = 0);
// The reading as ticks since 1 January 1970: the machine's now_tick(), which other programs can reckon
// from the same clock.
int64_t absolute_tick(const clock_reading& r);
// The first BIOS tick at or after a time of day (18.2065 ticks a second), so the time read back from
// it is that time.
uint32_t ticks_from_time(int hour, int minute, int second, int milliseconds = 0);

}  // namespace pc
