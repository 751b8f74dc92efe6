// The alarm monitor on the virtual clock: due times, the alarm box, Esc and Del, the write-back.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>

#include "pc/headless.h"
#include "resident/alarm.h"
#include "resident/alarm_outlet.h"
#include "resident/startup.h"
#include "store/calendar.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

TEST(alarm, the_monitor_reads_the_clock_from_the_tick_count) {
    struct row {
        int h, m, s;
        uint16_t clock;
    };
    const row rows[] = {{0, 0, 0, 0x0000}, {9, 15, 0, 0x090F}, {14, 7, 30, 0x0E07}, {23, 59, 59, 0x173B}};
    for (const row& r : rows)
        EXPECT_EQ(resident::clock_from_ticks(pc::ticks_from_time(r.h, r.m, r.s)), r.clock) << r.h << ":" << r.m;
}

TEST(alarm, due_times) {
    auto appt = [](int hour, int quarter, int travel) {
        store::appt_record r;
        r.hour = static_cast<uint8_t>(hour), r.quarter = static_cast<uint8_t>(quarter),
        r.travel = static_cast<uint8_t>(travel);
        r.marks = store::mark_alarm;
        return r;
    };
    EXPECT_EQ(resident::due_time(appt(9, 2, 15)), 0x090F);  // 9:30 less 15 minutes
    EXPECT_EQ(resident::due_time(appt(9, 2, 45)), 0x082D);  // 8:45, an hour borrowed
    store::appt_record reminder = appt(14, 7, 30);
    reminder.marks |= store::mark_reminder;
    EXPECT_EQ(resident::due_time(reminder), 0x0E07);  // a reminder's own time, whatever its travel
    store::appt_record kept = appt(9, 2, 15);
    kept.marks |= store::mark_realarm;
    kept.alarm_hour = 11, kept.alarm_minute = 5;
    EXPECT_EQ(resident::due_time(kept), 0x0B05);
}

// A day of 2026 with records, the monitor on the timer, and a program that waits for ticks.
struct fixture {
    test::temp_dir tmp{"alarm"};
    fs::path dir = tmp.path();
    pc::headless h;
    resident::kalend_state k{h.machine()};
    std::unique_ptr<store::appointment_store> s;
    std::vector<std::string> boxes;  // what the alarm box said each time it came up
    std::vector<uint16_t> rung_at;   // and the time of day then
    std::vector<pc::tone_event> tones;

    fixture() {
        k.startup_dir = dir.string();
        k.settings = store::default_settings(0x07);
        k.applied.alarm_switch = 1;
        k.applied.alarm_frequency = 880;
        k.applied.alarm_length = 2;
        k.applied.reshow_time = 15;
        h.set_clock(2026, 12, 22, 9, 0, 0);
        resident::take_today(k);
        s = std::make_unique<store::appointment_store>((dir / "kalend.idx").string(), store::notice_sink{});
        pc::interrupt_handler bios = h.machine().vector(0x08);
        h.machine().set_vector(0x08, [this, bios](pc::cpu_regs& r) {
            bios(r);
            resident::alarm_tick(k, *s);
        });
    }
    void add(int hour, int quarter, int travel, bool reminder, const char* text) {
        h.run([&](pc::machine&) {
            s->open_store();
            store::appt_record* r = s->get_record(12, 22, 126, hour, quarter, reminder);
            r->hour = static_cast<uint8_t>(hour), r->quarter = static_cast<uint8_t>(quarter), r->length = 1;
            r->travel = static_cast<uint8_t>(travel);
            r->marks = static_cast<uint8_t>(store::mark_alarm | (reminder ? store::mark_reminder : 0));
            std::strcpy(r->message.data(), text);
            std::strcpy(r->place.data(), "Main Street");
            s->close_store();
        });
    }
    void choose() {
        h.run([&](pc::machine&) {
            s->open_store();
            resident::select_next_alarm(k, *s);
            s->close_store();
        });
    }
    // Lets the clock run to hh:mm:ss; an alarm box that comes up is answered with `answer`.
    void run_until(int hh, int mm, int ss, const char* answer = "Esc") {
        uint32_t until = pc::ticks_from_time(hh, mm, ss);
        answer_with(answer);
        h.run([&](pc::machine& m) {
            while (m.tick_count() < until) m.wait_for_tick();
        });
    }
    // Lets the clock run on, over midnight too.
    void run_for(int seconds, const char* answer = "Esc") {
        answer_with(answer);
        h.set_tick_limit(h.ticks_passed() + seconds * 19 + 100);
        h.run([&](pc::machine& m) {
            for (int64_t i = 0, n = seconds * 182LL / 10; i < n; ++i) m.wait_for_tick();
        });
    }
    void answer_with(const char* answer) {
        h.on_wait([this, answer](pc::headless& t, const pc::wait_info&) {
            boxes.push_back(t.text(10, 20, 44) + "|" + t.text(12, 21, 12));
            rung_at.push_back(resident::clock_from_ticks(t.machine().tick_count()));
            t.key(answer);
        });
    }
    // A change made in the planner to the stored record at 9:30, as its forms make it.
    void edit(const std::function<void(store::appointment_store&, store::appt_record&)>& change) {
        h.run([&](pc::machine&) {
            s->open_store();
            store::appt_record* r = s->lookup_record(12, 22, 126, 9, 2, 0);
            ASSERT_NE(r, nullptr);
            change(*s, *r);
            s->close_store();
        });
    }
    // The time of day the box came up first, from the tones: the run started at 9:00.
};

TEST(alarm, an_appointment_rings_its_travel_time_before_the_start_and_esc_keeps_it) {
    fixture f;
    f.add(9, 2, 15, false, "Dentist");
    f.choose();
    ASSERT_TRUE(f.k.watched_alarm_set);
    f.h.set_clock(2026, 12, 22, 9, 14, 50);
    f.run_until(9, 14, 59);
    EXPECT_TRUE(f.boxes.empty());  // not yet
    f.run_until(9, 15, 10);
    ASSERT_EQ(f.boxes.size(), 1u);
    std::string top = "┌[Kalend!]";
    for (int i = 0; i < 33; ++i) top += "─";
    EXPECT_EQ(f.boxes[0], top + "┐|Dentist     ");
    EXPECT_FALSE(f.h.tones().empty());
    const store::appt_record& r = f.k.watched_alarm.record;
    EXPECT_EQ(r.marks & (store::mark_alarm | store::mark_realarm | store::mark_alarm_given),
              store::mark_alarm | store::mark_realarm | store::mark_alarm_given);
    EXPECT_EQ(std::make_pair(int{r.alarm_hour}, int{r.alarm_minute}), std::make_pair(9, 30));  // 9:15 + 15
    EXPECT_EQ(f.k.pending_reasons, 0x01);
    // The box is gone and the screen under it is back.
    EXPECT_EQ(f.h.text(10, 20, 10), "          ");
}

TEST(alarm, a_program_at_rest_is_woken_for_each_look_so_an_alarm_rings_as_soon_as_without_rests) {
    std::vector<int64_t> rung;  // ticks after 9:29:50 when the tone began
    std::vector<int> waits;
    for (bool rests : {false, true}) {
        fixture f;
        f.add(9, 2, 0, false, "Dentist");
        f.choose();
        f.h.set_clock(2026, 12, 22, 9, 29, 50);
        f.h.take_rests(rests);
        f.answer_with("Esc");
        f.h.advance(400);
        uint32_t until = pc::ticks_from_time(9, 30, 10);
        f.h.run([&](pc::machine& m) {
            while (m.tick_count() < until) m.release_time_slice();  // a screen that stands still
        });
        ASSERT_FALSE(f.h.tones().empty()) << rests;
        rung.push_back(f.h.tones().front().tick);
        waits.push_back(f.h.presents());
    }
    EXPECT_EQ(rung[1], rung[0]);
    EXPECT_GE(rung[1], 182);             // not before 9:30
    EXPECT_LE(rung[1], 182 + 91);        // and within the monitor's five seconds after it
    EXPECT_LT(waits[1] * 10, waits[0]);  // it did rest
}

TEST(alarm, a_reminder_rings_at_its_own_time_and_del_removes_it_for_good) {
    fixture f;
    f.add(14, 7, 30, true, "Call home");
    f.choose();
    f.h.set_clock(2026, 12, 22, 14, 6, 55);
    f.run_until(14, 20, 0, "Del");
    ASSERT_EQ(f.boxes.size(), 1u);
    const store::appt_record& r = f.k.watched_alarm.record;
    EXPECT_EQ(r.marks & (store::mark_alarm | store::mark_alarm_given), store::mark_alarm_given);
    // Written back at the next selection, and nothing else is left to watch.
    f.choose();
    EXPECT_FALSE(f.k.watched_alarm_set);
    f.h.run([&](pc::machine&) {
        f.s->open_store();
        store::day_slot* day = f.s->load_day(12, 22, 126);
        ASSERT_NE(day, nullptr);
        EXPECT_EQ(day->first->marks, store::mark_reminder | store::mark_alarm_given);
        f.s->close_store();
    });
}

TEST(alarm, keys_typed_while_the_box_is_up_reach_the_program_under_it_in_order_when_it_closes) {
    fixture f;
    f.add(14, 7, 0, true, "Call home");
    f.choose();
    f.h.set_clock(2026, 12, 22, 14, 6, 55);
    bool box_seen = false;
    f.h.on_wait([&](pc::headless& t, const pc::wait_info&) {
        if (!box_seen && t.text(10, 20, 10) == "┌[Kalend!]") {
            box_seen = true;
            t.type("ls -l").key("Enter").key("Del");       // typed at the shell as the box came up, then the answer
            t.then([](pc::headless& u) { u.type("x"); });  // and a key typed after it closed
            return;
        }
        t.advance(1);
    });
    std::string under;  // what the program under the box reads
    f.h.run([&](pc::machine& m) {
        while (under.size() < 7) {
            if (f.k.display.key_ready()) under += static_cast<char>(f.k.display.get_key() & 0xFF);
            else m.release_time_slice();
        }
    });
    EXPECT_TRUE(box_seen);
    EXPECT_EQ(under, "ls -l\rx");
    EXPECT_EQ(f.k.watched_alarm.record.marks & store::mark_alarm_given, store::mark_alarm_given);  // Del answered
}

TEST(alarm, a_kept_alarm_comes_back_after_the_reshow_time) {
    struct row {
        int reshow;
        int again_h, again_m;
    };
    const row rows[] = {{15, 11, 5}, {0, 10, 50}};
    for (const row& r : rows) {
        fixture f;
        f.k.applied.reshow_time = r.reshow;
        f.add(11, 0, 10, false, "Review");
        f.choose();
        f.h.set_clock(2026, 12, 22, 10, 49, 55);  // due 10:50; the first check comes five seconds on
        f.run_until(10, 50, 4);
        ASSERT_EQ(f.boxes.size(), 1u);
        EXPECT_EQ(f.k.watched_alarm.record.alarm_hour, r.again_h);
        EXPECT_EQ(f.k.watched_alarm.record.alarm_minute, r.again_m);
        f.run_until(r.again_h, r.again_m, r.reshow ? 0 : 4);
        EXPECT_EQ(f.boxes.size(), 1u) << r.reshow;
        f.run_until(r.again_h, r.again_m, 12, "Del");
        EXPECT_EQ(f.boxes.size(), 2u) << r.reshow;  // rang once more, from the copy
    }
}

TEST(alarm, with_alarms_off_nothing_rings_until_they_are_on_again) {
    fixture f;
    f.add(9, 1, 0, false, "Stand-up");
    f.choose();
    f.k.applied.alarm_switch = 0;
    f.h.set_clock(2026, 12, 22, 9, 14, 0);
    f.run_until(9, 20, 0);
    EXPECT_TRUE(f.boxes.empty());
    f.k.applied.alarm_switch = 1;
    f.run_until(9, 20, 10);
    EXPECT_EQ(f.boxes.size(), 1u);
}

TEST(alarm, switched_off_with_f3_in_another_planner_over_the_directory_nothing_rings_here_either) {
    fixture f;
    f.add(9, 1, 0, false, "Stand-up");
    f.choose();
    int told = 0;
    f.k.alarm_shown = [&told](const store::appt_record&) { ++told; };
    ASSERT_TRUE(store::publish_alarm_switch(f.k.startup_dir, false));  // what F3 leaves for every program
    f.h.set_clock(2026, 12, 22, 9, 14, 0);
    f.run_until(9, 20, 0);
    EXPECT_TRUE(f.boxes.empty());
    EXPECT_EQ(told, 0);  // and no command ran
    EXPECT_EQ(f.k.applied.alarm_switch, 0);
}

TEST(alarm, the_next_alarm_is_the_earliest_armed_record_of_today) {
    fixture f;
    f.add(15, 0, 0, false, "Late");
    f.add(10, 0, 50, false, "Far away");  // due first: 9:10, its travel time before the start
    f.add(10, 3, 0, true, "Reminder");
    f.add(9, 0, 0, false, "Early");
    f.h.run([&](pc::machine&) {
        f.s->open_store();
        store::appt_record* early = f.s->get_record(12, 22, 126, 9, 0, 0);
        early->marks = 0;  // not armed
        f.s->close_store();
    });
    f.choose();
    ASSERT_TRUE(f.k.watched_alarm_set);
    EXPECT_STREQ(f.k.watched_alarm.record.message.data(), "Far away");
    EXPECT_EQ(f.k.watched_alarm.record.next, nullptr);
    EXPECT_EQ(std::make_tuple(f.k.watched_alarm.month, f.k.watched_alarm.day, f.k.watched_alarm.year),
              std::make_tuple(12, 22, 126));
}

TEST(alarm, the_box_is_not_drawn_in_other_video_modes_but_still_waits) {
    fixture f;
    f.h.machine().poke8(pc::bda::segment, pc::bda::video_mode, 2);
    f.add(9, 1, 0, false, "Stand-up");
    f.choose();
    f.h.set_clock(2026, 12, 22, 9, 14, 58);
    f.run_until(9, 15, 10);
    ASSERT_EQ(f.boxes.size(), 1u);
    EXPECT_EQ(f.boxes[0].substr(0, 3), "   ");  // nothing drawn
}

constexpr uint16_t at(int hour, int minute) { return static_cast<uint16_t>(hour * 256 + minute); }

TEST(alarm, the_next_alarm_is_the_one_due_first) {
    fixture f;
    f.add(10, 1, 0, false, "On time");
    f.add(10, 2, 45, false, "Far away");  // 10:30 with 45 minutes of travel: due at 9:45
    f.choose();
    f.h.set_clock(2026, 12, 22, 9, 44, 55);
    f.run_until(10, 0, 0, "Del");
    ASSERT_EQ(f.rung_at.size(), 1u);
    EXPECT_EQ(f.boxes[0].substr(f.boxes[0].find('|') + 1), "Far away    ");
    EXPECT_EQ(f.rung_at[0], at(9, 45));
    f.choose();  // the answer written back; the other is next
    f.run_until(10, 20, 0, "Del");
    EXPECT_EQ(f.rung_at, (std::vector<uint16_t>{at(9, 45), at(10, 15)}));
}

TEST(alarm, the_monitor_never_undoes_an_edit_of_the_watched_record) {
    using edit = std::function<void(store::appointment_store&, store::appt_record&)>;
    const edit switch_off = [](store::appointment_store&, store::appt_record& r) {
        r.marks = static_cast<uint8_t>(r.marks & ~store::mark_alarm);
    };
    const edit move_to_11 = [](store::appointment_store&, store::appt_record& r) { r.hour = 11, r.quarter = 0; };
    const edit remove = [](store::appointment_store& s, store::appt_record& r) {
        r.marks |= store::mark_deleted;
        s.remove_record(12, 22, 126, &r);
    };
    const edit rearm_with_travel_10 = [](store::appointment_store&, store::appt_record& r) {
        r.marks = store::mark_alarm, r.alarm_hour = 0, r.alarm_minute = 0, r.travel = 10;
    };
    struct row {
        const char* what;
        int answered;  // 0: not rung; 1: rung at 9:15 and kept (due again 9:45); 2: and written back
        edit change;
        std::vector<uint16_t> rings;  // the boxes after the edit, up to 11:30
    };
    const row rows[] = {
        {"alarm switched off", 0, switch_off, {}},
        {"time moved", 0, move_to_11, {at(10, 45)}},
        {"record deleted", 0, remove, {}},
        {"kept alarm edited", 2, rearm_with_travel_10, {at(9, 20)}},
        {"switched off while the box's answer waited", 1, switch_off, {}},
        {"moved while the box's answer waited", 1, move_to_11, {at(10, 45)}},
        {"deleted while the box's answer waited", 1, remove, {}},
    };
    for (const row& c : rows) {
        fixture f;
        f.k.applied.reshow_time = 30;
        f.add(9, 2, 15, false, "Dentist");
        f.choose();
        if (c.answered) {
            f.h.set_clock(2026, 12, 22, 9, 14, 55);
            f.run_until(9, 15, 10, "Esc");
            ASSERT_EQ(f.rung_at.size(), 1u) << c.what;
            if (c.answered == 2) f.choose();
        }
        f.edit(c.change);
        f.choose();  // as the form does after a change of today
        f.rung_at.clear();
        f.h.set_tick_limit(3LL * 3600 * 19);
        f.run_until(11, 30, 0, "Del");
        EXPECT_EQ(f.rung_at, c.rings) << c.what;
    }
}

TEST(alarm, of_two_reminders_at_one_time_the_answer_goes_to_the_one_that_rang) {
    fixture f;
    f.add(14, 7, 0, true, "Given");
    f.add(14, 7, 0, true, "Armed");
    f.h.run([&](pc::machine&) {
        f.s->open_store();
        for (store::appt_record* r = f.s->lookup_record(12, 22, 126, 14, 7, 1); r; r = r->next)
            if (std::strcmp(r->message.data(), "Given") == 0) r->marks = store::mark_reminder | store::mark_alarm_given;
        f.s->close_store();
    });
    f.choose();
    ASSERT_STREQ(f.k.watched_alarm.record.message.data(), "Armed");
    f.h.set_clock(2026, 12, 22, 14, 6, 55);
    f.run_until(14, 7, 10, "Del");
    f.choose();  // written back onto "Armed", not onto the first record at 14:07
    EXPECT_FALSE(f.k.watched_alarm_set);
    f.run_until(14, 30, 0, "Del");
    EXPECT_EQ(f.rung_at, std::vector<uint16_t>{at(14, 7)});
}

TEST(alarm, a_kept_alarm_comes_back_from_the_answer_not_the_ring) {
    fixture f;
    f.add(10, 0, 15, false, "Review");
    f.choose();
    f.h.set_clock(2026, 12, 22, 9, 44, 55);
    f.h.on_wait([&](pc::headless& t, const pc::wait_info&) {
        f.rung_at.push_back(resident::clock_from_ticks(t.machine().tick_count()));
        if (f.rung_at.size() == 2) t.stop();
        t.set_clock(2026, 12, 22, 11, 18, 0);  // the box stood unanswered until 11:18
        t.key("Esc");
    });
    f.h.run([](pc::machine& m) {
        for (;;) m.wait_for_tick();
    });
    EXPECT_EQ(f.rung_at, (std::vector<uint16_t>{at(9, 45), at(11, 33)}));
}

TEST(alarm, a_kept_alarm_whose_reshow_passes_midnight_rings_after_it) {
    fixture f;
    f.k.applied.reshow_time = 5;
    f.h.set_clock(2026, 12, 22, 23, 56, 0);
    f.add(23, 57, 0, true, "Late call");
    f.choose();
    f.run_for(5 * 60);  // rings at 23:57, Esc: again at 24:02, and the clock goes past midnight
    ASSERT_EQ(f.rung_at, std::vector<uint16_t>{at(23, 57)});
    // Midnight: the background activation takes the new day and chooses again.
    resident::take_today(f.k);
    EXPECT_EQ(f.k.today_day, 23);
    f.choose();
    ASSERT_TRUE(f.k.watched_alarm_set);
    f.run_for(2 * 60);
    EXPECT_EQ(f.rung_at, (std::vector<uint16_t>{at(23, 57), at(0, 2)}));
    f.choose();  // kept once more at 0:02: again at 0:07, still on the record of 22 December
    f.run_for(5 * 60, "Del");
    EXPECT_EQ(f.rung_at, (std::vector<uint16_t>{at(23, 57), at(0, 2), at(0, 7)}));
    f.choose();
    EXPECT_FALSE(f.k.watched_alarm_set);
    f.h.run([&](pc::machine&) {
        f.s->open_store();
        store::day_slot* day = f.s->load_day(12, 22, 126);
        ASSERT_NE(day, nullptr);
        EXPECT_EQ(day->first->marks & (store::mark_alarm | store::mark_alarm_given), store::mark_alarm_given);
        EXPECT_EQ(at(day->first->alarm_hour, day->first->alarm_minute), at(24, 7));
        f.s->close_store();
    });
}

TEST(alarm, the_world_outside_is_told_as_the_box_comes_up_and_a_missing_command_changes_nothing) {
    fixture f;
    std::vector<std::string> told;  // the message, and whether the box stood on the screen then
    resident::alarm_outlet outlet({"/nonexistent/kalend-notify"});
    f.k.alarm_shown = [&](const store::appt_record& r) {
        outlet.tell(r);
        told.push_back(std::string(r.message.data()) + (f.h.text(13, 20, 7) == "│ Press" ? " (box up)" : ""));
    };
    f.add(9, 1, 0, false, "Stand-up");
    f.choose();
    f.h.set_clock(2026, 12, 22, 9, 14, 58);
    f.run_until(9, 15, 10, "Del");
    EXPECT_EQ(told, std::vector<std::string>{"Stand-up (box up)"});
    ASSERT_EQ(f.boxes.size(), 1u);
    EXPECT_EQ(f.k.watched_alarm.record.marks & (store::mark_alarm | store::mark_alarm_given), store::mark_alarm_given);
}

}  // namespace
