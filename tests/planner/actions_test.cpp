// Each finished action of the planner is in kalend.idx at once, while the planner is still up: what
// a kill -9 would leave for the next start.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "pc/file_io.h"
#include "pc/headless.h"
#include "planner/planner.h"
#include "store/database.h"
#include "support/files.h"
#include "support/planner_fixture.h"
#include "support/read_only_files.h"

namespace {

namespace fs = std::filesystem;

// What the file holds now, read from its bytes (the planner holds the lock): "month/day hour:minute
// message" a record, and whether it is sound with no journal beside it.
struct on_disk {
    std::set<std::string> records;
    bool sound = false;
};

// Decodes the raw bytes instead of opening a store. Entries are walked from the directory, and
// each entry's count says how many records to follow through its block positions.
on_disk read_disk(const fs::path& dir) {
    on_disk out;
    std::string bytes = test::read_all(dir / "kalend.idx");
    const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
    // A file too short to hold the whole directory yields no records, so no entry is decoded past
    // the end of the bytes.
    for (int i = 0; i < store::entry_count && bytes.size() >= store::blocks_offset; ++i) {
        store::day_entry e =
            store::decode_entry(b + store::directory_offset + store::entry_size * static_cast<size_t>(i));
        // An entry without a real month holds no day, and its count and block positions must not
        // be followed.
        if (e.month < 1 || e.month > 12) continue;
        for (int k = 0; k < e.count; ++k) {
            // Records lie five to a block: k = 7 is slot 2 of the block at block_pos[1], so it
            // starts two record sizes past that position.
            size_t at = static_cast<size_t>(e.block_pos[static_cast<size_t>(k / 5)]) +
                        store::record_size * static_cast<size_t>(k % 5);
            // A block position pointing beyond the file ends this day only; the remaining entries
            // are still read.
            if (at + store::record_size > bytes.size()) break;
            store::appt_record r = store::decode_record(b + at);
            std::string message = r.message.data();
            // The stored text carries the field's trailing blanks. For an all-blank message
            // find_last_not_of gives npos, and npos + 1 wraps to 0, so everything is erased.
            message.erase(message.find_last_not_of(' ') + 1);
            // A reminder keeps plain minutes in quarter (30 is :30), while an appointment keeps a
            // quarter of the hour (1 is :15).
            int minute = r.is_reminder() ? r.quarter : r.quarter * 15;
            // Numbers are not padded, so eight o'clock reads "8:0" in the expected sets.
            out.records.insert(std::to_string(e.month) + "/" + std::to_string(e.day) + " " + std::to_string(r.hour) +
                               ":" + std::to_string(minute) + " " + message);
        }
    }
    out.sound = store::check_database((dir / "kalend.idx").string()).empty() && !fs::exists(dir / "kalend.idx.jnl");
    return out;
}

TEST(actions, each_finished_action_is_in_the_file_before_the_planner_ends) {
    test::planner_fixture f;  // today is Tuesday 22 December 2026, the map from 8:00
    struct step {
        const char* name;
        std::function<void(pc::headless&)> keys;
        std::set<std::string> then_on_disk;
    };
    // The steps run in one planner session and build on each other, so their order matters. Each
    // set is the whole expected content of the file, not just what the step changed.
    const step steps[] = {
        {"a new appointment confirmed",
         [](pc::headless& h) {
             // The five Enters pass the message, length, place, travel and alarm fields; y answers
             // the closing question.
             h.key("Enter").type("Dentist").keys({"Enter", "Enter", "Enter", "Enter", "Enter"}).key("y");
         },
         {"12/22 8:0 Dentist"}},
        {"a reminder",
         [](pc::headless& h) {
             // The second Enter after "p" passes the place field blank, so the text lands in the
             // message, which is what read_disk reports.
             h.key("F5").key("Enter").type("0230").key("Enter").type("p").keys({"Enter", "Enter"}).type("Call Bob");
             // The last F5 returns to the map, where the next step expects the cursor.
             h.key("Enter").key("y").key("F5");
         },
         {"12/22 8:0 Dentist", "12/22 14:30 Call Bob"}},
        {"moved to the next day, 9:00",  // Move, this appointment, the date and time, Y
         [](pc::headless& h) {
             h.keys({"Enter", "Down", "Down", "Enter", "Enter"}).type("122326").key("Enter").type("0900");
             h.key("Enter").type("am").key("Enter").key("y");
         },
         {"12/23 9:0 Dentist", "12/22 14:30 Call Bob"}},
        {"deleted there",  // the next day, down to 9:00, Delete, this appointment, Y
         [](pc::headless& h) {
             h.keys({"PgDn", "Down", "Down", "Down", "Down", "Enter", "Down", "Enter", "Enter"}).key("y");
         },
         {"12/22 14:30 Call Bob"}},
    };
    std::vector<on_disk> seen;
    for (const step& s : steps) {
        s.keys(f.h);
        // Nothing has run yet: this queues a look at the file right behind the step's keys, before
        // the next step's keys are taken.
        f.h.then([&](pc::headless&) { seen.push_back(read_disk(f.dir)); });
    }
    f.h.on_wait([](pc::headless& t, const pc::wait_info&) { t.key("Esc"); });
    f.h.run([&](pc::machine&) { planner::activate_planner(*f.p); });
    // Must stop the test on a mismatch, since the loop below indexes both seen and steps.
    ASSERT_EQ(seen.size(), std::size(steps));
    for (size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(steps[i].name);
        EXPECT_EQ(seen[i].records, steps[i].then_on_disk);
        EXPECT_TRUE(seen[i].sound);
    }
}

// The rows of the message box up now, as one text.
std::string box_text(const pc::headless& t) {
    std::string text;
    // Rows are joined by line breaks, so a searched phrase has to stand on a single row of the
    // box.
    for (int r = 3; r < 10; ++r) text += t.row_text(r) + "\n";
    return text;
}

TEST(actions, a_data_base_that_can_only_be_read_is_shown_and_each_change_answered_with_why) {
    test::planner_fixture f;
    f.h.run([&](pc::machine&) {
        f.p->store.open_store();
        // Years count from 1900, so 126 is 2026. The final 0 asks for an appointment; a reminder
        // takes 1.
        store::appt_record* r = f.p->store.get_record(12, 22, 126, 9, 0, 0);
        r->hour = 9, r->length = 2, r->marks = store::mark_alarm;
        std::strcpy(r->message.data(), "Dentist");
        f.p->store.close_store();
    });
    const std::string before = test::read_all(f.dir / "kalend.idx");
    std::vector<std::string> boxes;
    std::string nine;
    auto note = [&](pc::headless& t) { boxes.push_back(box_text(t)); };
    f.h.then(note).key("Enter");                                               // said at the start
    // The map starts with 8:00 on row 4 and has a row per quarter, which puts 9:00 on row 8.
    f.h.then([&](pc::headless& t) { nine = t.text(8, 0, 25); }).key("Enter");  // a new appointment
    f.h.then(note).key("Enter");
    f.h.keys({"Down", "Down", "Down", "Down", "Enter"});  // the one at 9:00
    f.h.then(note).key("Enter");
    f.h.key("F5").key("Enter");  // a reminder
    f.h.then(note).key("Enter");
    f.h.on_wait([](pc::headless& t, const pc::wait_info&) { t.key("Esc"); });
    {
        // Made only after the first run, which had to write the appointment; the inner block ends
        // its life as soon as the planner returns.
        test::read_only_files ro(f.dir.string(), test::read_only_kind::directory);
        f.h.run([&](pc::machine&) { planner::activate_planner(*f.p); });
    }
    ASSERT_EQ(boxes.size(), 4u);
    EXPECT_NE(boxes[0].find("[Read Only]"), std::string::npos) << boxes[0];
    EXPECT_NE(boxes[0].find("its directory cannot be written."), std::string::npos) << boxes[0];
    EXPECT_EQ(nine, " 9:00a Dentist        ┐♪│");
    // Box 0 is the notice at the start; the other three answer the new appointment, the existing
    // one and the reminder.
    for (size_t i = 1; i < boxes.size(); ++i) {
        EXPECT_NE(boxes[i].find("This change cannot be saved"), std::string::npos) << boxes[i];
        EXPECT_NE(boxes[i].find("written: its directory cannot be written."), std::string::npos) << boxes[i];
    }
    EXPECT_EQ(test::read_all(f.dir / "kalend.idx"), before);
    EXPECT_FALSE(fs::exists(f.dir / "kalend.idx.jnl"));
}

// A disk with no byte free: every write is refused, everything else works.
struct full_disk {
    full_disk() {
        // The comma expression sets errno first and then returns -1, the way a failing system call
        // reports.
        pc::io().write = [](int, const void*, size_t) -> ssize_t { return errno = ENOSPC, -1; };
        pc::io().pwrite = [](int, const void*, size_t, off_t) -> ssize_t { return errno = ENOSPC, -1; };
    }
    ~full_disk() { pc::reset_io(); }
    // A copy's destructor would reset the shared io table while the other object still counted on
    // it.
    full_disk(const full_disk&) = delete;
    full_disk& operator=(const full_disk&) = delete;
};

TEST(actions, a_save_the_disk_refuses_asks_to_try_again_or_go_on_and_at_the_end_to_try_again_or_leave) {
    test::planner_fixture f;
    // Being optional lets script steps fill the disk with emplace and make room with reset in the
    // middle of a run.
    std::optional<full_disk> full;
    std::vector<std::string> boxes;
    std::vector<on_disk> seen;
    auto note = [&](pc::headless& t) { boxes.push_back(box_text(t)); };
    auto look = [&](pc::headless&) { seen.push_back(read_disk(f.dir)); };
    auto fill = [](const char* message) {
        // Returns a step that queues the keys of one appointment at the cursor; the message
        // pointer is kept, which suits string literals.
        return [message](pc::headless& h) {
            h.key("Enter").type(message).keys({"Enter", "Enter", "Enter", "Enter", "Enter"}).key("y");
        };
    };
    // Filled from within the script, so the planner starts up with a disk that still accepts
    // writes.
    f.h.then([&](pc::headless&) { full.emplace(); });
    fill("Dentist")(f.h);
    f.h.then(note).key("n").then(look);  // go on: kept in the planner, not in the file
    f.h.key("Down");
    fill("Bank")(f.h);
    f.h.then(note).key("y");                                             // tried again: still full
    // The box is noted before room is made, so the y that follows is the first retry able to
    // succeed.
    f.h.then([&](pc::headless& t) { note(t), full.reset(); }).key("y");  // room made
    f.h.then(look);                                                      // both saved, in one
    f.h.then([&](pc::headless&) { full.emplace(); }).key("Down");
    fill("Lunch")(f.h);
    f.h.then(note).key("n").key("Esc");  // go on, and leave
    f.h.then(note).key("y");             // at the end: try again, still full
    f.h.then(note).key("n");             // leave without
    f.h.on_wait([](pc::headless& t, const pc::wait_info&) { t.stop(); });
    pc::headless::run_result r = f.h.run([&](pc::machine&) { planner::activate_planner(*f.p); });
    full.reset();
    ASSERT_EQ(boxes.size(), 6u);
    for (size_t i = 0; i < boxes.size(); ++i) {
        SCOPED_TRACE(boxes[i]);
        EXPECT_NE(boxes[i].find("[Not Saved]"), std::string::npos);
        EXPECT_NE(boxes[i].find("The appointments of 12/22/2026"), std::string::npos);
        EXPECT_NE(boxes[i].find("kalend.idx: the disk is full."), std::string::npos);
        EXPECT_NE(boxes[i].find("Try again now?"), std::string::npos);
        // Boxes 0 to 3 come from Dentist, Bank twice and Lunch; 4 and 5 appear on leaving, and
        // only those offer to leave without the changes.
        bool at_end = i >= 4;
        EXPECT_EQ(boxes[i].find("leave without these changes") != std::string::npos, at_end);
    }
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].records, std::set<std::string>{});
    // Bank sits one Down below 8:00, so it is stored as quarter 1 and read back as 8:15.
    EXPECT_EQ(seen[1].records, (std::set<std::string>{"12/22 8:0 Dentist", "12/22 8:15 Bank"}));
    EXPECT_EQ(read_disk(f.dir).records, seen[1].records);  // left without Lunch, knowingly
    EXPECT_TRUE(read_disk(f.dir).sound);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(f.h.standard_error(), "Kalend!: changes could not be written to kalend.idx\n");
}

}  // namespace
