// The resident life as the planner sees it: an activation after a failed settings read, and a
// planner left up over midnight.
#include <gtest/gtest.h>

#include <filesystem>

#include "resident/alarm.h"
#include "resident/resident_core.h"
#include "support/planner_fixture.h"

namespace {

// The owner's name is complemented after it is set, so the planner has to decode it before the top
// line can show it as text.
struct fixture : test::planner_fixture {
    fixture()
        : planner_fixture([](store::settings_file& s) {
              s.block.set_owner(store::owner_field::name, "Jane Doe");
              s.block.complement_owner(store::owner_field::name);  // as the file holds it
          }) {}
};

// The first activation reads the settings file and the next two find it gone. They must go on with
// the name already decoded; decoding it a second time would turn it back into unreadable bytes.
TEST(planner_side, the_owner_is_decoded_once_per_activation_even_when_the_settings_cannot_be_read) {
    fixture f;
    std::vector<std::string> owners;
    f.h.on_wait([&](pc::headless& t, const pc::wait_info&) {
        owners.push_back(t.text(0, 0, 8));
        t.key("Esc");
    });
    for (int i = 0; i < 3; ++i) {
        f.h.run([&](pc::machine&) { planner::activate_planner(*f.p); });
        // Removing a file that is no longer there returns false without throwing, so the later
        // rounds pass through here unharmed.
        std::filesystem::remove(f.dir / "klconfig.fle");  // gone for the next ones
    }
    EXPECT_EQ(owners, (std::vector<std::string>{"Jane Doe", "Jane Doe", "Jane Doe"}));
}

// No core is installed here, so the test does the timer's part by hand: it moves clock_now on and
// hands over the midnight reason. The planner stays up through it all and must notice both by
// itself.
TEST(planner_side, over_midnight_the_clock_line_and_home_follow_the_new_day_once_it_is_taken) {
    fixture f;
    f.k.resident_mode = 1;
    f.h.set_clock(2026, 12, 22, 23, 59, 50);
    resident::take_today(f.k);
    // The hour is in the high byte and the minute in the low one: 23 * 256 + 59 = 5947.
    f.k.clock_now = 23 * 256 + 59;
    int step = 0;
    std::string before, after, header_after_home;
    f.h.on_wait([&](pc::headless& t, const pc::wait_info&) {
        // Each wait of the planner is one step: note the old clock line and pass midnight, hand
        // over the new time and reason, note the new line and press Home, then note the header and
        // leave. 400 ticks are about 22 seconds, so the clock lands near 0:00:12.
        switch (step++) {
        case 0: before = t.text(0, 44, 35), t.advance(400); break;  // over midnight
        case 1:
            f.k.clock_now = resident::clock_from_ticks(t.machine().tick_count());
            f.k.background_reasons = resident::reason_midnight;  // as the timer hands it on
            // One more tick wakes the planner, which otherwise would have no event on which to
            // look at the changed state.
            t.advance(1);
            break;
        case 2: after = t.text(0, 44, 35), t.key("Home"); break;
        case 3: header_after_home = t.text(3, 2, 22), t.key("Esc"); break;
        default: t.stop();
        }
    });
    f.h.set_tick_limit(1000);
    f.h.run([&](pc::machine&) { planner::activate_planner(*f.p); });
    EXPECT_EQ(before, "Today-> Tuesday   12/22/26 11:59 pm");
    // The clock line writes the hour after midnight as 0:00. The day's name is padded to nine
    // letters, so the date keeps its column when Tuesday gives way to Wednesday.
    EXPECT_EQ(after, "Today-> Wednesday 12/23/26  0:00 am");
    EXPECT_EQ(header_after_home, "Wednesday Dec 23, 2026");
    EXPECT_EQ(f.k.view_day, 23);
}

TEST(planner_side, a_pop_up_that_cannot_come_up_says_so_at_once_and_keeps_the_hot_key_from_the_program) {
    fixture f;
    f.k.resident_mode = 1;
    std::filesystem::remove(f.dir / "klhelp.idx");
    // Row 11 is where the message's text will stand. It is kept now to show afterwards that the
    // box gave the screen back.
    std::string under = f.h.row_text(11);
    std::vector<std::string> told;
    f.h.on_wait([&](pc::headless& t, const pc::wait_info&) {
        // One key has to close the message. Should the planner wait a second time, the run ends
        // here instead of hanging.
        if (!told.empty()) t.stop();
        told = {t.text(10, 20, 9), t.text(11, 20, 28)};
        t.key("x");
    });
    int keys_left = -1;
    auto result = f.h.run([&](pc::machine& m) {
        m.store_key(pc::key_from_name("Alt+K")->word);  // left by the keyboard handler for the program
        planner::activate_planner(*f.p);
        keys_left = m.keys_waiting();
    });
    // An empty exit status means that the program did not terminate; ending it would take the
    // interrupted program down as well.
    EXPECT_FALSE(result.exit_status);  // the resident program goes on
    EXPECT_EQ(told, (std::vector<std::string>{"[Kalend!]", "Error: Can't open help file."}));
    // Both the Alt+K left in the buffer and the x that closed the message are gone, so neither
    // reaches the program underneath.
    EXPECT_EQ(keys_left, 0);
    EXPECT_EQ(f.h.row_text(11), under);  // the program's screen is back
}

TEST(planner_side, a_reminder_reads_the_same_in_the_list_and_in_its_form) {
    struct row {
        int hour;
        const char* list;  // the same time, as each writes its hours
        const char* form;
    };
    // Hours 0 and 12 are the edges of the 12-hour clock: both show as 12, with a and p to tell
    // them apart, and 13 becomes 1 p. Below ten the list pads with a space and the form with a
    // zero.
    const row rows[] = {
        {0, "12:00 a", "12:00 a"}, {12, "12:00 p", "12:00 p"}, {13, " 1:00 p", "01:00 p"}, {9, " 9:00 a", "09:00 a"}};
    for (const row& c : rows) {
        fixture f;
        f.h.run([&](pc::machine&) {
            f.p->store.open_store();
            store::appt_record* r = f.p->store.get_record(12, 22, 126, c.hour, 0, 1);
            r->hour = static_cast<uint8_t>(c.hour), r->length = 1, r->marks = store::mark_reminder | store::mark_alarm;
            f.p->store.close_store();
        });
        std::string list, form;
        f.h.key("F5");
        f.h.on_wait([&](pc::headless& t, const pc::wait_info&) {
            // The two strings double as the step counter: while list is empty the screen shows the
            // list, and after that the form. The time and its letter are separate fields in the
            // form, so they are read apart and joined with a space.
            if (list.empty()) {
                list = t.text(4, 0, 7);
                t.key("x").key("N");  // open it, and keep it rather than delete it
            } else if (form.empty()) {
                form = t.text(5, 27, 5) + " " + t.text(5, 33, 1);
                t.stop();
            }
        });
        f.h.run([&](pc::machine&) { planner::activate_planner(*f.p); });
        EXPECT_EQ(list, c.list) << c.hour;
        EXPECT_EQ(form, c.form) << c.hour;
    }
}

}  // namespace

namespace {

// klconfig saves new settings while a copy is resident: the alarm's settings hold within a second, not
// at the next pop-up.
TEST(planner_side, settings_saved_by_klconfig_reach_a_resident_copy_at_once) {
    test::planner_fixture f;
    f.k.resident_mode = 1;
    f.h.follow_files(true);
    f.h.run([&](pc::machine&) {
        f.p->store.open_store();
        resident::select_next_alarm(f.k, f.p->store);
        f.p->store.close_store();
    });
    // Marks of the store and the settings file as they are before the save, so that the rewritten
    // settings file shows as changed against them.
    f.k.files_mark = {f.p->store.closed_mark(), pc::mark_of((f.dir / "klconfig.fle").string())};
    resident::resident_core core(f.k, f.p->store, [&] { planner::activate_planner(*f.p); });
    ASSERT_EQ(core.install_resident(0x08, 0x25), 0);
    int before = f.k.applied.reshow_time;
    store::settings_file s;
    ASSERT_TRUE(store::read_settings_file((f.dir / "klconfig.fle").string(), s));
    // Picks a value that differs from the one in force, 8 if that is 7 and 7 otherwise, so the
    // check cannot pass without the settings being read again.
    s.block.set(store::setting::reshow_time, before == 7 ? 8 : 7);
    ASSERT_TRUE(store::write_settings_file((f.dir / "klconfig.fle").string(), s));
    f.h.touch_files();
    f.h.run([&](pc::machine& m) {
        // 18 ticks at 18.2 a second are just under one second. No hot key is pressed, so the new
        // value has to arrive through the timer.
        for (int i = 0; i < 18; ++i) m.wait_for_tick();  // a second
    });
    EXPECT_EQ(f.k.applied.reshow_time, before == 7 ? 8 : 7);
}

}  // namespace
