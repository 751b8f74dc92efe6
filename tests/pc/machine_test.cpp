// The machine's interrupts, pump, clock, memory and ports.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "pc/headless.h"
#include "support/bios_calls.h"

namespace {

TEST(pump, ticks_keep_arriving_while_a_handler_waits_and_its_guard_holds) {
    pc::headless h;
    pc::machine& m = h.machine();
    pc::interrupt_handler bios_timer = m.vector(0x08);
    int entries = 0, turned_away = 0, busy = 0;
    uint32_t waited = 0;
    std::vector<int> depths;
    m.set_vector(0x08, [&](pc::cpu_regs& r) {
        bios_timer(r);
        ++entries;
        depths.push_back(m.pump_depth());
        if (busy) {
            ++turned_away;
            return;
        }
        ++busy;
        if (entries == 1) {  // the first tick waits five more inside the handler
            m.enable_interrupts();
            uint32_t start = m.tick_count();
            test::wait_ticks(m, 5);
            waited = m.tick_count() - start;
        }
        --busy;
    });
    h.run([](pc::machine& mm) { test::wait_ticks(mm, 10); });
    EXPECT_EQ(waited, 5u);
    EXPECT_EQ(turned_away, 5);
    EXPECT_EQ(entries, 10);  // 1 + 5 nested + 4 after the handler returned
    EXPECT_EQ(depths.front(), 1);
    EXPECT_EQ(depths[1], 2);  // delivered by the pump that runs inside the first handler
    EXPECT_EQ(h.machine().pump_depth(), 0);
}

TEST(pump, interrupts_wait_while_the_flag_is_clear_and_arrive_after_it_is_set) {
    pc::headless h;
    h.key("x");
    uint32_t held_ticks = 0, after_ticks = 0;
    int held_keys = -1, after_keys = -1;
    h.run([&](pc::machine& m) {
        uint32_t start = m.tick_count();
        m.disable_interrupts();
        m.release_time_slice();  // the key is typed now
        m.wait_for_tick();
        m.wait_for_tick();
        held_ticks = m.tick_count() - start;
        held_keys = m.keys_waiting();
        m.enable_interrupts();
        m.poll();
        after_ticks = m.tick_count() - start;
        after_keys = m.keys_waiting();
    });
    EXPECT_EQ(held_ticks, 0u);
    EXPECT_EQ(held_keys, 0);
    EXPECT_EQ(after_ticks, 2u);
    EXPECT_EQ(after_keys, 1);
}

TEST(pump, a_hook_that_calls_the_bios_first_runs_with_nothing_in_service) {
    pc::headless h;
    pc::machine& m = h.machine();
    pc::interrupt_handler bios_timer = m.vector(0x08);
    uint8_t before = 0xEE, after = 0xEE;
    m.set_vector(0x08, [&](pc::cpu_regs& r) {
        m.out(pc::port::pic_command, pc::pic::read_isr);
        before = m.in(pc::port::pic_command);
        bios_timer(r);
        after = m.in(pc::port::pic_command);
    });
    h.run([](pc::machine& mm) { test::wait_ticks(mm, 1); });
    EXPECT_EQ(before, 0x01);
    EXPECT_EQ(after, 0x00);
}

TEST(pump, an_unacknowledged_timer_holds_back_the_keyboard_until_end_of_interrupt) {
    pc::headless h;
    pc::machine& m = h.machine();
    pc::interrupt_handler bios_timer = m.vector(0x08);
    int keys_inside = -1;
    bool once = false;
    m.set_vector(0x08, [&](pc::cpu_regs& r) {
        if (once) return bios_timer(r);
        once = true;
        m.enable_interrupts();
        m.release_time_slice();  // types the key, but IRQ 0 is still in service
        keys_inside = m.keys_waiting();
        bios_timer(r);
    });
    h.advance(1).key("a");
    int keys_after = 0;
    h.run([&](pc::machine& mm) {
        mm.release_time_slice();
        mm.poll();
        keys_after = mm.keys_waiting();
    });
    EXPECT_EQ(keys_inside, 0);
    EXPECT_EQ(keys_after, 1);
}

TEST(pump, a_wait_whose_screen_stands_still_rests_until_the_next_moment_due) {
    pc::headless h;
    std::vector<int> rests;
    h.on_wait([&](pc::headless& t, const pc::wait_info& w) {
        rests.push_back(w.rest_ticks);
        t.advance(1);
    });
    h.run([](pc::machine& m) {
        m.set_cell(0, 0, 0x0741);
        m.release_time_slice();  // the screen changed: every tick
        m.release_time_slice();  // it stands still: the longest rest
        m.due_in_ticks(20);
        m.release_time_slice();  // something is due in 20 ticks
        m.release_time_slice();  // one tick later, 19
        m.out(pc::port::speaker_gate, 0x03);
        m.release_time_slice();  // a tone sounds
        m.out(pc::port::speaker_gate, 0x00);
        m.wait_for_tick();  // a wait for ticks takes one (the script has none to give)
        m.wait_for_key();   // a key wait: still 20 ticks on from the moment it was said
    });
    EXPECT_EQ(rests, (std::vector<int>{1, 91, 20, 19, 1, 16}));

    // Resting, the ticks slept through come in order when it wakes.
    pc::headless r;
    r.take_rests(true);
    pc::machine& m = r.machine();
    pc::interrupt_handler bios_timer = m.vector(0x08);
    std::vector<uint32_t> counts;
    m.set_vector(0x08, [&](pc::cpu_regs& regs) {
        bios_timer(regs);
        counts.push_back(m.tick_count());
    });
    r.advance(50);
    r.on_wait([](pc::headless& t, const pc::wait_info&) { t.stop(); });
    uint32_t start = m.tick_count();
    r.run([](pc::machine& mm) {
        for (;;) mm.release_time_slice();
    });
    ASSERT_EQ(counts.size(), 50u);
    for (uint32_t i = 0; i < 50; ++i) EXPECT_EQ(counts[i], start + i + 1);
    EXPECT_LE(r.presents(), 4);  // a wait or two at work, then one rest for the rest
}

TEST(clock, the_count_wraps_at_midnight_setting_the_flag) {
    pc::headless h;
    h.set_clock(2026, 12, 22, 23, 59, 59);
    std::vector<uint32_t> counts;
    pc::dos_date before{}, after{};
    uint8_t flag = 0, flag_after_read = 0xFF;
    h.run([&](pc::machine& m) {
        before = m.dos().get_date();
        uint32_t last = m.tick_count();
        for (;;) {
            m.wait_for_tick();
            counts.push_back(m.tick_count());
            if (m.tick_count() < last) break;
            last = m.tick_count();
        }
        flag = m.midnight_flag();
        after = m.dos().get_date();
        flag_after_read = m.midnight_flag();
    });
    ASSERT_GE(counts.size(), 2u);
    EXPECT_EQ(counts.back(), 0u);
    EXPECT_EQ(counts[counts.size() - 2], pc::ticks_per_day - 1);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(flag_after_read, 0);  // reading the date resets it, as DOS does
    EXPECT_EQ(before.day, 22);
    EXPECT_EQ(after.day, 23);
    EXPECT_EQ(after.weekday, 3);  // Wednesday
}

TEST(clock, setting_the_clock_sets_the_count_instead_of_replaying_ticks) {
    pc::headless h;
    int timer_calls = 0;
    pc::interrupt_handler bios_timer = h.machine().vector(0x08);
    h.machine().set_vector(0x08, [&](pc::cpu_regs& r) {
        ++timer_calls;
        bios_timer(r);
    });
    h.then([](pc::headless& t) { t.set_clock(2026, 12, 23, 8, 0, 0); });
    h.run([](pc::machine& m) {
        m.release_time_slice();
        m.poll();
    });
    EXPECT_EQ(h.machine().tick_count(), pc::ticks_from_time(8, 0, 0));
    EXPECT_EQ(timer_calls, 0);
    EXPECT_EQ(h.machine().midnight_flag(), 0);  // as when DOS's date and time are set
}

TEST(clock, dos_time_reads_the_virtual_clock) {
    pc::headless h;
    h.set_clock(1988, 3, 14, 9, 29, 55);
    pc::dos_time t = h.machine().dos().get_time();
    pc::dos_date d = h.machine().dos().get_date();
    EXPECT_EQ(t.hour, 9);
    EXPECT_EQ(t.minute, 29);
    EXPECT_EQ(t.second, 55);
    EXPECT_EQ(d.year, 1988);
    EXPECT_EQ(d.weekday, 1);  // a Monday
    EXPECT_EQ(h.machine().tick_count(), pc::ticks_from_time(9, 29, 55));
}

TEST(clock, civil_dates_round_trip_over_the_planners_range) {
    int64_t first = pc::days_from_civil(1900, 1, 1);
    int64_t last = pc::days_from_civil(2099, 12, 31);
    EXPECT_EQ(last - first + 1, 73049);
    for (int64_t d = first; d <= last; ++d) {
        pc::clock_reading r = pc::civil_from_days(d);
        ASSERT_EQ(pc::days_from_civil(r.year, r.month, r.day), d);
    }
    EXPECT_EQ(pc::days_from_civil(1970, 1, 1), 0);
    EXPECT_EQ(pc::ticks_from_time(23, 59, 59, 999), pc::ticks_per_day - 1);
}

TEST(memory, writes_outside_the_video_page_change_nothing) {
    pc::headless h;
    pc::machine& m = h.machine();
    for (int r = 0; r < pc::screen_rows; ++r)
        for (int c = 0; c < pc::screen_columns; ++c)
            m.set_cell(r, c, static_cast<uint16_t>(0x1700 + (r * 80 + c) % 256));
    std::vector<uint16_t> before;
    for (int i = 0; i < 2000; ++i) before.push_back(m.cell(i / 80, i % 80));
    uint64_t generation = m.video_generation();

    const int bad[][2] = {{25, 0}, {-1, 0}, {0, 80}, {0, -1}, {1000, 1000}, {-30000, 5}};
    for (auto& rc : bad) {
        m.set_cell(rc[0], rc[1], 0x4141);
        EXPECT_EQ(m.cell(rc[0], rc[1]), 0);
    }
    m.poke16(pc::colour_segment, pc::page_bytes, 0x4141);
    m.poke16(pc::colour_segment, 0xFFFE, 0x4141);
    m.poke8(0xB900, 0, 0x41);  // past the page, in the adapter's other pages
    EXPECT_EQ(m.peek16(pc::colour_segment, pc::page_bytes), 0xFFFF);
    EXPECT_EQ(m.peek8(0x0000, 0x0020), 0x00);  // the vector table holds handlers, not bytes

    for (int i = 0; i < 2000; ++i) ASSERT_EQ(m.cell(i / 80, i % 80), before[static_cast<size_t>(i)]) << "cell " << i;
    EXPECT_EQ(m.video_generation(), generation);
    EXPECT_EQ(m.peek16(pc::mono_segment, 0), 0x0720);  // the other adapter's page is its own
}

TEST(memory, the_bios_data_area_is_real_bytes) {
    pc::headless h;
    pc::machine& m = h.machine();
    m.poke32(pc::bda::segment, pc::bda::tick_count, 0x00123456);
    EXPECT_EQ(m.tick_count(), 0x00123456u);
    EXPECT_EQ(m.peek8(pc::bda::segment, pc::bda::tick_count + 2), 0x12);
    m.poke8(0x0000, 0x0417, pc::shift_alt);  // the same byte through another segment
    EXPECT_EQ(m.shift_state(), pc::shift_alt);
    EXPECT_EQ(m.video_mode(), 3);
    EXPECT_EQ(m.peek16(pc::bda::segment, pc::bda::video_columns), 80);
}

TEST(video_bios, modes_cursor_and_scrolling) {
    pc::headless h;
    pc::machine& m = h.machine();
    auto video = [&](uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
        pc::cpu_regs r;
        r.ax = ax, r.bx = bx, r.cx = cx, r.dx = dx;
        m.interrupt(0x10, r);
        return r;
    };
    video(0x0200, 0, 0, 0x0510);  // row 5, column 16
    EXPECT_EQ(m.cursor_position(), 0x0510);
    EXPECT_EQ(video(0x0300).dx, 0x0510);
    video(0x0100, 0, 0x2607);
    EXPECT_FALSE(m.cursor_visible());
    EXPECT_EQ(video(0x0300).cx, 0x2607);
    EXPECT_EQ(video(0x0F00).ax, 0x5003);

    for (int r = 0; r < 25; ++r) m.set_cell(r, 0, static_cast<uint16_t>(0x0700 + 'A' + r));
    video(0x0601, 0x1F00, 0x0000, 0x184F);  // up one line over the whole screen
    EXPECT_EQ(m.cell(0, 0), 0x0700 + 'B');
    EXPECT_EQ(m.cell(24, 0), 0x1F20);
    video(0x0702, 0x2000, 0x0000, 0x044F);  // down two lines in rows 0-4
    EXPECT_EQ(m.cell(2, 0), 0x0700 + 'B');
    EXPECT_EQ(m.cell(1, 0), 0x2020);
    EXPECT_EQ(m.cell(5, 0), 0x0700 + 'G');  // below the window: untouched
    video(0x0600, 0x4E00, 0x0000, 0xFFFF);  // a window past the screen is cut at its edges
    EXPECT_EQ(m.cell(24, 79), 0x4E20);

    video(0x0007);
    EXPECT_EQ(m.video_mode(), 7);
    EXPECT_EQ(m.video_segment(), pc::mono_segment);
    EXPECT_EQ(m.cursor_shape(), 0x0B0C);
    EXPECT_EQ(m.cursor_position(), 0);
    video(0x0083);  // bit 7 keeps the screen
    EXPECT_EQ(m.video_segment(), pc::colour_segment);
    EXPECT_EQ(m.cell(24, 79), 0x4E20);
}

TEST(ports, speaker_tones_and_retrace_status) {
    pc::headless h;
    pc::machine& m = h.machine();
    uint16_t divisor = pc::timer_input_hz / 880;
    m.out(pc::port::timer_control, 0xB6);
    m.out(pc::port::timer_channel2, static_cast<uint8_t>(divisor));
    m.out(pc::port::timer_channel2, static_cast<uint8_t>(divisor >> 8));
    for (int cycle = 0; cycle < 3; ++cycle) {  // a tone pattern: three cycles of the same tone
        m.out(pc::port::speaker_gate, m.in(pc::port::speaker_gate) | 0x03);
        m.out(pc::port::speaker_gate, m.in(pc::port::speaker_gate) | 0x03);  // already on: no new event
        m.out(pc::port::speaker_gate, static_cast<uint8_t>(m.in(pc::port::speaker_gate) & ~0x03));
    }
    ASSERT_EQ(h.tones().size(), 6u);
    unsigned hz = pc::timer_input_hz / divisor;
    EXPECT_EQ(h.tones()[0], (pc::tone_event{0, true, hz, true}));
    EXPECT_EQ(h.tones()[1], (pc::tone_event{0, false, hz, false}));
    EXPECT_EQ(h.tones()[2], (pc::tone_event{0, true, hz, false}));

    // The snow-free write loops: wait while a retrace bit is set, then until it is set.
    for (uint8_t bit : {uint8_t{0x01}, uint8_t{0x08}}) {
        int reads = 0;
        // Left alone: the formatter takes the port read "in(...) &" for a declaration and drops the spaces.
        // clang-format off
        while (m.in(pc::port::cga_status) & bit) ++reads;
        while (!(m.in(pc::port::cga_status) & bit)) ++reads;
        // clang-format on
        EXPECT_LT(reads, 4);
    }
    m.out(pc::port::cga_mode_control, 0x01);
    EXPECT_EQ(m.cga_mode_control(), 0x01);
}

}  // namespace
