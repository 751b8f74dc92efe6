// Each finished action of the planner is in kalend.idx at once, while the planner is still up: what
// a kill -9 would leave for the next start.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>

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

on_disk read_disk(const fs::path& dir) {
    on_disk out;
    std::string bytes = test::read_all(dir / "kalend.idx");
    const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
    for (int i = 0; i < store::entry_count && bytes.size() >= store::blocks_offset; ++i) {
        store::day_entry e =
            store::decode_entry(b + store::directory_offset + store::entry_size * static_cast<size_t>(i));
        if (e.month < 1 || e.month > 12) continue;
        for (int k = 0; k < e.count; ++k) {
            size_t at = static_cast<size_t>(e.block_pos[static_cast<size_t>(k / 5)]) +
                        store::record_size * static_cast<size_t>(k % 5);
            if (at + store::record_size > bytes.size()) break;
            store::appt_record r = store::decode_record(b + at);
            std::string message = r.message.data();
            message.erase(message.find_last_not_of(' ') + 1);
            int minute = r.is_reminder() ? r.quarter : r.quarter * 15;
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
    const step steps[] = {
        {"a new appointment confirmed",
         [](pc::headless& h) {
             h.key("Enter").type("Dentist").keys({"Enter", "Enter", "Enter", "Enter", "Enter"}).key("y");
         },
         {"12/22 8:0 Dentist"}},
        {"a reminder",
         [](pc::headless& h) {
             h.key("F5").key("Enter").type("0230").key("Enter").type("p").keys({"Enter", "Enter"}).type("Call Bob");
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
        f.h.then([&](pc::headless&) { seen.push_back(read_disk(f.dir)); });
    }
    f.h.on_wait([](pc::headless& t, const pc::wait_info&) { t.key("Esc"); });
    f.h.run([&](pc::machine&) { planner::activate_planner(*f.p); });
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
    for (int r = 3; r < 10; ++r) text += t.row_text(r) + "\n";
    return text;
}

TEST(actions, a_data_base_that_can_only_be_read_is_shown_and_each_change_answered_with_why) {
    test::planner_fixture f;
    f.h.run([&](pc::machine&) {
        f.p->store.open_store();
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
    f.h.then([&](pc::headless& t) { nine = t.text(8, 0, 25); }).key("Enter");  // a new appointment
    f.h.then(note).key("Enter");
    f.h.keys({"Down", "Down", "Down", "Down", "Enter"});  // the one at 9:00
    f.h.then(note).key("Enter");
    f.h.key("F5").key("Enter");  // a reminder
    f.h.then(note).key("Enter");
    f.h.on_wait([](pc::headless& t, const pc::wait_info&) { t.key("Esc"); });
    {
        test::read_only_files ro(f.dir.string(), test::read_only_kind::directory);
        f.h.run([&](pc::machine&) { planner::activate_planner(*f.p); });
    }
    ASSERT_EQ(boxes.size(), 4u);
    EXPECT_NE(boxes[0].find("[Read Only]"), std::string::npos) << boxes[0];
    EXPECT_NE(boxes[0].find("its directory cannot be written."), std::string::npos) << boxes[0];
    EXPECT_EQ(nine, " 9:00a Dentist        ┐♪│");
    for (size_t i = 1; i < boxes.size(); ++i) {
        EXPECT_NE(boxes[i].find("This change cannot be saved"), std::string::npos) << boxes[i];
        EXPECT_NE(boxes[i].find("written: its directory cannot be written."), std::string::npos) << boxes[i];
    }
    EXPECT_EQ(test::read_all(f.dir / "kalend.idx"), before);
    EXPECT_FALSE(fs::exists(f.dir / "kalend.idx.jnl"));
}

}  // namespace
