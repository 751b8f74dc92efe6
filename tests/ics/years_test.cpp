// Years of appointments: a record made in the planner on each of 800 days, today moving with them,
// is found again in the planner's day view and week view and in klics, wherever it is kept.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "ics_fixture.h"
#include "planner/planner.h"
#include "resident/startup.h"
#include "store/calendar.h"
#include "store/year_files.h"
#include "support/planner_fixture.h"

namespace {

const std::string klics = KLICS;

std::string day_text(int i) { return "Day " + std::to_string(i); }

TEST(years, a_record_on_each_of_800_days_is_found_again_in_the_day_view_and_in_klics_list) {
    test::planner_fixture f;
    const int32_t first = store::date_to_day_number(1, 1, 125);  // 1 January 2025
    constexpr int days = 800;
    int moves = 0;
    for (int i = 0; i < days; ++i) {
        int month, day, year;
        store::day_number_to_date(first + i, month, day, year);
        f.h.set_clock(1900 + year, month, day, 9, 5, 0);
        resident::take_today(f.k);
        // Enter on 8:00, the message, Enter through the form, Y; a box that says dates moved is answered.
        int stage = 0;
        f.h.key("Enter");
        f.h.on_wait([&](pc::headless& t, const pc::wait_info&) {
            std::string title = t.text(3, 1, 3) == "┌─[" ? t.text(3, 4, 16) : "";
            if (title == "Past Dates Moved") {
                ++moves;
                t.key("Enter");
            } else if (stage == 0) {
                t.type(day_text(i)).keys({"Enter", "Enter", "Enter", "Enter", "Enter"});
                stage = 1;
            } else if (stage == 1 && title.starts_with("Entry Complete?")) {
                t.key("y");
                stage = 2;
            } else if (stage == 2) {
                t.key("Esc");
                stage = 3;
            } else {
                t.stop();
            }
        });
        f.h.run([&](pc::machine&) { planner::activate_planner(*f.p); });
        if (stage != 3) {
            std::string screen;
            for (int r = 0; r < 25; ++r) screen += f.h.row_text(r) + "\n";
            FAIL() << "day " << i << ":\n" << screen;
        }
    }
    EXPECT_EQ(moves, (days - store::entry_count + 29) / 30);  // 30 dates each time, from the 366th day on

    // On the last day the planner pages back through all of them.
    std::vector<std::string> seen;
    for (int i = days - 1; i >= 0; --i) {
        f.h.then([&seen](pc::headless& t) { seen.push_back(t.text(4, 7, 15)); });
        f.h.key("PgUp");
    }
    std::string week_row;  // the week of 1 January 2025, long archived: Wednesday's bar
    uint8_t bar = 0, dots = 0;
    f.h.key("F2").then(
        [&](pc::headless& t) { week_row = t.text(18, 17, 4), bar = t.attr(18, 18), dots = t.attr(18, 20); });
    f.h.key("Esc");
    f.h.on_wait([](pc::headless& t, const pc::wait_info&) { t.key("Esc"); });
    f.h.run([&](pc::machine&) { planner::activate_planner(*f.p); });
    ASSERT_EQ(seen.size(), static_cast<size_t>(days));
    int missing = 0;
    for (int i = 0; i < days; ++i) {
        std::string expected = day_text(i);
        expected.resize(15, ' ');
        if (seen[static_cast<size_t>(days - 1 - i)] != expected && ++missing < 5)
            ADD_FAILURE() << "day " << i << " shows \"" << seen[static_cast<size_t>(days - 1 - i)] << "\"";
    }
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(week_row, "▼...");  // the appointment's start, and its run in the appointment colour
    EXPECT_NE(bar, dots);

    // Every file sound, each date in one of them, and klics lists every day.
    std::string path = (f.dir / "kalend.idx").string();
    EXPECT_EQ(store::check_database(path), std::vector<std::string>{});
    EXPECT_EQ(store::check_year_files(path), std::vector<std::string>{});
    EXPECT_EQ(store::years_beside(path), (std::vector<int>{125, 126}));
    ics_test::run_result checked = ics_test::run(std::string(IDXCHECK) + " " + path);
    EXPECT_EQ(checked.status, 0);
    EXPECT_EQ(checked.out, path + ": sound\n" + store::year_file_path(path, 125) + ": sound\n" +
                               store::year_file_path(path, 126) + ": sound\n");
    ics_test::run_result list = ics_test::run(klics + " -d " + f.dir.string() +
                                              " list --from 2025-01-01 --days 800 --format '{date} {message}'");
    EXPECT_EQ(list.status, 0) << list.out.substr(0, 200);
    std::istringstream lines(list.out);
    std::string line;
    int listed = 0;
    for (int i = 0; std::getline(lines, line); ++i, ++listed) {
        int month, day, year;
        store::day_number_to_date(first + i, month, day, year);
        char expected[64];
        std::snprintf(expected, sizeof expected, "%04d-%02d-%02d %s", 1900 + year, month, day, day_text(i).c_str());
        line.erase(line.find_last_not_of(' ') + 1);  // the message field's blanks
        if (line != expected && ++missing < 5) ADD_FAILURE() << "listed \"" << line << "\" for " << expected;
    }
    EXPECT_EQ(listed, days);
    EXPECT_EQ(missing, 0);
    ics_test::run_result exported =
        ics_test::run(klics + " -d " + f.dir.string() + " export --from 2025-01-01 | grep -c '^BEGIN:VEVENT'");
    EXPECT_EQ(exported.out, "800\n");
}

}  // namespace

// Year files put back from a backup beside a kalend.idx that holds the same dates: each date is read
// where the planner reads it (kalend.idx first, then its own year's file), so nothing is listed or
// exported twice.
TEST(years, a_date_kalend_idx_holds_is_read_once_whatever_year_files_lie_beside_it) {
    test::temp_dir dir{"years"};
    const std::string d = dir.path().string();
    ics_test::add_records(d, {{{6, 1, 126}, ics_test::record(9, 0, 4, 0, "", "Dentist")},
                              {{6, 2, 126}, ics_test::record(10, 0, 4, 0, "", "Gym")}});
    std::string main_file = d + "/kalend.idx";
    std::string copy = ics_test::read_file(main_file);
    for (int year : {125, 126}) {  // its own year's file, and one of another year
        FILE* f = std::fopen(store::year_file_path(main_file, year).c_str(), "wb");
        ASSERT_TRUE(f);
        std::fwrite(copy.data(), 1, copy.size(), f);
        std::fclose(f);
    }
    ics_test::run_result list =
        ics_test::run(klics + " -d " + d + " list --from 2026-06-01 --days 2 --format '{date} {message}'");
    EXPECT_EQ(list.out, "2026-06-01 Dentist\n2026-06-02 Gym\n");
    ics_test::run_result exported =
        ics_test::run(klics + " -d " + d + " export --from 2026-01-01 | grep -c '^BEGIN:VEVENT'");
    EXPECT_EQ(exported.out, "2\n");
    // The file of 2025 holding dates of 2026 is damaged to the planner, which leaves it out and says so:
    // so does klics.
    list = ics_test::run(klics + " -d " + d + " list --from 2025-06-01 --days 2");
    EXPECT_EQ(list.status, 0);
    EXPECT_EQ(list.out, "klics: " + store::year_file_path(main_file, 125) + ": damaged, left out\n");
    exported = ics_test::run("(" + klics + " -d " + d + " export >/dev/null)");
    EXPECT_EQ(exported.out, "klics: kalend-2025.idx is damaged; its dates are left out\n");
}
