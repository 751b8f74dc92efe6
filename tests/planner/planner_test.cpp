// The planner on the headless machine: its main screen cell for cell, the day view's keys, the
// screen it opens over, and its clock.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "pc/cp437.h"
#include "pc/file_io.h"
#include "pc/headless.h"
#include "planner/planner.h"
#include "resident/startup.h"
#include "store/calendar.h"
#include "support/faulty_files.h"
#include "support/files.h"
#include "support/planner_fixture.h"

namespace {

namespace fs = std::filesystem;

// The planner with an owner and a start hour of its own.
struct fixture : test::planner_fixture {
    explicit fixture(int start_hour = 8, std::function<void(store::settings_file&)> edit = nullptr)
        : planner_fixture([&](store::settings_file& s) {
              s.block.set(store::setting::start_hour, start_hour);
              s.block.set_owner(store::owner_field::name, "Jane Doe");
              s.block.complement_owner(store::owner_field::name);
              if (edit) edit(s);
          }) {}
    // Appointments and reminders put in the database before the planner opens.
    void add(int month, int day, int year, int hour, int quarter, int length, const char* message,
             bool reminder = false, bool alarm = true) {
        h.run([&](pc::machine&) {
            p->store.open_store();
            store::appt_record* r = p->store.get_record(month, day, year, hour, quarter, reminder);
            r->hour = static_cast<uint8_t>(hour), r->quarter = static_cast<uint8_t>(quarter),
            r->length = static_cast<uint8_t>(length);
            r->marks = static_cast<uint8_t>((reminder ? store::mark_reminder : 0) | (alarm ? store::mark_alarm : 0));
            std::strncpy(r->message.data(), message, 40);
            std::strncpy(r->place.data(), reminder ? "Call the bank" : "", 40);
            p->store.close_store();
        });
    }
    // Runs the planner: the test looks at each wait with nothing scripted; `look` returns false to leave.
    void run(std::function<bool(pc::headless&)> look) {
        h.on_wait([look](pc::headless& t, const pc::wait_info&) {
            if (!look(t)) t.key("Esc");
        });
        h.run([&](pc::machine&) { planner::activate_planner(*p); });
    }
};

// The screen as it was at a moment, to read after the planner has put the old one back.
struct snapshot {
    std::vector<uint16_t> cells;
    explicit snapshot(const pc::machine& m) {
        for (int i = 0; i < 2000; ++i) cells.push_back(m.cell(i / 80, i % 80));
    }
    snapshot() = default;
    std::string text(int row, int col, int width) const {
        std::string out;
        for (int c = col; c < col + width; ++c)
            pc::append_utf8(out, pc::cp437_glyph(static_cast<uint8_t>(cells[static_cast<size_t>(row * 80 + c)])));
        return out;
    }
    uint8_t attr(int row, int col) const {
        return static_cast<uint8_t>(cells[static_cast<size_t>(row * 80 + col)] >> 8);
    }
};

snapshot first_screen(fixture& f) {
    snapshot shot;
    f.run([&](pc::headless& t) {
        if (shot.cells.empty()) shot = snapshot(t.machine());
        return false;
    });
    return shot;
}

const std::vector<std::string> empty_day_at_8 = {
    "Jane Doe                                    Today-> Tuesday   12/22/26  9:05 am",
    "",
    "                                                                   Alarm On",
    "─[Tuesday   Dec 22, 2026]─────────────────────────┬────────────────────────────",
    " 8:00a ...............  │  1:00p ...............  │  6:00p ...............",
    " 8:15a ...............  │  1:15p ...............  │  6:15p ...............",
    " 8:30a ...............  │  1:30p ...............  │  6:30p ...............",
    " 8:45a ...............  │  1:45p ...............  │  6:45p ...............",
    " 9:00a ...............  │  2:00p ...............  │  7:00p ...............",
    " 9:15a ...............  │  2:15p ...............  │  7:15p ...............",
    " 9:30a ...............  │  2:30p ...............  │  7:30p ...............",
    " 9:45a ...............  │  2:45p ...............  │  7:45p ...............",
    "10:00a ...............  │  3:00p ...............  │  8:00p ...............",
    "10:15a ...............  │  3:15p ...............  │  8:15p ...............",
    "10:30a ...............  │  3:30p ...............  │  8:30p ...............",
    "10:45a ...............  │  3:45p ...............  │  8:45p ...............",
    "11:00a ...............  │  4:00p ...............  │  9:00p ...............",
    "11:15a ...............  │  4:15p ...............  │  9:15p ...............",
    "11:30a ...............  │  4:30p ...............  │  9:30p ...............",
    "11:45a ...............  │  4:45p ...............  │  9:45p ...............",
    "12:00p ...............  │  5:00p ...............  │ 10:00p ...............",
    "12:15p ...............  │  5:15p ...............  │ 10:15p ...............",
    "12:30p ...............  │  5:30p ...............  │ 10:30p ...............",
    "12:45p ...............  │  5:45p ...............  │ 10:45p ...............",
    " F1=Help ║ F2=Weekly Summary ║ F3=Alarm ║ F4=Calendar ║ F5=Appt/Remdr║ ESC=Exit ",
};

TEST(main_screen, an_empty_day_with_start_hour_8) {
    fixture f;
    snapshot s = first_screen(f);
    for (int r = 0; r < 25; ++r) {
        std::string want = r < static_cast<int>(empty_day_at_8.size()) ? empty_day_at_8[static_cast<size_t>(r)] : "";
        std::string got = s.text(r, 0, 80);
        while (!got.empty() && got.back() == ' ') got.pop_back();
        while (!want.empty() && want.back() == ' ') want.pop_back();
        EXPECT_EQ(got, want) << "row " << r;
    }
}

TEST(main_screen, start_hour_10_runs_to_hour_24_shown_as_midnight_12a) {
    fixture f(10);
    snapshot s = first_screen(f);
    EXPECT_EQ(s.text(4, 0, 25), "10:00a ...............  │");
    EXPECT_EQ(s.text(4, 52, 22), " 8:00p ...............");
    EXPECT_EQ(s.text(20, 52, 22), "12:00a ...............");  // hour 24, midnight at the day's end
    EXPECT_EQ(s.text(23, 52, 22), "12:45a ...............");
}

TEST(main_screen, brackets_touching_overlapping_continuing_and_cut) {
    fixture f;
    f.add(12, 22, 126, 9, 0, 4, "Dentist");              // 9:00 to 10:00
    f.add(12, 22, 126, 10, 0, 1, "Bank", false, false);  // touches the end: 0xB5 at 10:00
    f.add(12, 22, 126, 9, 2, 2, "Call");                 // overlaps 9:30 to 10:00: blinks
    f.add(12, 22, 126, 12, 3, 2, "Lunch");               // 12:45: runs on into 1:00p
    f.add(12, 22, 126, 22, 2, 4, "Late");                // 10:30p: cut at the end of the map
    snapshot s = first_screen(f);
    // Column 22 of the first column is the bracket; column 23 the alarm mark.
    EXPECT_EQ(s.text(8, 0, 25), " 9:00a Dentist        ┐♪│");
    EXPECT_EQ(s.text(9, 0, 25), " 9:15a ...............│ │");
    EXPECT_EQ(s.text(10, 0, 25), " 9:30a Call           ┤♪│");
    EXPECT_EQ(s.text(11, 0, 25), " 9:45a ...............│ │");
    EXPECT_EQ(s.text(12, 0, 25), "10:00a Bank           ╡ │");
    uint8_t r = screen::swap_nibbles(f.k.settings.block.colour(store::colour_role::appointment_length));
    EXPECT_EQ(s.attr(8, 22), r);
    EXPECT_EQ(s.attr(10, 22), r | 0x80);  // the overlap blinks
    EXPECT_EQ(s.attr(11, 22), r | 0x80);
    EXPECT_EQ(s.attr(12, 22), r);  // ends that touch do not
    EXPECT_EQ(s.text(23, 0, 25), "12:45p Lunch          ┐♪│");
    EXPECT_EQ(s.text(4, 26, 25), " 1:00p ...............│ │");  // on into the next column
    EXPECT_EQ(s.text(5, 26, 25), " 1:15p ...............┘ │");
    EXPECT_EQ(s.text(22, 52, 24), "10:30p Late           ┐♪");
    EXPECT_EQ(s.text(23, 52, 24), "10:45p ...............│ ");  // cut at the end
    EXPECT_EQ(f.p->appt_count, 5);
}

TEST(main_screen, reminders_holidays_and_the_secretary_label) {
    fixture f(8, [](store::settings_file& s) {
        int32_t n = store::date_to_day_number(12, 22, 126);
        s.holidays[4] = {n - 1, n + 1, {'W', 'i', 'n', 't', 'e', 'r', ' ', 'b', 'r', 'k'}, {}};
    });
    f.k.secretary_mode = 1;
    f.add(12, 22, 126, 0, 5, 1, "At five past midnight", true);
    f.add(12, 22, 126, 12, 30, 1, "Half past noon", true);
    f.add(12, 22, 126, 15, 7, 1, "Seven past three", true);
    f.add(12, 22, 126, 9, 0, 1, "An appointment");
    f.h.keys({"F5"});
    snapshot s = first_screen(f);
    EXPECT_EQ(s.text(2, 0, 25), " Winter brk    Secretary ");
    EXPECT_EQ(s.attr(2, 1), f.k.settings.block.colour(store::colour_role::time_map) | 0x80);
    EXPECT_EQ(s.text(1, 67, 12), "Appointments");
    // The texts are written over the template's dots.
    EXPECT_EQ(s.text(4, 0, 80),
              "12:05 a Call the bank...................... At five past midnight.............. ");  // as its form
    EXPECT_EQ(s.text(6, 0, 8), "12:30 p ");
    EXPECT_EQ(s.text(8, 0, 8), " 3:07 p ");
    EXPECT_EQ(s.text(10, 0, 20), "..:.. . ............");
    EXPECT_EQ(f.p->reminder_count, 3);
}

// The day view loop from a given date, after the keys: the header it shows then.
std::string header_after(int m, int d, int y, const std::vector<std::string_view>& keys) {
    fixture f;
    for (std::string_view k : keys) f.h.key(k);
    std::string header;
    f.h.on_wait([&](pc::headless& t, const pc::wait_info&) {
        header = t.text(3, 2, 22);
        t.key("Esc");
    });
    f.h.run([&](pc::machine&) {
        f.p->store.open_store();
        planner::draw_main_screen(*f.p);
        f.k.view_day_number = store::date_to_day_number(m, d, y);
        planner::day_view_loop(*f.p);
        f.p->store.close_store();
    });
    return header;
}

TEST(day_view, paging_by_day_and_month) {
    struct row {
        int m, d, y;
        std::vector<std::string_view> keys;
        const char* header;
    };
    // clang-format off
    const row rows[] = {
        {1, 31, 126, {"Ctrl+PgDn"}, "Saturday  Feb 28, 2026"},
        {3, 31, 124, {"Ctrl+PgUp"}, "Thursday  Feb 29, 2024"},
        {12, 15, 126, {"Ctrl+PgDn"}, "Friday    Jan 15, 2027"},
        {1, 15, 126, {"Ctrl+PgUp"}, "Monday    Dec 15, 2025"},
        {12, 31, 126, {"PgDn"}, "Friday    Jan  1, 2027"},
        {3, 1, 124, {"PgUp"}, "Thursday  Feb 29, 2024"},
        {1, 1, 0, {"PgUp"}, "Monday    Jan  1, 1900"},    // the first day there is
        {12, 31, 199, {"PgDn"}, "Thursday  Dec 31, 2099"},  // and the last
        {12, 10, 199, {"Ctrl+PgDn"}, "Thursday  Dec 10, 2099"},
        {6, 1, 88, {"PgDn", "PgDn", "Home"}, "Tuesday   Dec 22, 2026"},
    };
    // clang-format on
    for (const row& r : rows)
        EXPECT_EQ(header_after(r.m, r.d, r.y, r.keys), r.header) << r.m << "/" << r.d << "/" << r.y;
}

TEST(day_view, cursor_moves_wrap) {
    fixture f;
    struct row {
        std::vector<std::string_view> keys;
        int row, col;  // where the cursor bar is afterwards
    };
    // clang-format off
    const row rows[] = {
        {{}, 4, 7},
        {{"Up"}, 23, 59},                 // from the first slot to the last
        {{"Up", "Down"}, 4, 7},           // and back
        {{"Left"}, 4, 59},                // first column to the third
        {{"Right", "Right", "Right"}, 4, 7},
        {{"Down", "Down", "Down", "Down"}, 8, 7},
    };
    // clang-format on
    for (const row& r : rows) {
        fixture g;
        for (std::string_view k : r.keys) g.h.key(k);
        int bar_row = -1, bar_col = -1;
        uint8_t cursor = g.k.settings.block.colour(store::colour_role::appointment_cursor);
        g.run([&](pc::headless& t) {
            for (int rr = 4; rr < 24; ++rr)
                for (int c : {7, 33, 59})
                    if (t.attr(rr, c) == cursor && t.attr(rr, c + 14) == cursor) bar_row = rr, bar_col = c;
            return false;
        });
        EXPECT_EQ(std::make_pair(bar_row, bar_col), std::make_pair(r.row, r.col)) << r.keys.size();
    }
}

TEST(day_view, f3_switches_the_alarms_and_f5_the_view) {
    fixture f;
    std::vector<std::string> seen;
    f.h.key("F3").then([&](pc::headless& t) { seen.push_back(t.text(2, 67, 9)); });
    f.h.key("F3").then([&](pc::headless& t) { seen.push_back(t.text(2, 67, 9)); });
    f.h.key("F5").then([&](pc::headless& t) { seen.push_back(t.text(4, 0, 8)); });
    f.h.key("F5").then([&](pc::headless& t) { seen.push_back(t.text(4, 0, 8)); });
    f.run([](pc::headless&) { return false; });
    EXPECT_EQ(seen, (std::vector<std::string>{"Alarm Off", "Alarm On ", "..:.. . ", " 8:00a ."}));
    EXPECT_EQ(f.k.applied.alarm_switch, 1);
    // The switch stands in the directory for klics and the other copies: kalend.off while alarms are off.
    fixture g;
    bool off_seen = false;
    g.h.key("F3").then([&](pc::headless&) { off_seen = fs::exists(g.dir / "kalend.off"); });
    g.h.key("F3");
    g.run([](pc::headless&) { return false; });
    EXPECT_TRUE(off_seen);
    EXPECT_FALSE(fs::exists(g.dir / "kalend.off"));
}

TEST(day_view, keys_typed_while_it_draws_are_dropped_and_keys_typed_while_it_waits_are_taken) {
    fixture f;
    f.h.machine().store_key(0x2D78);  // an 'x' already waiting when the planner comes up: dropped
    f.h.key("F3");                    // typed while it waits: taken
    f.run([](pc::headless&) { return false; });
    EXPECT_EQ(f.h.bells(), 0);
    EXPECT_EQ(f.k.applied.alarm_switch, 0);
}

TEST(activation, the_screen_it_opens_over_comes_back_and_lies_in_screen_fle) {
    fixture f;
    for (int r = 0; r < 25; ++r)
        for (int c = 0; c < 80; ++c) f.h.machine().set_cell(r, c, static_cast<uint16_t>(0x1E00 | ('A' + (r + c) % 26)));
    f.h.machine().poke16(pc::bda::segment, pc::bda::cursor_position, 0x0C22);
    std::vector<uint16_t> before;
    for (int i = 0; i < 2000; ++i) before.push_back(f.h.machine().cell(i / 80, i % 80));
    std::string bytes;
    fs::perms mode{};
    f.run([&](pc::headless&) {  // while the planner is up the screen under it lies in screen.fle
        if (!bytes.empty()) return false;
        bytes = test::read_all(f.dir / "screen.fle");
        mode = fs::status(f.dir / "screen.fle").permissions();
        return false;
    });
    std::vector<uint16_t> after;
    for (int i = 0; i < 2000; ++i) after.push_back(f.h.machine().cell(i / 80, i % 80));
    EXPECT_EQ(after, before);
    EXPECT_EQ(f.h.machine().cursor_position(), 0x0C22);
    ASSERT_EQ(bytes.size(), 4000u);
    EXPECT_EQ(static_cast<uint8_t>(bytes[0]), 'A');
    EXPECT_EQ(static_cast<uint8_t>(bytes[1]), 0x1E);
    EXPECT_EQ(mode, fs::perms::owner_read | fs::perms::owner_write);  // the user's screen is private
    EXPECT_FALSE(fs::exists(f.dir / "screen.fle"));                   // and gone once it is back
}

TEST(activation, screen_fle_is_never_written_through_a_link_and_is_gone_once_the_planner_closes) {
    for (int resident : {0, 1}) {
        SCOPED_TRACE(resident ? "popped up" : "run once");
        fixture f;
        f.k.resident_mode = resident;
        const std::string precious = "a file of the user's that a planted link points at\n";
        std::ofstream(f.dir / "letter.txt") << precious;
        fs::create_symlink(f.dir / "letter.txt", f.dir / "screen.fle");
        bool was_plain = false;
        f.run([&](pc::headless&) {
            was_plain = fs::is_regular_file(fs::symlink_status(f.dir / "screen.fle"));
            return false;
        });
        EXPECT_TRUE(was_plain);
        EXPECT_EQ(test::read_all(f.dir / "letter.txt"), precious);
        EXPECT_FALSE(fs::exists(fs::symlink_status(f.dir / "screen.fle")));
    }
}

TEST(activation, run_once_a_refused_data_base_or_changes_that_cannot_be_saved_end_with_status_1) {
    {
        fixture f;  // another program holds the data base
        store::appointment_store holder((f.dir / "kalend.idx").string(), store::notice_sink{});
        f.h.run([&](pc::machine&) { ASSERT_EQ(holder.open_store(), 0); });
        std::string seen;
        f.h.on_wait([&](pc::headless& t, const pc::wait_info&) {
            seen = t.row_text(3);
            t.key("Enter");
        });
        pc::headless::run_result r = f.h.run([&](pc::machine&) { planner::activate_planner(*f.p); });
        EXPECT_NE(seen.find("[Data Base In Use]"), std::string::npos) << seen;
        EXPECT_EQ(r.exit_status, 1);
    }
    {
        fixture f;  // the disk fails under the changes made in the planner
        std::vector<std::string> seen;
        std::optional<test::faulty_files> disk;
        f.h.on_wait([&](pc::headless& t, const pc::wait_info&) {
            if (seen.empty()) {
                f.p->store.get_record(12, 22, 126, 9, 0, 0)->length = 1;
                disk.emplace(test::fault::fail_from_then_on, 1, EIO, test::calls::pwrite);
            }
            seen.push_back(t.row_text(4));
            t.key(seen.size() == 1 ? "Esc" : "n");  // leave, and leave without the change
        });
        pc::headless::run_result r = f.h.run([&](pc::machine&) { planner::activate_planner(*f.p); });
        disk.reset();
        ASSERT_EQ(seen.size(), 2u);  // the planner, then the question while its screen is still up
        EXPECT_NE(seen[1].find("The appointments of 12/22/2026"), std::string::npos) << seen[1];
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(f.h.standard_error(), "Kalend!: changes could not be written to kalend.idx\n");
        EXPECT_FALSE(fs::exists(f.dir / "screen.fle"));
    }
}

TEST(activation, a_screen_file_that_cannot_be_written_keeps_the_screen_in_memory_and_the_planner_comes_up) {
    for (bool resident : {false, true}) {
        SCOPED_TRACE(resident ? "a pop-up" : "run once");
        fixture f;
        f.k.resident_mode = resident;
        fs::create_directory(f.dir / "screen.fle");  // a directory where the file should be
        f.h.run([](pc::machine& m) {
            for (int c = 0; c < 80; ++c) m.set_cell(12, c, static_cast<uint16_t>(0x1700 | 'x'));
        });
        std::string header;
        f.h.on_wait([&](pc::headless& t, const pc::wait_info&) {
            header = t.text(3, 1, 25);
            t.key("Esc");
        });
        pc::headless::run_result r = f.h.run([&](pc::machine&) { planner::activate_planner(*f.p); });
        EXPECT_EQ(header, "[Tuesday   Dec 22, 2026]─");  // the day view, no message
        EXPECT_FALSE(r.exit_status);
        EXPECT_EQ(f.h.machine().cell(12, 40), 0x1700 | 'x');  // the screen under it came back
        EXPECT_TRUE(fs::is_directory(f.dir / "screen.fle"));
    }
}

TEST(activation, the_clock_line_follows_the_machine_clock) {
    struct row {
        int hour, minute;
        const char* shown;
    };
    const row rows[] = {
        {0, 7, " 0:07 am"}, {12, 0, "12:00 pm"}, {13, 30, " 1:30 pm"}, {23, 59, "11:59 pm"}, {11, 59, "11:59 am"}};
    for (const row& r : rows) {
        fixture f;
        f.h.set_clock(2026, 12, 22, r.hour, r.minute, 10);
        std::string clock;
        f.run([&](pc::headless& t) {
            clock = t.text(0, 71, 8);
            return false;
        });
        EXPECT_EQ(clock, r.shown);
    }
    fixture f;  // a new minute shows within a pass
    f.h.set_clock(2026, 12, 22, 9, 5, 58);
    std::vector<std::string> clocks;
    f.run([&](pc::headless& t) {
        clocks.push_back(t.text(0, 71, 8));
        if (clocks.size() == 1) t.advance(40);
        return clocks.size() < 2;
    });
    EXPECT_EQ(clocks, (std::vector<std::string>{" 9:05 am", " 9:06 am"}));
}

TEST(activation, run_once_and_left_open_over_midnight_it_follows_the_new_day) {
    fixture f;
    f.h.set_clock(2026, 12, 22, 23, 59, 50);
    std::vector<std::string> seen;
    f.run([&](pc::headless& t) {
        if (seen.empty()) t.advance(400);  // 22 seconds: past midnight
        else if (seen.size() == 1) t.key("Home");
        seen.push_back(t.text(0, 44, 35) + "|" + t.text(3, 2, 22));
        return seen.size() < 3;
    });
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], "Today-> Tuesday   12/22/26 11:59 pm|Tuesday   Dec 22, 2026");
    EXPECT_EQ(seen[1], "Today-> Wednesday 12/23/26  0:00 am|Tuesday   Dec 22, 2026");
    EXPECT_EQ(seen[2], "Today-> Wednesday 12/23/26  0:00 am|Wednesday Dec 23, 2026");  // Home is the new day
}

TEST(activation, the_planner_at_rest_sleeps_to_the_next_minute_of_its_clock_line) {
    fixture f;
    f.h.set_clock(2026, 12, 22, 9, 5, 10);
    const int64_t minute = pc::ticks_from_time(9, 6, 0) - pc::ticks_from_time(9, 5, 10);
    int waits = 0;
    int64_t shown_at = -1;
    // As the terminal host does: each wait sleeps as long as it is let.
    f.h.on_wait([&](pc::headless& t, const pc::wait_info& w) {
        ++waits;
        if (t.text(0, 71, 8) == " 9:06 am") {
            shown_at = t.ticks_passed();
            t.key("Esc");
        } else {
            t.advance(w.rest_ticks);
        }
    });
    f.h.run([&](pc::machine&) { planner::activate_planner(*f.p); });
    EXPECT_EQ(shown_at, minute);  // at its tick, not a rest later
    EXPECT_LE(waits, 16);         // 50 seconds in rests of at most five, not a wait a tick
}

// Started as the program starts it, with nothing typed for a day and an alarm 20 minutes on: it wakes at
// each minute its clock line shows (and the tick after, the line just drawn), midnight among them, and
// nowhere else.  Run once no monitor is on the timer, so the alarm gives no wake of its own and no tone.
TEST(activation, run_once_at_rest_for_a_day_it_wakes_only_at_the_minutes_of_its_clock_line) {
    fixture f;
    f.add(12, 22, 126, 9, 25, 1, "Dentist", true);  // a reminder at 9:25, its alarm on
    f.h.set_clock(2026, 12, 22, 9, 5, 10);
    const int64_t start = pc::days_from_civil(2026, 12, 22) * pc::ticks_per_day + pc::ticks_from_time(9, 5, 10);
    const int64_t end = start + pc::ticks_per_day;
    struct wake {
        int64_t tick;
        std::string clock;
    };
    std::vector<wake> wakes;
    f.h.take_rests(true);  // as the terminal host sleeps
    f.h.set_tick_limit(pc::ticks_per_day + 100);
    f.h.on_wait([&](pc::headless& t, const pc::wait_info& w) {
        int64_t now = t.machine().now_tick();
        if (now >= end) return void(t.key("Esc"));
        wakes.push_back({now, t.text(0, 44, 35)});
        t.advance(std::min<int64_t>(w.rest_ticks, end - now));
    });
    resident::start_routines routines;
    routines.activate_planner = [&](resident::kalend_state&) { planner::activate_planner(*f.p); };
    f.h.run([&](pc::machine&) { resident::kalend_start(f.k, f.dir.string(), {}, routines, f.k.help_path); });

    auto minute_tick = [](int64_t tick) {  // the first tick of the minute a tick falls in
        int64_t day = tick / pc::ticks_per_day, of_day = tick % pc::ticks_per_day;
        int64_t minute = 0;
        while (minute < 1439 && pc::ticks_from_time(0, static_cast<int>(minute + 1), 0) <= of_day) ++minute;
        return day * pc::ticks_per_day + pc::ticks_from_time(0, static_cast<int>(minute), 0);
    };
    std::map<int64_t, std::string> shown;  // the clock line at each minute's first tick
    for (const wake& w : wakes) {
        if (w.tick < start + 3) continue;  // at work on its first screen
        int64_t at = minute_tick(w.tick);
        ASSERT_LE(w.tick - at, 1) << "woken " << w.tick - at << " ticks into a minute, at " << w.clock;
        if (w.tick == at) shown[at] = w.clock;
    }
    EXPECT_EQ(shown.size(), 1440u);  // every minute of the day, each at its tick
    EXPECT_LE(wakes.size(), 2u * 1440 + 4);
    auto at = [&](int hour, int minute, int day) {
        return shown[pc::days_from_civil(2026, 12, day) * pc::ticks_per_day + pc::ticks_from_time(hour, minute, 0)];
    };
    EXPECT_EQ(at(9, 25, 22), "Today-> Tuesday   12/22/26  9:25 am");
    EXPECT_EQ(at(0, 0, 23), "Today-> Wednesday 12/23/26  0:00 am");
    EXPECT_EQ(at(9, 5, 23), "Today-> Wednesday 12/23/26  9:05 am");
    EXPECT_TRUE(f.h.tones().empty());
}

}  // namespace
