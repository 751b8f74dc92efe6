// The appointment and reminder forms: what they store, in the cache and in kalend.idx.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "pc/headless.h"
#include "planner/planner.h"
#include "resident/startup.h"
#include "store/calendar.h"
#include "support/files.h"
#include "support/planner_fixture.h"

namespace {

TEST(parse_length, every_form_of_a_length_text) {
    struct row {
        const char* text;
        int hour, quarter, length;
    };
    // clang-format off
    const row rows[] = {
        {" 1 hrs. 30 min.", 9, 0, 6},  // the form the field shows comes back as it was
        {" 0 hrs. 15 min.", 9, 0, 1},
        {"2", 9, 0, 8},
        {"0 50", 9, 0, 4},             // minutes round up to the quarter
        {"0 46", 9, 0, 4},
        {"0 45", 9, 0, 3},
        {"0 1", 9, 0, 1},
        {"0", 9, 0, 0},                // refused by the form (msg26)
        {"-3:30", 14, 0, 6},           // until 15:30
        {" -3:30", 14, 0, 6},          // a minus sign second counts too
        {"-1", 12, 0, 4},              // the end lies before the start: plus 48
        {"-10:30", 9, 0, 6},
        {"15", 9, 0, 60},              // the longest there is
        {"15 1", 9, 0, 61},            // one quarter too long (msg26)
        {"16", 9, 0, 64},
        {"", 9, 0, 0},
        {"abc", 9, 0, 0},
        {"99999999999999999999", 9, 0, 1000000},  // held back, never overflowing
    };
    // clang-format on
    for (const row& r : rows) {
        int length = -99;
        planner::parse_length(r.text, length, r.hour, r.quarter);
        EXPECT_EQ(length, r.length) << '"' << r.text << '"';
    }
}

struct fixture : test::planner_fixture {
    std::vector<std::string> titles;  // the message boxes seen by box() steps

    // Runs the planner on the script; when it runs out, Esc leaves.
    void run() {
        h.on_wait([](pc::headless& t, const pc::wait_info&) { t.key("Esc"); });
        h.run([&](pc::machine&) { planner::activate_planner(*p); });
    }
    // A script step: the message box with this title is up now.
    std::function<void(pc::headless&)> box(const std::string& title) {
        return [this, title](pc::headless& t) {
            titles.push_back(t.text(3, 1, 3) == "┌─[" ? t.text(3, 4, static_cast<int>(title.size())) : "none");
        };
    }
    std::string file() const { return test::read_all(dir / "kalend.idx"); }
    // The day's records after the run, read back from the file.
    std::vector<store::appt_record> stored(int m, int d, int y) {
        std::vector<store::appt_record> out;
        h.on_wait(nullptr);
        h.run([&](pc::machine&) {
            p->store.open_store();
            if (store::day_slot* s = p->store.load_day(m, d, y))
                for (store::appt_record* r = s->first; r; r = r->next) out.push_back(*r);
            p->store.close_store();
        });
        return out;
    }
};

TEST(appointment_form, a_new_appointment_through_every_field) {
    fixture f;
    // The cursor on 9:30: Down six times from 8:00.
    for (int i = 0; i < 6; ++i) f.h.key("Down");
    f.h.key("Enter").type("Dentist").keys({"Enter", "Enter", "Enter", "Enter", "Enter"});
    f.h.then(f.box("Entry Complete?")).key("y");
    std::string map_row;
    f.h.then([&](pc::headless& t) { map_row = t.text(10, 0, 25); });
    f.run();
    EXPECT_EQ(f.titles, std::vector<std::string>{"Entry Complete?"});
    EXPECT_EQ(map_row, " 9:30a Dentist        ┐♪│");
    std::vector<store::appt_record> rs = f.stored(12, 22, 126);
    ASSERT_EQ(rs.size(), 1u);
    EXPECT_EQ(rs[0].hour, 9);
    EXPECT_EQ(rs[0].quarter, 2);
    EXPECT_EQ(rs[0].length, 1);
    EXPECT_EQ(rs[0].marks, store::mark_alarm);
    EXPECT_EQ(rs[0].travel, 10);  // the settings' travel time
    // In the file: the first record at 7393, its message with the field's trailing blanks.
    std::string b = f.file();
    ASSERT_GE(b.size(), 7393u + 91u);
    EXPECT_EQ(b.substr(7393, 7), std::string("\x09\x02\x01\x01\x00\x00\x0A", 7));
    EXPECT_EQ(std::string(b.c_str() + 7393 + 48), "Dentist" + std::string(33, ' '));
}

TEST(appointment_form, typed_on_an_empty_slot_the_message_is_whole_and_a_typed_1_is_one_hour) {
    fixture f;
    f.h.type("lunch with Bob").key("Enter").type("1").keys({"Enter", "Enter", "Enter", "Enter"});
    f.h.key("y");  // Entry Complete?
    f.run();
    std::vector<store::appt_record> rs = f.stored(12, 22, 126);
    ASSERT_EQ(rs.size(), 1u);
    EXPECT_EQ(std::string(rs[0].message.data()).substr(0, 14), "lunch with Bob");
    EXPECT_EQ(rs[0].length, 4);
    // An existing appointment: the key opens its function box, and the message stays as it is.
    fixture g;
    g.h.type("Meeting").key("Enter").type("1").keys({"Enter", "Enter", "Enter", "Enter"}).key("y");
    g.h.type("x").key("Enter").keys({"Enter", "Enter", "Enter", "Enter", "Enter"}).key("y");
    g.run();
    rs = g.stored(12, 22, 126);
    ASSERT_EQ(rs.size(), 1u);
    EXPECT_EQ(std::string(rs[0].message.data()).substr(0, 8), "Meeting ");
}

TEST(appointment_form, escape_in_a_new_message_leaves_nothing) {
    fixture f;
    f.h.key("Enter").type("Nothing").key("Esc");
    f.run();
    EXPECT_TRUE(f.stored(12, 22, 126).empty());
    std::string b = f.file();
    EXPECT_EQ(b.size(), 7393u);  // no record was written; the date's claim was given back
    EXPECT_TRUE(b[93] == 99 || b[93] == 0);
}

TEST(appointment_form, no_at_entry_complete_goes_back_with_everything_kept) {
    fixture f;
    f.h.key("Enter").type("Review").key("Enter");
    f.h.key("Ctrl+C");                                     // leaves the length field as it is
    f.h.type("Office").keys({"Enter", "Enter", "Enter"});  // place, travel, alarm
    f.h.then(f.box("Entry Complete?")).key("n");
    std::string message_after_no;
    f.h.then([&](pc::headless& t) { message_after_no = t.text(5, 36, 6); });
    f.h.keys({"Enter", "Enter", "Enter", "Enter", "Enter"});  // through again
    f.h.then(f.box("Entry Complete?")).key("y");
    f.run();
    EXPECT_EQ(message_after_no, "Review");
    std::vector<store::appt_record> rs = f.stored(12, 22, 126);
    ASSERT_EQ(rs.size(), 1u);
    EXPECT_EQ(std::string(rs[0].place.data()).substr(0, 6), "Office");
    EXPECT_EQ(f.titles, (std::vector<std::string>{"Entry Complete?", "Entry Complete?"}));
}

TEST(appointment_form, modifying_a_kept_alarm_clears_its_re_alarm) {
    fixture f;
    f.h.run([&](pc::machine&) {  // an appointment at 8:00 whose alarm was kept with Escape
        f.p->store.open_store();
        store::appt_record* r = f.p->store.get_record(12, 22, 126, 8, 0, 0);
        r->hour = 8, r->quarter = 0, r->length = 2, r->travel = 5;
        r->marks = store::mark_alarm | store::mark_realarm | store::mark_alarm_given;
        r->alarm_hour = 8, r->alarm_minute = 20;
        std::strcpy(r->message.data(), "Call");
        f.p->store.close_store();
    });
    f.h.keys({"Enter", "Enter"});  // the function box: Modify
    f.h.keys({"Enter", "Enter", "Enter", "Enter", "Enter"});
    f.h.then(f.box("Entry Complete?")).key("y");
    f.run();
    std::vector<store::appt_record> rs = f.stored(12, 22, 126);
    ASSERT_EQ(rs.size(), 1u);
    EXPECT_EQ(rs[0].marks, store::mark_alarm);  // due at its start less travel time again
    EXPECT_EQ(rs[0].length, 2);
}

TEST(appointment_form, wrong_values_are_said_and_typed_again) {
    fixture f;
    f.h.key("Enter").type("x").key("Enter");
    f.h.keys({"Home"}).type("16").keys({"Del", "Del", "Del", "Del", "Del", "Del", "Del", "Del", "Del", "Del", "Del",
                                        "Del", "Del", "Del", "Del", "Del", "Del", "Del", "Enter"});  // 16 hours
    f.h.then(f.box("Length")).key("Enter");
    f.h.keys({"Home", "Del", "Del"}).type("1").keys({"Enter", "Enter"});  // one hour; the place as it is
    f.h.keys({"Del", "Del"}).type("75").key("Enter");                     // travel 75
    f.h.then(f.box("Travel Time")).key("Enter");
    f.h.keys({"Home"}).type("5 ").key("Enter");
    f.h.type("x").key("Enter");  // alarm X
    f.h.then(f.box("Reminder Alarm")).key("Enter");
    f.h.type("n").key("Enter");
    f.h.then(f.box("Entry Complete?")).key("y");
    f.run();
    EXPECT_EQ(f.titles, (std::vector<std::string>{"Length", "Travel Time", "Reminder Alarm", "Entry Complete?"}));
    std::vector<store::appt_record> rs = f.stored(12, 22, 126);
    ASSERT_EQ(rs.size(), 1u);
    EXPECT_EQ(rs[0].length, 4);
    EXPECT_EQ(rs[0].travel, 5);
    EXPECT_EQ(rs[0].marks, 0);  // N: no alarm
}

TEST(reminder_form, a_new_reminder_at_2_30_pm_and_the_12_o_clocks) {
    struct row {
        const char* time;
        char letter;
        int hour;
    };
    const row rows[] = {{"0230", 'p', 14}, {"1200", 'p', 12}, {"1200", 'a', 0}, {"0915", ' ', 9}, {"0000", 'p', 0}};
    for (const row& r : rows) {
        fixture f;
        f.h.key("F5").key("Enter").type(r.time).key("Enter");
        f.h.type(std::string(1, r.letter)).key("Enter").type("Bank").keys({"Enter", "Enter"});
        f.h.then(f.box("Entry Complete?")).key("y");
        f.run();
        std::vector<store::appt_record> rs = f.stored(12, 22, 126);
        ASSERT_EQ(rs.size(), 1u) << r.time << r.letter;
        EXPECT_EQ(rs[0].hour, r.hour) << r.time << r.letter;
        EXPECT_EQ(rs[0].quarter, std::atoi(r.time + 2));
        EXPECT_EQ(rs[0].marks, store::mark_reminder | store::mark_alarm);
    }
}

TEST(reminder_form, a_stored_12_shows_as_12_p_and_midnight_as_12_a) {
    for (int hour : {12, 0}) {
        fixture f;
        f.h.run([&](pc::machine&) {
            f.p->store.open_store();
            store::appt_record* r = f.p->store.get_record(12, 22, 126, 0, 0, 1);
            r->hour = static_cast<uint8_t>(hour), r->quarter = 30, r->length = 1,
            r->marks = store::mark_reminder | store::mark_alarm;
            f.p->store.close_store();
        });
        std::string shown;
        f.h.key("F5").key("Enter").then(f.box("Reminder")).key("n");  // N at msg21 edits it
        f.h.then([&](pc::headless& t) { shown = t.text(5, 27, 7); });
        f.run();
        EXPECT_EQ(shown, hour == 12 ? "12:30 p" : "12:30 a");
    }
}

TEST(reminder_form, escape_in_the_time_of_a_new_reminder_still_keeps_it) {
    fixture f;
    f.h.key("F5").key("Enter").type("0745").key("Esc");
    f.run();
    std::vector<store::appt_record> rs = f.stored(12, 22, 126);
    ASSERT_EQ(rs.size(), 1u);
    EXPECT_EQ(rs[0].hour, 0);  // the typed time is not taken
    EXPECT_EQ(rs[0].quarter, 0);
    EXPECT_EQ(rs[0].marks, store::mark_reminder | store::mark_alarm);
}

TEST(reminder_form, deleting_a_reminder_and_a_full_day) {
    fixture f;
    f.h.run([&](pc::machine&) {  // nine appointments and a reminder: the day is full
        f.p->store.open_store();
        for (int i = 0; i < 9; ++i) {
            store::appt_record* r = f.p->store.get_record(12, 22, 126, 8 + i / 4, i % 4, 0);
            r->hour = static_cast<uint8_t>(8 + i / 4), r->quarter = static_cast<uint8_t>(i % 4), r->length = 1;
        }
        store::appt_record* r = f.p->store.get_record(12, 22, 126, 0, 0, 1);
        r->hour = 16, r->quarter = 0, r->length = 1, r->marks = store::mark_reminder;
        f.p->store.close_store();
    });
    f.h.key("F5").key("Down").key("Enter");  // an empty line: a new reminder, refused
    f.h.then(f.box("Day Full")).key("Enter");
    f.h.key("Up").key("Enter");  // the reminder's line: Y at msg21 deletes it
    f.h.then(f.box("Reminder")).key("y");
    f.run();
    EXPECT_EQ(f.titles, (std::vector<std::string>{"Day Full", "Reminder"}));
    std::vector<store::appt_record> rs = f.stored(12, 22, 126);
    EXPECT_EQ(rs.size(), 9u);
}

// A form ended by a signal or a closed terminal (the run stopped at a wait, as the host ends it): the
// record keeps what was typed so far, the fields not reached their defaults; with nothing typed no
// record is left.
TEST(forms, a_form_cut_short_keeps_what_was_typed_and_never_leaves_a_blank_record) {
    struct row {
        const char* name;
        std::function<void(pc::headless&)> keys;
        std::vector<std::string> stored;  // "hour:minute length marks message|place"
    };
    const row rows[] = {
        {"a message half typed", [](pc::headless& h) { h.key("Enter").type("Dent"); }, {"8:0 1 1 Dent|"}},
        {"in the place field",
         [](pc::headless& h) {
             h.key("Enter").type("Dentist").keys({"Enter", "Enter"}).type("Main");
         },
         {"8:0 1 1 Dentist|Main"}},
        {"nothing typed", [](pc::headless& h) { h.key("Enter"); }, {}},
        {"a reminder",
         [](pc::headless& h) {
             h.key("F5").key("Enter").type("0230").key("Enter").type("p").keys({"Enter"}).type("Call Bob");
         },
         {"14:30 1 129 |Call Bob"}},
        {"a reminder with nothing typed", [](pc::headless& h) { h.key("F5").key("Enter"); }, {}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        fixture f;
        r.keys(f.h);
        f.h.then([](pc::headless& t) { t.stop(); });  // the signal, at the next wait
        f.h.run([&](pc::machine&) { planner::activate_planner(*f.p); });
        std::vector<std::string> got;
        for (const store::appt_record& a : f.stored(12, 22, 126)) {
            std::string message = a.message.data(), place = a.place.data();
            message.erase(message.find_last_not_of(' ') + 1), place.erase(place.find_last_not_of(' ') + 1);
            int minute = a.is_reminder() ? a.quarter : a.quarter * 15;
            got.push_back(std::to_string(a.hour) + ":" + std::to_string(minute) + " " + std::to_string(a.length) + " " +
                          std::to_string(a.marks) + " " + message + "|" + place);
        }
        EXPECT_EQ(got, r.stored);
        EXPECT_TRUE(store::check_database((f.dir / "kalend.idx").string()).empty());
    }
}

}  // namespace
