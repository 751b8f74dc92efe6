// The record rules every program keeps alike: start, alarm due time, travel.
#include <gtest/gtest.h>

#include "store/record_rules.h"

namespace {

store::appt_record record(bool reminder, int hour, int quarter, int travel, int marks = store::mark_alarm,
                          int alarm_hour = 0, int alarm_minute = 0) {
    store::appt_record r;
    // For an appointment the quarter counts quarter hours, so 9 and 2 mean 9:30; for a reminder
    // the same field holds the minute, so 14 and 7 mean 14:07.
    r.hour = static_cast<uint8_t>(hour), r.quarter = static_cast<uint8_t>(quarter), r.length = 1;
    r.travel = static_cast<uint8_t>(travel);
    r.marks = static_cast<uint8_t>(marks | (reminder ? store::mark_reminder : 0));
    r.alarm_hour = static_cast<uint8_t>(alarm_hour), r.alarm_minute = static_cast<uint8_t>(alarm_minute);
    return r;
}

TEST(record_rules, start_due_and_lead_of_each_kind_of_record) {
    // With both marks set the due time is taken from the alarm fields instead of start less
    // travel: 11 and 5 give 0x0B05, minute 665.
    constexpr int kept = store::mark_alarm | store::mark_realarm;
    struct row {
        const char* what;
        store::appt_record r;
        // At most one hour is borrowed. 10:00 less 90 gives 9 x 256 + 60 - 90 - 60 + 60 = 0x08E2,
        // which is past 8:59 (0x083B), so the first reading to reach it is 9:00, minute 540, and
        // the lead is 60.
        int start, due_word, due, lead;  // minutes of the day; due_word as hour x 256 + minute
    };
    // clang-format off
    const row rows[] = {
        {"9:30, travel 15",               record(false, 9, 2, 15),  570, 0x090F, 555, 15},
        {"9:30, travel 45: hour borrowed", record(false, 9, 2, 45),  570, 0x082D, 525, 45},
        {"9:00, no travel",               record(false, 9, 0, 0),   540, 0x0900, 540, 0},
        {"10:00, travel 59",              record(false, 10, 0, 59), 600, 0x0901, 541, 59},
        {"10:00, travel 90: one hour borrowed, rings at 9:00", record(false, 10, 0, 90), 600, 0x08E2, 540, 60},
        {"10:00, travel 255",             record(false, 10, 0, 255), 600, 0x083D, 540, 60},
        {"0:15, travel 30: before midnight, rings at 0:00", record(false, 0, 1, 30), 15, 0xFF2D, 0, 15},
        {"24:00, travel 10",              record(false, 24, 0, 10), 1440, 0x1732, 1430, 10},
        {"reminder 14:07, travel ignored", record(true, 14, 7, 40), 847, 0x0E07, 847, 0},
        {"kept at 11:05",                 record(false, 9, 2, 15, kept, 11, 5), 570, 0x0B05, 665, 15},
        {"kept past midnight",            record(false, 23, 3, 0, kept, 24, 10), 1425, 0x180A, 1450, 0},
    };
    // clang-format on
    for (const row& r : rows) {
        EXPECT_EQ(store::start_minute(r.r), r.start) << r.what;
        EXPECT_EQ(store::start_minute_of_hour(r.r), r.start % 60) << r.what;
        EXPECT_EQ(store::alarm_due(r.r), r.due_word) << r.what;
        EXPECT_EQ(store::due_minute(r.r), r.due) << r.what;
        // A kept alarm does not change the lead: the 11:05 row still gives its travel, 15.
        EXPECT_EQ(store::alarm_lead(r.r), r.lead) << r.what;
    }
}

// due_minute is the first reading of the monitor's clock (hour x 256 + minute, compared signed) at
// which it rings, for every start and travel a file can hold.
TEST(record_rules, the_due_minute_is_when_the_monitor_rings) {
    // 25 hours x 4 quarters x 256 travels make 25600 records.
    for (int hour = 0; hour <= 24; ++hour)
        for (int quarter = 0; quarter < 4; ++quarter)
            for (int travel = 0; travel < 256; ++travel) {
                store::appt_record r = record(false, hour, quarter, travel);
                // Signed, 0xFF2D is -211 and is met at the first reading, 0:00. Unsigned it would
                // be 65325, above 24:59 (0x183B), and would never ring.
                auto due = static_cast<int16_t>(store::alarm_due(r));
                // No due minute is -1, so a record that never rings fails the comparison.
                int rings = -1;
                for (int minute = 0; minute < 25 * 60 && rings < 0; ++minute)
                    if (due <= static_cast<int16_t>((minute / 60) * 256 + minute % 60)) rings = minute;
                ASSERT_EQ(store::due_minute(r), rings) << hour << ":" << quarter * 15 << " travel " << travel;
            }
}

// Up to 59 one borrowed hour is enough: from a full hour, 60 - 59 still leaves minute 1.
TEST(record_rules, travel_is_held_to_0_to_59) {
    EXPECT_EQ(store::clamp_travel(-5), 0);
    EXPECT_EQ(store::clamp_travel(0), 0);
    EXPECT_EQ(store::clamp_travel(59), 59);
    EXPECT_EQ(store::clamp_travel(60), 59);
    EXPECT_EQ(store::clamp_travel(100000), 59);
}

}  // namespace
