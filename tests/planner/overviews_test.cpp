// The monthly calendar and the week at a glance.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "pc/headless.h"
#include "planner/planner.h"
#include "resident/startup.h"
#include "screen/help.h"
#include "store/calendar.h"
#include "support/planner_fixture.h"

namespace {

// Runs the month calendar and the week view on the headless machine and checks what they draw,
// which keys move the view date and what ends up stored. A test sets its start day with view(),
// queues keys or a hook that reads the screen, and only then calls on_machine(), which holds the
// store open around the work. The screen is read inside the hook, while the view is still up, and
// the captured text and colours are compared after the run. Years count from 1900, so 126 is 2026;
// only the machine clock takes a full year.
struct fixture : test::planner_fixture {
    using planner_fixture::planner_fixture;
    // Sets the date in both its forms, the three fields and the day number, so that they agree
    // before a view starts.
    void view(int m, int d, int y) {
        k.view_month = m, k.view_day = d, k.view_year = y;
        k.view_day_number = store::date_to_day_number(m, d, y);
    }
    // Runs one overview on the current script; returns what `work` returned.
    template <typename F>
    void on_machine(F work) {
        h.run([&](pc::machine&) {
            p->store.open_store();
            work();
            p->store.close_store();
        });
    }
    // Ends the script: the test looks at the screen, then Escape.
    void look_then_escape(std::function<void(pc::headless&)> look) {
        // The hook holds its own copy of look, because it runs after this method has returned. It
        // may run at more than one wait, so look must bear being repeated.
        h.on_wait([look](pc::headless& t, const pc::wait_info&) {
            look(t);
            t.key("Esc");
        });
    }
};

// Takes weekdays and month lengths from std::chrono, so the expected weeks do not depend on the
// store's own date arithmetic.
TEST(calendar, every_month_from_1970_to_2069_against_the_gregorian_calendar) {
    using namespace std::chrono;
    fixture f;
    for (int y = 1970; y <= 2069; ++y)
        for (unsigned m = 1; m <= 12; ++m) {
            year_month first{year{y}, month{m}};
            // c_encoding() is 0 for Sunday to 6 for Saturday, which is also the number of empty
            // cells before the 1st.
            int lead = static_cast<int>(weekday{sys_days{first / 1}}.c_encoding());
            int days = static_cast<int>(static_cast<unsigned>((first / last).day()));
            // The weeks as the test lays them out: each day under its weekday, Sunday first.
            std::vector<std::string> want(6, std::string(20, ' '));
            for (int d = 1; d <= days; ++d) {
                // Cells count from 0 across the weeks. For August 2026 lead is 6, so the 15th is
                // cell 20: week row 2, weekday 6, text offset 18.
                int cell = lead + d - 1;
                // Padded to two characters, so that replacing two leaves each row 20 wide: seven
                // numbers and six gaps.
                std::string num = (d < 10 ? " " : "") + std::to_string(d);
                want[static_cast<size_t>(cell / 7)].replace(static_cast<size_t>(3 * (cell % 7)), 2, num);
            }
            // Rounds up to whole weeks: August 2026 gives (6 + 31 + 6) / 7 = 6, February 2026
            // gives (0 + 28 + 6) / 7 = 4.
            int rows = (lead + days + 6) / 7;
            want.resize(static_cast<size_t>(rows));
            std::vector<std::string> got;
            f.view(static_cast<int>(m), 1, y - 1900);
            f.look_then_escape([&](pc::headless& t) {
                // Starts afresh at each wait, or a second one would append six more rows.
                got.clear();
                for (int r = 0; r < 6; ++r) got.push_back(t.text(7 + r, 3, 20));
            });
            f.on_machine([&] { planner::run_calendar(*f.p); });
            // Weeks the month does not reach must be blank, with nothing left from a longer month.
            // This comes before the resize that drops those rows.
            for (int r = rows; r < 6; ++r)
                ASSERT_EQ(got[static_cast<size_t>(r)], std::string(20, ' ')) << y << "-" << m;
            got.resize(static_cast<size_t>(rows));
            ASSERT_EQ(got, want) << y << "-" << m;
        }
}

TEST(calendar, a_golden_month_of_31_days_starting_on_saturday) {
    fixture f;
    f.view(8, 15, 126);
    std::string diff;
    uint8_t high = 0, plain = 0;
    f.look_then_escape([&](pc::headless& t) {
        // clang-format off
        diff = t.compare_text(4, 2, {
            "┌────────────────────┐",
            "│     Aug 2026       │",
            "│ S  M  T  W  T  F  S│",
            "│                   1│",
            "│ 2  3  4  5  6  7  8│",
            "│ 9 10 11 12 13 14 15│",
            "│16 17 18 19 20 21 22│",
            "│23 24 25 26 27 28 29│",
            "│30 31               │",
            "└────────────────────┘",
        });
        // clang-format on
        high = t.attr(9, 21);  // the 15th
        // The 14th, one day to the left: the days start at column 3 and are 3 apart, so 3 + 3 * 5
        // = 18.
        plain = t.attr(9, 18);
    });
    f.on_machine([&] { planner::run_calendar(*f.p); });
    EXPECT_EQ(diff, "");
    uint8_t colour = f.k.settings.block.colour(store::colour_role::calendar);
    EXPECT_EQ(plain, colour);
    EXPECT_EQ(high, screen::swap_nibbles(colour));
}

// A month step keeps the day where it can and otherwise takes the new month's last: January 31
// becomes February 28 in 2026 and 29 in 2024. A day or week move that would leave the month does
// nothing. Home goes to the fixture's clock date, 12/22/2026.
TEST(calendar, keys_move_within_the_month_and_step_months) {
    struct row {
        int m, d, y;
        std::vector<std::string_view> keys;
        // 0 when Enter accepts the day; Escape gives 27, its character code, and is checked after
        // the table.
        int result;
        int month, day, year;  // the view date afterwards
    };
    // clang-format off
    const row rows[] = {
        {1, 31, 126, {"Ctrl+PgDn", "Enter"}, 0, 2, 28, 126},
        {1, 31, 124, {"Ctrl+PgDn", "Enter"}, 0, 2, 29, 124},
        {5, 31, 126, {"Ctrl+PgUp", "Enter"}, 0, 4, 30, 126},
        {12, 5, 126, {"Ctrl+PgDn", "Enter"}, 0, 1, 5, 127},
        {12, 5, 126, {"Up", "Enter"}, 0, 12, 5, 126},       // no week before the 5th
        {11, 27, 126, {"Down", "Enter"}, 0, 11, 27, 126},   // no week after the 27th of a 30-day month
        {11, 30, 126, {"Right", "PgDn", "Enter"}, 0, 11, 30, 126},
        {11, 10, 126, {"Up", "Left", "PgUp", "Enter"}, 0, 11, 1, 126},
        {11, 10, 126, {"Down", "Right", "Enter"}, 0, 11, 18, 126},
        {3, 3, 126, {"Home", "Enter"}, 0, 12, 22, 126},
        {12, 10, 199, {"Ctrl+PgDn", "Enter"}, 0, 12, 10, 199},  // no month after December 2099
    };
    // clang-format on
    for (const row& r : rows) {
        // A new fixture for each row, so that no keys, bells or view date carry over.
        fixture f;
        f.view(r.m, r.d, r.y);
        for (std::string_view k : r.keys) f.h.key(k);
        int result = -1;
        f.on_machine([&] { result = planner::run_calendar(*f.p); });
        EXPECT_EQ(result, r.result);
        int m, d, y;
        store::day_number_to_date(f.k.view_day_number, m, d, y);
        EXPECT_EQ(std::make_tuple(m, d, y), std::make_tuple(r.month, r.day, r.year)) << r.m << "/" << r.d << "/" << r.y;
        // A refused move is silent too, such as Up on the 5th.
        EXPECT_EQ(f.h.bells(), 0);
    }
    fixture f;  // Escape leaves the view day as it was; a small h beeps
    f.view(11, 10, 126);
    // Right moves to the 11th first, so Escape has a change to discard.
    f.h.key("Right").type("h").key("Esc");
    int result = -1;
    f.on_machine([&] { result = planner::run_calendar(*f.p); });
    EXPECT_EQ(result, 27);
    EXPECT_EQ(f.k.view_day_number, store::date_to_day_number(11, 10, 126));
    EXPECT_EQ(f.h.bells(), 1);
}

TEST(week_view, a_golden_week_with_appointments_and_a_vacation_day) {
    // The holiday's first and last day are the same number, which makes it one day long.
    fixture f([](store::settings_file& s) {
        int32_t n = store::date_to_day_number(12, 24, 126);
        s.holidays[0] = {n, n, {'V', 'a', 'c', 'a', 't', 'i', 'o', 'n', ' ', ' '}, {}};
    });
    // This first run only fills the store; the week view opens it again in its own run.
    f.on_machine([&] {
        store::appt_record* r = f.p->store.get_record(12, 22, 126, 9, 2, 0);
        // Length counts quarter hours, as quarter does within the hour: 9:30, for 2 * 15 minutes.
        r->hour = 9, r->quarter = 2, r->length = 2;
        r = f.p->store.get_record(12, 23, 126, 22, 1, 0);  // 10:15p for 2 hours: cut at column 76
        r->hour = 22, r->quarter = 1, r->length = 8;
        r = f.p->store.get_record(12, 24, 126, 10, 0, 0);
        r->hour = 10, r->quarter = 0, r->length = 1;
    });
    f.view(12, 22, 126);
    std::string diff;
    std::vector<uint8_t> tuesday, wednesday, vacation;
    uint8_t selected_attr = 0;
    f.look_then_escape([&](pc::headless& t) {
        // clang-format off
        diff = t.compare_text(12, 0, {
            "┌─────────────────────────────────────────────────────────────────────────────┐",
            "│                               Week At-A-Glance                              │",
            "│                am              pm                                           │",
            "│                8...9...10..11..12..1...2...3...4...5...6...7...8...9...10.. │",
            "│12/21 Monday    ............................................................ │",
            "│12/22 Tuesday   ......▼..................................................... │",
            "│12/23 Wednesday .........................................................▼.. │",
            "│12/24 Thursday  ........▼................................................... │",
            "│12/25 Friday    ............................................................ │",
            "│12/26 Saturday  ............................................................ │",
            "│12/27 Sunday    ............................................................ │",
            "│                Cntl+PGUP = Last Week, Cntl+PGDWN = Next Week, ESC = Exit    │",
            "└─────────────────────────────────────────────────────────────────────────────┘",
        });
        // clang-format on
        selected_attr = t.attr(17, 1);
        // The map is columns 17 to 76, a column for each quarter hour from 8:00 am; 16 and 77 are
        // the blanks on either side. Monday is on row 16, so Tuesday to Thursday are 17 to 19.
        for (int c = 16; c <= 77; ++c) {
            tuesday.push_back(t.attr(17, c));
            wednesday.push_back(t.attr(18, c));
            vacation.push_back(t.attr(19, c));
        }
    });
    f.on_machine([&] { planner::run_week_view(*f.p); });
    EXPECT_EQ(diff, "");
    uint8_t a = f.k.settings.block.colour(13), b = f.k.settings.block.colour(14);
    // The vectors begin at screen column 16.
    auto at = [](const std::vector<uint8_t>& v, int col) { return v[static_cast<size_t>(col - 16)]; };
    EXPECT_EQ(at(tuesday, 22), a);
    // 9:30 is six quarters after 8:00, so the bar starts at 17 + 6 = 23. Two quarters colour three
    // cells, the end included.
    for (int c : {23, 24, 25}) EXPECT_EQ(at(tuesday, c), b) << c;  // 9:30 for half an hour
    EXPECT_EQ(at(tuesday, 26), a);
    EXPECT_EQ(at(wednesday, 73), a);
    // 10:15p is 57 quarters after 8:00, so the bar starts at 17 + 57 = 74; eight more would pass
    // the map's last column.
    for (int c = 74; c <= 76; ++c) EXPECT_EQ(at(wednesday, c), b) << c;  // 10:15p for two hours, cut at column 76
    EXPECT_EQ(at(wednesday, 77), a);
    EXPECT_EQ(at(vacation, 30), screen::swap_nibbles(a));  // the vacation day's bar in reverse
    EXPECT_EQ(at(vacation, 25), b);                        // its appointment still in B
    EXPECT_EQ(selected_attr, screen::swap_nibbles(a));     // Tuesday is selected
}

// Weeks run from Monday to Sunday, and Up and Down wrap inside them. Ctrl+PgDn moves seven days
// and PgDn one: 12/23 goes to 12/30, then 12/31.
TEST(week_view, keys_select_days_and_step_weeks) {
    struct row {
        int m, d, y;
        std::vector<std::string_view> keys;
        int month, day, year;  // the view date afterwards
    };
    // clang-format off
    const row rows[] = {
        {12, 27, 126, {"Enter"}, 12, 27, 126},              // a Sunday: its own week, its row
        {12, 21, 126, {"Up", "Enter"}, 12, 27, 126},        // Up on Monday: Sunday of the same week
        {12, 27, 126, {"Down", "Enter"}, 12, 21, 126},
        {12, 23, 126, {"Ctrl+PgUp", "Enter"}, 12, 16, 126}, // the week before, the same weekday
        {12, 23, 126, {"Ctrl+PgDn", "PgDn", "Enter"}, 12, 31, 126},
        {1, 2, 126, {"Home", "Enter"}, 12, 22, 126},
        {12, 23, 126, {"Down", "Esc"}, 12, 23, 126},        // Escape changes nothing
        {12, 31, 199, {"Ctrl+PgDn", "Enter"}, 12, 31, 199}, // no week after 2099's last
        {12, 31, 199, {"Down", "Enter"}, 12, 28, 199},      // nor days: Thursday's next row is Monday's
        {12, 28, 199, {"Up", "Enter"}, 12, 31, 199},
        {1, 3, 0, {"Ctrl+PgUp", "Enter"}, 1, 3, 0},         // no week before 1900's first
    };
    // clang-format on
    for (const row& r : rows) {
        fixture f;
        f.view(r.m, r.d, r.y);
        for (std::string_view k : r.keys) f.h.key(k);
        f.on_machine([&] { planner::run_week_view(*f.p); });
        int m, d, y;
        store::day_number_to_date(f.k.view_day_number, m, d, y);
        EXPECT_EQ(std::make_tuple(m, d, y), std::make_tuple(r.month, r.day, r.year))
            << r.m << "/" << r.d << " " << r.keys.size();
        // The three fields must agree with the day number however the view was left, Escape
        // included.
        EXPECT_EQ(std::make_tuple(f.k.view_month, f.k.view_day, f.k.view_year), std::make_tuple(m, d, y));
    }
}

// However the user pages at the end of 2099, what is stored is dated within it.
TEST(week_view, appointments_made_from_the_last_week_stay_inside_2099) {
    // Each path starts on Thursday 12/31/2099 and pushes at the end of the calendar from the day
    // view, the week view (F2) or the month calendar (F4). The fourth wraps to Monday the 28th,
    // goes down to the 29th and back up to the 28th.
    const std::vector<std::vector<std::string_view>> paths = {
        {"PgDn", "PgDn"},
        {"Ctrl+PgDn"},
        {"F2", "Ctrl+PgDn", "Enter"},
        {"F2", "Down", "Down", "Up", "Enter"},
        {"F4", "Ctrl+PgDn", "Right", "Enter"},
    };
    for (const auto& keys : paths) {
        fixture f;
        f.h.set_clock(2099, 12, 31, 9, 0, 0);
        for (std::string_view k : keys) f.h.key(k);
        // The same appointment is entered wherever the path ended.
        f.h.key("Enter").type("Late").keys({"Enter", "Enter", "Enter", "Enter", "Enter"}).key("y");
        f.h.on_wait([](pc::headless& t, const pc::wait_info&) { t.key("Esc"); });
        // Called without on_machine(), since the planner opens and closes the store itself.
        f.h.run([&](pc::machine&) { planner::activate_planner(*f.p); });
        f.on_machine([&] {
            int dated = 0;
            for (int i = 0; i < store::entry_count; ++i) {
                const store::day_entry& e = f.p->store.entry(i);
                // Entries without a real month hold no day and are passed over.
                if (e.month < 1 || e.month > 12) continue;
                ++dated;
                EXPECT_EQ(store::date_to_day_number(e.month, e.day, e.year) == store::no_date, false)
                    << e.month << "/" << e.day << "/" << e.year << " after " << keys.size() << " keys";
            }
            // Exactly one, so the loop cannot pass merely because nothing was stored.
            EXPECT_EQ(dated, 1);
        });
        EXPECT_TRUE(store::check_database((f.dir / "kalend.idx").string()).empty());
    }
}

}  // namespace
