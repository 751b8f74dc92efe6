// The purge of a range of days from kalend.idx, through the store and its lock.
#include <gtest/gtest.h>

#include <cstring>

#include "config_fixture.h"
#include "pc/file_io.h"
#include "store/calendar.h"
#include "store/database.h"
#include "store/year_files.h"
#include "support/read_only_files.h"

namespace {

// Builds small databases through the store, purges a range of dates from klconfig's menu, and
// opens the store again to see what is left. fill writes the days, purge queues the whole
// dialogue, and records_of and entries_of_year look at the result by date and by entry table.
// Years count from 1900, so 87 is 1987 and 120 is 2020. The database has one holder at a time, so
// the helpers close it when done, and a test keeps it open during a run only to see the purge
// refused.
struct dated {
    int month, day, year, records;
};

// A database holding these days, each with that many appointments.
void fill(const std::string& path, const std::vector<dated>& days) {
    store::appointment_store db(path, {});
    // ASSERT needs a function returning void and ends only that function, so after a failure here
    // the calling test goes on.
    ASSERT_EQ(db.open_store(), 0);
    for (const dated& d : days)
        for (int i = 0; i < d.records; ++i) {
            store::appt_record* r = db.get_record(d.month, d.day, d.year, 8 + i, 0, 0);
            ASSERT_NE(r, nullptr);
            r->hour = static_cast<uint8_t>(8 + i), r->length = 4;
            // strncpy fills the rest of the 40 bytes with zeros after the seven letters, so
            // nothing older stays in the message.
            std::strncpy(r->message.data(), "Dentist", 40);
        }
    db.close_store();
}

// The number of records of each date the database holds.
int records_of(const std::string& path, int month, int day, int year) {
    store::appointment_store db(path, {});
    // -1 stands for a store that did not open or a day that did not load, apart from 0, which the
    // tests expect for a purged date.
    if (db.open_store() != 0) return -1;
    store::day_slot* s = db.load_day(month, day, year);
    int n = s ? s->count : -1;
    db.close_store();
    return n;
}

// Walks the entry table instead of asking for dates, so an entry left behind for a purged day is
// found even if its records are gone. Entries with a month outside 1 to 12 are not counted. The
// result holds positions in the table, not dates.
std::vector<int> entries_of_year(const std::string& path, int year) {
    store::appointment_store db(path, {});
    db.open_store();
    std::vector<int> found;
    for (int i = 0; i < store::entry_count; ++i)
        if (db.entry(i).year == year && db.entry(i).month >= 1 && db.entry(i).month <= 12) found.push_back(i);
    db.close_store();
    return found;
}

// The last day of 1987 and the first of 1989 touch the ends of 1988, so a range one day too long
// would show. The days are not in date order.
const std::vector<dated> some_days = {
    {12, 31, 87, 1}, {1, 1, 88, 2}, {6, 15, 88, 6}, {2, 29, 88, 1}, {12, 31, 88, 3}, {1, 1, 89, 2},
};

// The menu's purge, the two dates typed as digits, and the answer.
void purge(test::config_fixture& f, std::string_view from, std::string_view to, std::string_view answer) {
    // Up twice wraps from the first item past Exit to Purge Data Base: 0, 5, 4. A date is typed as
    // six digits without its slashes.
    f.h.keys({"Up", "Up", "Enter"}).type(from).key("Enter").type(to).key("Enter").type(answer);
    f.h.keys({"Esc", "Enter"});
}

TEST(purge, a_year_leaves_no_entry_of_that_year_and_the_database_sound) {
    test::config_fixture f(test::some_settings());
    fill(f.database_path(), some_days);
    std::string question;
    f.h.keys({"Up", "Up", "Enter"}).type("010188").key("Enter").type("123188").key("Enter");
    f.h.then([&](pc::headless& t) { question = t.text(4, 3, 48) + "|" + t.text(5, 3, 14) + "|" + t.text(6, 3, 12); });
    f.h.type("Y").keys({"Esc", "Enter"});
    f.run();
    EXPECT_EQ(f.status, 0);
    EXPECT_EQ(question, "Are you sure you want to delete these dates from|the data base?|Enter Y or N");
    EXPECT_EQ(store::check_database(f.database_path()), std::vector<std::string>{});
    EXPECT_EQ(entries_of_year(f.database_path(), 88), std::vector<int>{});
    EXPECT_EQ(records_of(f.database_path(), 12, 31, 87), 1);
    EXPECT_EQ(records_of(f.database_path(), 1, 1, 89), 2);
    store::appointment_store db(f.database_path(), {});
    ASSERT_EQ(db.open_store(), 0);
    int blocks = 0;
    // A set bit is a block in use, so the blocks of the four purged days must have been given back
    // or the sum is above 2.
    for (uint8_t byte : db.block_map()) blocks += __builtin_popcount(byte);
    EXPECT_EQ(blocks, 2);  // the two days left, one block each
}

// A typed 20 has to become 120. Read as 1920, the range would match nothing here and the entries
// of 2020 would stay.
TEST(purge, two_digit_years_below_70_are_this_century) {
    test::config_fixture f(test::some_settings());
    fill(f.database_path(), {{12, 31, 119, 1}, {2, 29, 120, 2}, {7, 4, 120, 1}, {1, 1, 121, 1}});
    purge(f, "010120", "123120", "Y");
    f.run();
    EXPECT_EQ(store::check_database(f.database_path()), std::vector<std::string>{});
    EXPECT_EQ(entries_of_year(f.database_path(), 120), std::vector<int>{});
    EXPECT_EQ(records_of(f.database_path(), 12, 31, 119), 1);
    EXPECT_EQ(records_of(f.database_path(), 1, 1, 121), 1);
}

TEST(purge, the_range_goes_from_every_file_and_a_year_file_it_empties_is_removed) {
    test::config_fixture f(test::some_settings());
    // 366 dates from 17 December 2024 on, today 22 December 2026: the oldest 30 (to 15 January 2025)
    // went to kalend-2024.idx and kalend-2025.idx to make room for the last.
    {
        // A fixed today keeps the dates that are moved the same, whatever day the test is run on.
        store::today_hook today{[] { return std::make_tuple(12, 22, 126); }, {}, {}};
        store::appointment_store db(f.database_path(), {}, today);
        ASSERT_EQ(db.open_store(), 0);
        const int32_t first = store::date_to_day_number(12, 17, 124);
        // The end is included, so this makes one date more than entry_count, and the last, 17
        // December 2025, finds the table full.
        for (int32_t n = first; n <= first + store::entry_count; ++n) {
            int month, day, year;
            store::day_number_to_date(n, month, day, year);
            store::appt_record* r = db.get_record(month, day, year, 9, 0, 0);
            ASSERT_NE(r, nullptr);
            r->hour = 9, r->length = 4;
        }
        ASSERT_TRUE(db.close_store());
    }
    ASSERT_EQ(store::years_beside(f.database_path()), (std::vector<int>{124, 125}));
    purge(f, "120124", "012025", "Y");  // all of 2024's file, part of 2025's, five days of kalend.idx
    f.run();
    EXPECT_EQ(f.status, 0);
    EXPECT_EQ(store::years_beside(f.database_path()), std::vector<int>{125});
    EXPECT_EQ(store::check_database(f.database_path()), std::vector<std::string>{});
    EXPECT_EQ(store::check_year_files(f.database_path()), std::vector<std::string>{});
    // 15 January was the last date moved out and 16 January the first left in kalend.idx, so both
    // sides of the split are asked. 20 is the last day of the range; 21, checked below, is the
    // first one kept.
    for (int day : {1, 10, 15, 16, 20}) EXPECT_EQ(records_of(f.database_path(), 1, day, 125), 0) << day;
    EXPECT_EQ(records_of(f.database_path(), 12, 31, 124), 0);
    EXPECT_EQ(records_of(f.database_path(), 1, 21, 125), 1);
    EXPECT_EQ(records_of(f.database_path(), 12, 17, 125), 1);  // the date that made the move
}

// The first case answers Y, so the order of the dates alone must stop it. In the last, x is
// neither letter and has to count as no.
TEST(purge, nothing_changes_when_from_is_after_to_or_the_answer_is_no) {
    struct no_case {
        std::string_view from, to, answer;
    } cases[] = {{"123188", "010188", "Y"}, {"010188", "123188", "N"}, {"010188", "123188", "x"}};
    for (const no_case& k : cases) {
        test::config_fixture f(test::some_settings());
        fill(f.database_path(), some_days);
        std::string before = test::read_all(f.database_path());
        purge(f, k.from, k.to, k.answer);
        f.run();
        EXPECT_EQ(f.status, 0);
        EXPECT_EQ(test::read_all(f.database_path()), before) << k.from << " " << k.to << " " << k.answer;
    }
}

TEST(purge, a_database_another_program_holds_is_refused_with_the_stores_message) {
    test::config_fixture f(test::some_settings());
    fill(f.database_path(), some_days);
    std::string before = test::read_all(f.database_path());
    store::appointment_store planner(f.database_path(), {});
    // Kept open across run(), so klconfig finds the database held when it comes to purge.
    ASSERT_EQ(planner.open_store(), 0);  // a planner has it
    std::string title;
    f.h.keys({"Up", "Up", "Enter"}).type("010188").key("Enter").type("123188").key("Enter").type("Y");
    f.h.then([&](pc::headless& t) { title = t.text(3, 3, 18); });
    f.h.keys({"Enter", "Esc", "Enter"});  // the message, the menu, the closing note
    f.run();
    EXPECT_EQ(title, "[Data Base In Use]");
    EXPECT_EQ(f.status, 0);  // the settings are still saved on the way out
    // Closed before the file is compared, so the holder's own close has to leave the bytes as they
    // were too.
    planner.close_store();
    EXPECT_EQ(test::read_all(f.database_path()), before);
}

TEST(purge, a_database_that_can_only_be_read_is_left_as_it_is_and_says_why) {
    test::config_fixture f(test::some_settings());
    fill(f.database_path(), some_days);
    std::string before = test::read_all(f.database_path()), box;
    f.h.key("Enter");  // the note that the settings cannot be saved either
    f.h.keys({"Up", "Up", "Enter"}).type("010188").key("Enter").type("123188").key("Enter").type("Y");
    f.h.then([&](pc::headless& t) {
        for (int r = 3; r < 8; ++r) box += t.row_text(r) + "\n";
    });
    f.h.keys({"Enter", "Esc", "Enter"});
    {
        // Set only around the run, since fill has to write first. A directory that cannot be
        // written is enough for the purge to be refused.
        test::read_only_files ro(f.dir.string(), test::read_only_kind::directory);
        f.run();
    }
    EXPECT_NE(box.find("[Read Only]"), std::string::npos) << box;
    EXPECT_NE(box.find("its directory cannot be written"), std::string::npos) << box;
    EXPECT_EQ(f.status, 0);
    EXPECT_EQ(test::read_all(f.database_path()), before);
}

TEST(purge, a_purge_the_disk_refuses_asks_to_try_again_or_to_leave_it_undone) {
    for (bool room_made : {false, true}) {
        SCOPED_TRACE(room_made ? "room made, then Y" : "N");
        test::config_fixture f(test::some_settings());
        fill(f.database_path(), some_days);
        std::string before = test::read_all(f.database_path());
        std::vector<std::string> boxes, holders;
        // Called at both boxes. It also records who holds the database, to show that the hold is
        // kept while the question waits. The bar between the two parts is ASCII, unlike the
        // frame's, so cutting at the first one later gives back the 14 cells of the title.
        auto note = [&](pc::headless& t) {
            boxes.push_back(t.text(3, 1, 14) + "|" + t.row_text(5));
            std::optional<store::database_holder> h = store::read_holder(f.database_path());  // for the hot key
            holders.push_back(h ? h->who : "none");
        };
        auto full = [] {
            pc::io().pwrite = [](int, const void*, size_t, off_t) -> ssize_t { return errno = ENOSPC, -1; };
        };
        // The failures start once the program is running, after the fixture and fill have written
        // their files.
        f.h.then([&](pc::headless&) { full(); });
        f.h.keys({"Up", "Up", "Enter"}).type("010188").key("Enter").type("123188").key("Enter").type("Y");
        f.h.then(note).key("y");  // still full: asked again
        f.h.then([&](pc::headless& t) {
            note(t);
            // The first y met a disk still full and led to this second box. With room made, pwrite
            // works again before the second y is read; otherwise it goes on failing until the run
            // is over.
            if (room_made) pc::reset_io();
        });
        f.h.key(room_made ? "y" : "n").keys({"Esc", "Enter"});
        f.run();
        // Put back before the checks, because an ASSERT that fails leaves the test at once and the
        // replaced call would stay in place for later tests.
        pc::reset_io();
        ASSERT_EQ(boxes.size(), 2u);
        EXPECT_EQ(holders, (std::vector<std::string>{"klconfig", "klconfig"}));
        for (const std::string& b : boxes) {
            EXPECT_EQ(b.substr(0, b.find('|')), "┌─[Not Saved]─") << b;
            EXPECT_NE(b.find("the disk is full."), std::string::npos) << b;
        }
        EXPECT_EQ(f.status, 0);
        EXPECT_EQ(store::check_database(f.database_path()), std::vector<std::string>{});
        if (room_made) EXPECT_EQ(entries_of_year(f.database_path(), 88), std::vector<int>{});
        else EXPECT_EQ(test::read_all(f.database_path()), before);
    }
}

// 29 February is tried in a leap year and in the year after; the other bad dates are month 13, all
// zeros and 31 April.
TEST(purge, dates_are_checked_and_up_returns_to_the_from_date) {
    struct date_case {
        std::string_view typed;
        bool valid;
    } cases[] = {{"010188", true},  {"022988", true},  {"022989", false},
                 {"130188", false}, {"000000", false}, {"043188", false}};
    for (const date_case& k : cases) {
        test::config_fixture f(test::some_settings());
        std::string message;
        f.h.keys({"Up", "Up", "Enter"}).type(k.typed).key("Enter");
        f.h.then([&](pc::headless& t) { message = t.text(4, 3, 12); });
        f.h.keys({"Esc", "Esc", "Esc", "Enter"});  // the message (or the to date), then out
        f.run();
        EXPECT_EQ(message == "Invalid Date", !k.valid) << k.typed << ": " << message;
    }

    test::config_fixture f(test::some_settings());
    std::vector<std::string> rows;
    f.h.keys({"Up", "Up", "Enter"}).type("010188").key("Enter").type("063088").key("Up");
    f.h.then([&](pc::headless& t) {
        rows = {t.text(10, 25, 23), t.text(11, 25, 23), t.text(12, 25, 23), t.text(13, 25, 23)};
        // The box starts at column 25; its frame, a blank and the eleven characters of the label
        // come before the first digit, at column 38.
        EXPECT_EQ(t.machine().cursor_position(), 11 * 256 + 38);  // in the from date again
    });
    f.h.keys({"Esc", "Esc", "Enter"});
    f.run();
    EXPECT_EQ(rows, (std::vector<std::string>{"┌─────────────────────┐", "│ From Date: 01/01/88 │",
                                              "│   To Date: 06/30/88 │", "└─────────────────────┘"}));
    EXPECT_FALSE(std::filesystem::exists(f.database_path()));  // nothing opened for a purge not made
}

}  // namespace
