// The resident core on the headless machine: installation and its refusals, the DOS flags, the
// hot key, the safe moment to pop up, and what the pop-up leaves as it found it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "pc/headless.h"
#include "resident/alarm.h"
#include "resident/resident_core.h"
#include "resident/startup.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Holds a headless machine with a core whose pop-up routine just counts its calls and notes the
// PSP and the interrupt flag it finds, so a test can tell when and in what state the core
// activated it. Members are built in declaration order: k needs h.machine(), and dir needs tmp, so
// h and tmp must stay ahead of them.
struct fixture {
    test::temp_dir tmp{"core"};
    fs::path dir = tmp.path();
    pc::headless h;
    resident::kalend_state k{h.machine()};
    std::unique_ptr<store::appointment_store> s;
    std::unique_ptr<resident::resident_core> core;
    int activations = 0;
    int background = 0;
    uint16_t psp_inside = 0;
    bool interrupts_inside = false;

    explicit fixture(pc::dos_version v = {3, 30}) : h({.video_mode = 3, .version = v}) {
        k.startup_dir = dir.string();
        k.settings = store::default_settings(0x07);
        s = std::make_unique<store::appointment_store>((dir / "kalend.idx").string(), store::notice_sink{});
        core = std::make_unique<resident::resident_core>(k, *s, [this] {
            ++activations;
            // Nonzero reasons mark a background activation, zero reasons one the user asked for.
            // They are counted first and cleared next, so that the same reason does not make a
            // later activation look like background too.
            if (k.background_reasons) ++background;
            k.background_reasons = 0;
            psp_inside = h.machine().dos().current_psp();
            interrupts_inside = h.machine().interrupts_enabled();
        });
    }
    // 0x08 is the Alt bit of the BIOS shift state and 0x25 (37) the scan code of K. The result is
    // 0 on success, or the number of the refusal.
    int install() { return core->install_resident(0x08, 0x25); }  // Alt+K
    // Keys as the shell's prompt takes them: the keyboard interrupt, then DOS's idle call.
    void at_the_prompt(std::initializer_list<std::string_view> keys) {
        for (std::string_view name : keys) h.key(name);
        // The loop below has no exit of its own. Once the keys given above are used up and the
        // machine waits again, this callback ends the run.
        h.on_wait([](pc::headless& t, const pc::wait_info&) { t.stop(); });
        h.run([&](pc::machine& m) {
            for (;;) {
                // The keyboard interrupt comes in here and records the hot key; the idle call
                // after it is the moment at which the core may pop up. In the other order a key
                // would have to wait for the next round.
                m.release_time_slice();
                m.dos().idle_call();
                while (m.take_key()) {}
            }
        });
    }
};

// A refusal must come before the first change to the machine, so each row checks the code and then
// that the timer vector is unhooked and nothing stays resident.
TEST(install, refusals_change_nothing) {
    struct row {
        const char* what;
        pc::dos_version version;
        std::function<void(pc::machine&)> before;
        int code;
    };
    const row rows[] = {
        {"DOS 1", {1, 25}, nullptr, 1},
        {"the DOS 2 print spooler",
         {2, 11},
         [](pc::machine& m) { m.set_vector(0x2F, [](pc::cpu_regs& r) { r.set_ah(0x01); }); },
         2},
        {"a copy already resident",
         {3, 30},
         [](pc::machine& m) {
             // Gives the answer a resident copy gives: function 0xEE comes back with AL = 0xFF.
             // Other functions are left untouched, so the spooler probe sees nothing and the
             // result is 3 rather than 2.
             m.set_vector(0x2F, [](pc::cpu_regs& r) {
                 if (r.ah() == 0xEE) r.set_al(0xFF);
             });
         },
         3},
        {"no critical-error flag to be found",
         {3, 0},
         [](pc::machine& m) {
             // With 64 KB of zeros in the DOS segment the search for the flag has nothing to
             // recognise. The counter is 32 bits wide because a 16-bit one would wrap from 0xFFFF
             // to 0 and never end the loop.
             for (uint32_t off = 0; off < 0x10000; ++off) m.poke8(m.dos().dos_segment(), static_cast<uint16_t>(off), 0);
         },
         4},
    };
    for (const row& r : rows) {
        fixture f(r.version);
        // The DOS 1 row has no preparation, and calling an empty std::function would throw.
        if (r.before) r.before(f.h.machine());
        // Two std::function objects cannot be compared with each other, so the type of the
        // callable inside serves as the handler's identity. It is read after the row's
        // preparation, so a difference can come only from the install.
        auto before08 = f.h.machine().vector(0x08).target_type().name();
        EXPECT_EQ(f.install(), r.code) << r.what;
        EXPECT_STREQ(f.h.machine().vector(0x08).target_type().name(), before08) << r.what;  // nothing hooked
        EXPECT_FALSE(f.h.machine().dos().resident()) << r.what;
    }
}

// The flag's address is compared with the one the simulated DOS itself knows, for versions from
// 2.11 to 20.40, so a search that settles on a wrong byte shows up. A failed install ends the test
// at that version, as the pointers would mean nothing.
TEST(install, the_critical_error_flag_of_every_dos_version) {
    for (pc::dos_version v : {pc::dos_version{2, 11}, {3, 0}, {3, 10}, {3, 30}, {6, 22}, {10, 0}, {20, 40}}) {
        fixture f(v);
        ASSERT_EQ(f.install(), 0);
        EXPECT_EQ(f.core->criterr_ptr, f.h.machine().dos().critical_error_address())
            << int(v.major) << "." << int(v.minor);
        EXPECT_EQ(f.core->indos_ptr, f.h.machine().dos().indos_address());
        ASSERT_TRUE(f.h.machine().dos().resident());
        EXPECT_EQ(f.h.machine().dos().resident()->paragraphs, f.core->resident_paragraphs);
        // Offset 0x2C of a PSP holds the segment of the program's environment. That block must be
        // given back at the install, or it would take up memory for as long as the copy is
        // resident.
        EXPECT_FALSE(f.h.machine().dos().is_allocated(f.h.machine().peek16(f.h.machine().dos().program_psp(), 0x2C)));
    }
}

TEST(install, the_multiplex_answer_and_a_second_copy_on_dos_2) {
    fixture f({2, 11});
    ASSERT_FALSE(f.h.machine().vector(0x2F));  // no multiplex handler at all
    ASSERT_EQ(f.install(), 0);
    // The handler answers through AX, so the register is loaded afresh before each call. 0xEE00
    // asks whether a copy is there and gets 0xFF in AL; another function under 0xEE, such as
    // 0xEE05, comes back as it was.
    pc::cpu_regs r;
    r.ax = 0xEE00;
    f.h.machine().interrupt(0x2F, r);
    EXPECT_EQ(r.ax, 0xEEFF);
    r.ax = 0xEE05;
    f.h.machine().interrupt(0x2F, r);
    EXPECT_EQ(r.ax, 0xEE05);
    r.ax = 0xFF00;  // the spooler probe goes on to the empty handler and comes back unchanged
    f.h.machine().interrupt(0x2F, r);
    EXPECT_EQ(r.ah(), 0xFF);
    // The second core shares the state and store of the first but has vectors of its own. It
    // learns of the first through interrupt 0x2F alone and refuses with 3, so its empty pop-up
    // routine has nothing to do.
    resident::resident_core second(f.k, *f.s, [] {});
    EXPECT_EQ(second.install_resident(0x08, 0x25), 3);
}

TEST(install, each_handler_can_be_called_alone_and_none_runs_before_its_vector_is_saved) {
    fixture f;
    pc::cpu_regs r;
    EXPECT_THROW(f.core->timer_handler(r), std::logic_error);  // nothing saved to chain to yet
    ASSERT_EQ(f.install(), 0);
    struct row {
        resident::vector_slot slot;
        void (resident::resident_core::*handler)(pc::cpu_regs&);
        int counted;  // the handler's own count while the previous handler runs
    };
    const row rows[] = {
        {resident::print_screen_slot, &resident::resident_core::print_screen_handler, 1},
        {resident::video_slot, &resident::resident_core::video_handler, 1},
        {resident::disk_slot, &resident::resident_core::disk_handler, 1},
        {resident::keyboard_slot, &resident::resident_core::keyboard_handler, 0},
        {resident::idle_slot, &resident::resident_core::idle_handler, 0},
    };
    for (const row& c : rows) {
        // Starts at -1, a value no count has, so a handler that never chains is told apart from
        // one that chains with a count of 0.
        int seen = -1;
        // Puts a probe in place of the saved handler. It runs in the middle of the core's handler,
        // the one moment at which the raised count can be seen; afterwards it must be 0 again, or
        // pop-ups would be blocked for good.
        f.core->vectors[c.slot].previous = [&](pc::cpu_regs&) { seen = f.core->vectors[c.slot].in_service; };
        (f.core.get()->*c.handler)(r);
        EXPECT_EQ(seen, c.counted) << int(f.core->vectors[c.slot].vector);
        EXPECT_EQ(f.core->vectors[c.slot].in_service, 0) << int(f.core->vectors[c.slot].vector);
    }
    int passed_on = 0;
    f.core->vectors[resident::multiplex_slot].previous = [&](pc::cpu_regs&) { ++passed_on; };
    // 0xEE00 is answered and 0xEE05 is swallowed, both without chaining; 0x1600 belongs to someone
    // else and is passed on. That makes one call out of three.
    for (uint16_t ax : {uint16_t{0xEE00}, uint16_t{0xEE05}, uint16_t{0x1600}}) {
        r.ax = ax;
        f.core->multiplex_handler(r);
    }
    EXPECT_EQ(passed_on, 1);  // only another program's call goes on
}

// clock_now packs the hour into the high byte and the minute into the low one: 14:41:20 gives 14 *
// 256 + 41 = 3625, the seconds dropped. No tick runs between the install and the check, so the
// install itself has to set it.
TEST(install, the_clock_the_planner_shows_is_right_before_the_first_alarm_check) {
    fixture f;
    f.h.set_clock(2026, 12, 22, 14, 41, 20);
    ASSERT_EQ(f.install(), 0);
    EXPECT_EQ(f.k.clock_now, 14 * 256 + 41);
}

// The comparison uses the low four bits of the shift state: right Shift 0x01, left Shift 0x02,
// Ctrl 0x04, Alt 0x08. Ctrl+Alt gives 0x0C, which is not 0x08, while NumLock's 0x20 falls outside
// the mask; a stored 0x28 likewise counts as 0x08.
TEST(hot_key, matches_the_four_shift_bits_only) {
    struct row {
        std::vector<std::string_view> keys;
        uint8_t stored_shift;
        bool pops;
    };
    const row rows[] = {
        {{"Alt+K"}, 0x08, true},
        {{"Ctrl+Alt+K"}, 0x08, false},  // an extra shift key: nothing
        {{"k"}, 0x08, false},
        {{"Alt+L"}, 0x08, false},
        {{"NumLock", "Alt+K"}, 0x08, true},  // a lock key is ignored
        {{"Alt+K"}, 0x28, true},             // so is one stored with the hot key
        {{"RShift+F10"}, 0x02, false},       // right and left Shift are different keys
        {{"Shift+F10"}, 0x02, true},
    };
    for (const row& r : rows) {
        fixture f;
        // The hot key is F10 (scan code 0x44) for the rows that end in F10 and K for the others.
        // The row with Alt+L therefore still installs Alt+K and must not match.
        f.core->install_resident(r.stored_shift, r.keys.back().find("F10") != std::string_view::npos ? 0x44 : 0x25);
        for (std::string_view name : r.keys) f.h.key(name);
        f.h.on_wait([](pc::headless& t, const pc::wait_info&) { t.stop(); });
        // The same prompt as at_the_prompt, written out because that method takes an
        // initializer_list, which cannot be made from the row's vector.
        f.h.run([&](pc::machine& m) {
            for (;;) {
                m.release_time_slice();
                m.dos().idle_call();
                while (m.take_key()) {}
            }
        });
        EXPECT_EQ(f.activations, r.pops ? 1 : 0) << r.keys.back();
    }
}

TEST(pop_up, from_the_idle_call_at_the_prompt_and_from_the_timer) {
    fixture f;
    ASSERT_EQ(f.install(), 0);
    f.at_the_prompt({"Alt+K"});  // DOS waits at its prompt with InDOS 1: the idle call pops it up
    EXPECT_EQ(f.activations, 1);
    // The request is used up by the activation; left at 0xFF, it would pop up again at the next
    // safe moment.
    EXPECT_EQ(f.core->hotkey_seen, 0);
    EXPECT_TRUE(f.interrupts_inside);

    fixture g;  // a program that computes (InDOS 0): the next tick pops it up
    ASSERT_EQ(g.install(), 0);
    g.h.key("Alt+K");
    g.h.run([&](pc::machine& m) {
        // Delivers the key and nothing more. The keyboard handler records the request without
        // popping up itself, so the count is still 0 until the tick.
        m.release_time_slice();
        EXPECT_EQ(g.activations, 0);
        m.wait_for_tick();
        EXPECT_EQ(g.activations, 1);
    });
}

// Each row sets one busy condition and leaves the others clear, so a check dropped from the core
// fails exactly one row. InDOS 1 is acceptable inside the idle call, but from the timer it means
// that DOS is at work.
TEST(pop_up, waits_while_dos_or_the_bios_is_busy) {
    struct row {
        const char* what;
        std::function<void(fixture&)> busy;
    };
    const row rows[] = {
        {"InDOS above 1", [](fixture& f) { f.h.machine().dos().set_indos(2); }},
        {"the critical-error flag", [](fixture& f) { f.h.machine().dos().set_critical_error(1); }},
        {"a disk service", [](fixture& f) { f.core->vectors[4].in_service = 1; }},
        {"a video service", [](fixture& f) { f.core->vectors[3].in_service = 1; }},
        {"InDOS 1 outside the idle call", [](fixture& f) { f.h.machine().dos().set_indos(1); }},
    };
    for (const row& r : rows) {
        fixture f;
        ASSERT_EQ(f.install(), 0);
        r.busy(f);
        f.h.key("Alt+K").advance(40);
        f.h.run([&](pc::machine& m) {
            // One slice for the key and 40 for the ticks queued above, which gives the timer about
            // two seconds of chances to pop up by mistake.
            for (int i = 0; i < 41; ++i) m.release_time_slice();
        });
        EXPECT_EQ(f.activations, 0) << r.what;
        EXPECT_EQ(f.core->hotkey_seen, 0xFF) << r.what;  // the request waits as long as it has to
    }
    fixture f;  // a hardware interrupt in service: a hook of the keyboard that pops up before the BIOS ends it
    ASSERT_EQ(f.install(), 0);
    // 0x0B makes the interrupt controller answer reads of its command port with the in-service
    // register, from which a hardware interrupt not yet ended can be told.
    f.h.machine().out(pc::port::pic_command, 0x0B);
    f.core->hotkey_seen = 0xFF;
    bool inside_irq = false;
    // Keeps the core's own handler so that the hook can sit on top of it. The hook asks
    // hardware_busy before it chains, while the keyboard interrupt is still in service; after the
    // chained call the BIOS would already have ended it.
    pc::interrupt_handler ours = f.h.machine().vector(0x09);
    f.h.machine().set_vector(0x09, [&](pc::cpu_regs& r) {
        inside_irq = f.core->hardware_busy();
        ours(r);
    });
    f.h.key("x");
    f.h.run([&](pc::machine& m) { m.release_time_slice(); });
    EXPECT_TRUE(inside_irq);
}

// The tick finds both a pending reason and a recorded hot key. One activation serves the two, with
// the reason set, and takes the request with it, so no visible planner follows.
TEST(pop_up, a_background_request_and_the_hot_key_make_one_background_activation) {
    fixture f;
    ASSERT_EQ(f.install(), 0);
    f.k.pending_reasons = 0x01;  // an alarm was answered
    f.h.key("Alt+K");
    int keys_left = -1;
    f.h.run([&](pc::machine& m) {
        m.release_time_slice();  // the hot key comes
        m.wait_for_tick();       // and the next tick hands the reason on
        keys_left = m.keys_waiting();
    });
    EXPECT_EQ(f.activations, 1);
    EXPECT_EQ(f.background, 1);
    EXPECT_EQ(f.core->hotkey_seen, 0);
    EXPECT_EQ(keys_left, 1);  // the hot key's keystroke stays for the interrupted program
}

TEST(pop_up, puts_back_the_interrupted_programs_context) {
    fixture f;
    pc::dos_state& dos = f.h.machine().dos();
    // The interrupted program gets values unlike the planner's own, so that a context left
    // unrestored cannot pass for a restored one.
    dos.set_current_psp(0x3000);
    dos.set_dta({0x3000, 0x0080});
    dos.set_ctrl_break(true);
    pc::extended_error e{.ax = 0x0002, .bx = 0x0801, .cx = 0x0200};
    dos.set_extended_error(e);
    int break_calls = 0;
    dos.set_vector(0x1B, [&](pc::cpu_regs&) { ++break_calls; });
    bool break_inside = true;
    // The core is replaced before the install, while no vector leads to the old one. Replacing it
    // later would leave the machine's handlers pointing at a destroyed object.
    f.core = std::make_unique<resident::resident_core>(f.k, *f.s, [&] {
        f.psp_inside = dos.current_psp();
        break_inside = dos.ctrl_break();
        pc::cpu_regs r;
        f.h.machine().interrupt(0x1B, r);  // the pop-up's own: ignored
        // Overwrites the error the interrupted program has yet to read, as a file operation in the
        // pop-up could, so the check below proves that it was put back.
        dos.set_extended_error({});
    });
    ASSERT_EQ(f.core->install_resident(0x08, 0x25), 0);
    // The state the keyboard handler leaves after the hot key. Setting it directly keeps a
    // keystroke out of this test.
    f.core->hotkey_seen = 0xFF;
    f.h.run([&](pc::machine& m) { m.wait_for_tick(); });
    EXPECT_EQ(f.psp_inside, dos.program_psp());
    EXPECT_FALSE(break_inside);
    EXPECT_EQ(break_calls, 0);
    EXPECT_EQ(dos.current_psp(), 0x3000);
    EXPECT_EQ(dos.dta(), (pc::far_ptr{0x3000, 0x0080}));
    EXPECT_TRUE(dos.ctrl_break());
    EXPECT_EQ(dos.get_extended_error(), e);
    pc::cpu_regs r;
    f.h.machine().interrupt(0x1B, r);
    EXPECT_EQ(break_calls, 1);  // its own Ctrl-Break handler is back
}

TEST(pop_up, midnight_brings_a_background_activation_that_watches_the_new_days_alarm) {
    fixture f;
    f.h.set_clock(2026, 12, 22, 23, 59, 50);
    resident::take_today(f.k);
    f.k.applied.alarm_switch = 1;
    f.h.run([&](pc::machine&) {  // today's alarm already given; one early tomorrow
        f.s->open_store();
        for (auto [d, hour, marks] :
             {std::tuple{22, 23, store::mark_alarm_given}, std::tuple{23, 7, store::mark_alarm}}) {
            store::appt_record* r = f.s->get_record(12, d, 126, hour, 0, 0);
            r->hour = static_cast<uint8_t>(hour), r->length = 1, r->marks = marks;
        }
        // Looks at today alone: the alarm of the 23rd is already stored, yet with the one of the
        // 22nd given nothing is watched. The midnight activation is what has to pick it up.
        resident::select_next_alarm(f.k, *f.s);
        f.s->close_store();
    });
    ASSERT_FALSE(f.k.watched_alarm_set);
    // The activation's background form, as the planner has it.
    f.core = std::make_unique<resident::resident_core>(f.k, *f.s, [&] {
        // The date must be taken before the alarm is selected. Otherwise the selection would still
        // look at the 22nd and find nothing to watch.
        resident::take_today(f.k);
        if (!f.k.background_reasons) return;
        ++f.background;
        f.s->open_store();
        resident::select_next_alarm(f.k, *f.s);
        f.s->close_store();
        f.k.background_reasons = 0;
    });
    ASSERT_EQ(f.core->install_resident(0x08, 0x25), 0);
    // At 18.2 ticks a second, 400 ticks are about 22 seconds, and midnight is 10 seconds or some
    // 182 ticks away. The remaining ticks would show a second activation.
    f.h.advance(400);
    f.h.run([&](pc::machine& m) {
        for (int i = 0; i < 400; ++i) m.release_time_slice();
    });
    EXPECT_EQ(f.background, 1);  // once: reading the date reset the midnight flag
    EXPECT_EQ(f.k.today_day, 23);
    ASSERT_TRUE(f.k.watched_alarm_set);
    EXPECT_EQ(f.k.watched_alarm.day, 23);
    EXPECT_EQ(f.k.watched_alarm.record.hour, 7);
}

TEST(pop_up, alarms_missed_while_nothing_watched_ring_once_each_earliest_first) {
    // At a resident start at 12:00, and when the clock jumps from 8:00 to 12:00 (a machine resumed
    // from suspend): today's unanswered alarms that came due meanwhile.
    for (bool jump : {false, true}) {
        fixture f;
        f.k.applied.alarm_switch = 1;
        f.h.set_clock(2026, 12, 22, jump ? 8 : 12, 0, 0);
        resident::take_today(f.k);
        f.h.run([&](pc::machine&) {
            f.s->open_store();
            struct rec {
                int hour, quarter, travel;
                uint8_t marks;
                char name;
            };
            // Due times count the travel time: b is at 11:15 less 45 minutes, so 10:30, and rings
            // before c at 11:00. Without travel the order would be acb. x has already been given,
            // and d at 13:00 is not due yet.
            for (rec r : {rec{11, 0, 0, store::mark_alarm, 'c'}, rec{11, 1, 45, store::mark_alarm, 'b'},
                          rec{9, 0, 0, store::mark_alarm, 'a'}, rec{9, 1, 0, store::mark_alarm_given, 'x'},
                          rec{13, 0, 0, store::mark_alarm, 'd'}}) {
                store::appt_record* a = f.s->get_record(12, 22, 126, r.hour, r.quarter, 0);
                a->hour = static_cast<uint8_t>(r.hour), a->quarter = static_cast<uint8_t>(r.quarter), a->length = 1;
                a->travel = static_cast<uint8_t>(r.travel), a->marks = r.marks, a->message[0] = r.name;
            }
            resident::select_next_alarm(f.k, *f.s);  // as the resident start does
            f.s->close_store();
        });
        f.core = std::make_unique<resident::resident_core>(f.k, *f.s, [&] {
            resident::take_today(f.k);
            if (!f.k.background_reasons) return;
            f.s->open_store();
            resident::select_next_alarm(f.k, *f.s);
            f.s->close_store();
            f.k.background_reasons = 0;
        });
        ASSERT_EQ(f.core->install_resident(0x08, 0x25), 0);
        std::string rang;
        // The box waits for a key: the first letter of its message is noted and Del answers it.
        // The activation that follows selects the next alarm, so the letters line up in the order
        // of ringing.
        f.h.on_wait([&](pc::headless& t, const pc::wait_info&) {
            rang += t.text(12, 21, 1);
            t.key("Del");
        });
        f.h.set_tick_limit(6LL * 3600 * 19);
        f.h.run([&](pc::machine& m) {
            for (int i = 0; i < 100; ++i) m.wait_for_tick();
            if (jump) f.h.set_clock(2026, 12, 22, 12, 0, 0);
            // About 110 seconds, enough for the three boxes one after another but far from the
            // alarm at 13:00.
            for (int i = 0; i < 2000; ++i) m.wait_for_tick();
        });
        EXPECT_EQ(rang, "abc") << (jump ? "after the jump" : "at the start");
    }
}

TEST(pop_up, a_hot_key_pressed_while_an_alarm_box_is_up_brings_the_planner_once_the_box_is_closed) {
    struct row {
        std::vector<std::string_view> box_keys;
        std::string activations;  // b: background, v: visible, in order
    };
    const row rows[] = {
        {{"Del"}, "b"},
        {{"Alt+K", "Del"}, "bv"},
        {{"Alt+K", "x", "Alt+K", "Esc"}, "bv"},  // the box still takes only Esc and Del; one planner
    };
    for (const row& c : rows) {
        fixture f;
        f.k.applied.alarm_switch = 1;
        f.h.set_clock(2026, 12, 22, 9, 14, 50);
        resident::take_today(f.k);
        f.h.run([&](pc::machine&) {
            f.s->open_store();
            store::appt_record* a = f.s->get_record(12, 22, 126, 9, 1, 0);
            a->hour = 9, a->quarter = 1, a->length = 1, a->marks = store::mark_alarm;
            resident::select_next_alarm(f.k, *f.s);
            f.s->close_store();
        });
        std::string order;
        f.core = std::make_unique<resident::resident_core>(f.k, *f.s, [&] {
            // The reasons must be read before they are cleared, since they are what tells a
            // background activation from a visible one.
            order += f.k.background_reasons ? 'b' : 'v';
            f.k.background_reasons = 0;
        });
        ASSERT_EQ(f.core->install_resident(0x08, 0x25), 0);
        bool box_seen = false;
        f.h.on_wait([&](pc::headless& t, const pc::wait_info&) {
            // The first wait is the box's and gets the row's keys. A further wait ends the run, so
            // a box that does not close on them cannot hang the test.
            if (box_seen) t.stop();
            box_seen = true;
            for (std::string_view k : c.box_keys) t.key(k);
        });
        f.h.run([&](pc::machine& m) {  // the prompt: DOS's idle call after every key or tick
            for (;;) {
                m.wait_for_tick();
                m.dos().idle_call();
                while (m.take_key()) {}
                // The alarm is due at 9:15, ten seconds or about 182 ticks after the start, so 400
                // ticks leave room for the box and for the planner after it.
                if (f.h.ticks_passed() > 400) f.h.stop();
            }
        });
        EXPECT_TRUE(box_seen);
        EXPECT_EQ(order, c.activations) << c.box_keys.size();
    }
}

}  // namespace
