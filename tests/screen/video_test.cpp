// Video output, cursor stacks, keyboard, tone and tick waits of the screen library.
#include <gtest/gtest.h>

#include "pc/headless.h"
#include "screen/video.h"

namespace {

// Counts the mode sets a program makes through the video BIOS.
struct mode_sets {
    std::vector<int> modes;
    explicit mode_sets(pc::machine& m) {
        // The handler found here is kept by value and called once the mode is noted, so the
        // machine still carries out the call. The new handler holds this, so the object must stay
        // at one address while interrupt 10h may be raised.
        pc::interrupt_handler bios = m.vector(0x10);
        m.set_vector(0x10, [this, bios](pc::cpu_regs& r) {
            if (r.ah() == 0) modes.push_back(r.al());
            bios(r);
        });
    }
};

TEST(video, init_keeps_the_mode_in_force_and_picks_the_tables) {
    pc::headless colour;
    mode_sets sets(colour.machine());
    screen::display d(colour.machine());
    d.video_init(0xFF);
    EXPECT_TRUE(sets.modes.empty());
    EXPECT_EQ(d.current_mode(), 3);
    EXPECT_EQ(colour.machine().cursor_shape(), 0x0607);
    EXPECT_EQ(d.default_attrs()[8], 0x16);
    EXPECT_EQ(d.screen_segment(), pc::colour_segment);

    pc::headless mono({.video_mode = 7, .version = {}});
    screen::display dm(mono.machine());
    dm.video_init(0xFF);
    EXPECT_EQ(dm.screen_segment(), pc::mono_segment);
    EXPECT_EQ(mono.machine().cursor_shape(), 0x0B0C);
    EXPECT_EQ(dm.default_attrs()[8], 0x07);
    dm.video_init(3);  // never from the monochrome adapter to the colour one
    EXPECT_EQ(mono.machine().video_mode(), 7);
}

TEST(video, a_mode_switch_is_undone_by_restore_with_the_first_shape) {
    pc::headless h;
    mode_sets sets(h.machine());
    // An unusual shape goes into the BIOS data area before the display exists, so finding 0x0D0E
    // again after hide_cursor shows that the restore put it back.
    h.machine().poke16(pc::bda::segment, pc::bda::cursor_shape, 0x0D0E);
    screen::display d(h.machine());
    d.video_init(2);
    EXPECT_EQ(h.machine().video_mode(), 2);
    d.video_init(3);  // the mode the first call found: no switch is made
    d.video_init(2);
    d.hide_cursor();
    d.video_restore();
    EXPECT_EQ(h.machine().video_mode(), 3);
    EXPECT_EQ(h.machine().cursor_shape(), 0x0D0E);
    // Traced: the first video_init(2) sets 2, video_init(3) sets nothing, the next video_init(2)
    // sets 2 again and video_restore sets 3.
    EXPECT_EQ(sets.modes, (std::vector<int>{2, 2, 3}));
}

TEST(video, strings_wrap_past_column_79_and_follow_line_feeds) {
    pc::headless h;
    screen::display d(h.machine());
    d.video_init(0xFF);
    // Five of the ten characters fit in columns 75 to 79 and the rest go on at column 0 of the
    // next row. A line feed, in contrast, returns to the starting column, so "cd" below lands at
    // row 6, column 10.
    d.put_string(3, 75, 0x1F, "0123456789");
    EXPECT_EQ(h.compare_text(3, 75, {"01234"}), "");
    EXPECT_EQ(h.compare_text(4, 0, {"56789"}), "");
    d.put_string(5, 10, 0x07, "ab\ncd");
    EXPECT_EQ(h.compare_text(5, 10, {"ab", "cd"}), "");
    EXPECT_EQ(h.machine().cga_mode_control(), 0x29);  // the display is back on after the write
    d.put_string(24, 78, 0x07, "xyz!");               // past the last cell: nothing
    EXPECT_EQ(h.compare_text(24, 78, {"xy"}), "");
    d.put_string(410, 0, 0x07, "far");  // rows that would wrap a 16-bit offset back onto the page
    EXPECT_EQ(h.compare_text(0, 0, {"   "}), "");
    d.paint_attr(3, 78, 0x4E, 4);
    EXPECT_EQ(h.attr(3, 79), 0x4E);
    EXPECT_EQ(h.attr(4, 1), 0x4E);
    d.draw_hline(10, 0, 0x07, 'x', 0);
    d.draw_vline(10, 0, 0x07, 'x', -3);
    EXPECT_EQ(h.compare_text(10, 0, {" "}), "");
    d.clear_screen(0x1F);
    EXPECT_EQ(h.machine().cell(24, 79), 0x1F20);
}

TEST(video, hide_then_show_gives_back_the_shape) {
    pc::headless h;
    screen::display d(h.machine());
    d.set_cursor_shape(0x0B0C);
    d.hide_cursor();
    // Hiding sets bit 0x2000 and keeps the scan lines, 0x0B0C | 0x2000 = 0x2B0C, which is why
    // show_cursor can give the shape back.
    EXPECT_EQ(d.get_cursor_shape(), 0x2B0C);
    d.show_cursor();
    EXPECT_EQ(d.get_cursor_shape(), 0x0B0C);
    d.set_cursor_rc(7, 9);
    d.push_cursor();
    d.set_cursor_rc(1, 1);
    d.pop_cursor();
    EXPECT_EQ(d.get_cursor(), 0x0709);
}

TEST(video, stack_misuse_ends_the_program_with_its_message) {
    struct row {
        const char* what;
        std::function<void(screen::display&)> misuse;
    };
    // clang-format off
    const row rows[] = {
        {"Cursor stack overflow", [](screen::display& d) { for (int i = 0; i < 21; ++i) d.push_cursor(); }},
        {"Shape stack overflow", [](screen::display& d) { for (int i = 0; i < 21; ++i) d.push_shape(); }},
        {"Cursor stack underflow", [](screen::display& d) { d.pop_cursor(); }},
        {"Shape stack underflow", [](screen::display& d) { d.push_shape(); d.pop_shape(); d.pop_shape(); }},
    };
    // clang-format on
    for (const row& r : rows) {
        // A fresh machine for each row: the output compared below must hold one message only, and
        // a stack filled by one row must not carry over into the next.
        pc::headless h;
        screen::display d(h.machine());
        pc::headless::run_result res = h.run([&](pc::machine&) { r.misuse(d); });
        EXPECT_EQ(res.exit_status, 3) << r.what;
        EXPECT_EQ(h.standard_output(), std::string("\n") + r.what + "\n");
        EXPECT_EQ(h.standard_error(), "\nAbnormal program termination\n");
    }
    pc::headless h;  // twenty pushes are fine
    screen::display d(h.machine());
    EXPECT_FALSE(h.run([&](pc::machine&) {
                      for (int i = 0; i < 20; ++i) d.push_cursor();
                  }).exit_status);
}

TEST(video, tones_follow_ticks_and_stop_on_a_key_left_waiting) {
    pc::headless h;
    screen::display d(h.machine());
    // Three cycles of four ticks give six tone entries, an on and an off for each, and 12 ticks in
    // all. The expected pitch goes through the timer's whole-number divisor: 1193180 / 880 = 1355,
    // and 1193180 / 1355 = 880.
    h.run([&](pc::machine&) { d.sound_tone(880, 3); });
    ASSERT_EQ(h.tones().size(), 6u);
    EXPECT_EQ(h.tones()[0].hz, 1193180u / (1193180u / 880));
    EXPECT_TRUE(h.tones()[0].new_tone);
    EXPECT_EQ(h.tones()[1].tick, 2);  // two ticks on, two off
    EXPECT_EQ(h.tones()[2].tick, 4);
    EXPECT_EQ(h.ticks_passed(), 12);

    for (unsigned hz : {40u, 49u, 15001u, 20000u}) {
        pc::headless q;
        screen::display dq(q.machine());
        q.run([&](pc::machine&) { dq.sound_tone(hz, 3); });
        EXPECT_TRUE(q.tones().empty()) << hz;
        EXPECT_EQ(q.ticks_passed(), 0);
    }

    pc::headless k;
    screen::display dk(k.machine());
    k.advance(5).key("x");
    uint16_t got = 0;
    k.run([&](pc::machine&) {
        dk.sound_tone(440, 0);  // 65536 cycles, cut short by the key
        got = dk.get_key();
    });
    // Scan code 0x2D and character 0x78, 'x': the tone notices the key but leaves it for get_key.
    EXPECT_EQ(got, 0x2D78);
    EXPECT_LE(k.ticks_passed(), 12);
}

TEST(video, a_tick_wait_ends_across_midnight) {
    pc::headless h;
    // One second before midnight is about 18 ticks at 18.2 a second, so the count starts again
    // from zero during the 40-tick wait. A wait for the start count plus 40 would miss its end.
    h.set_clock(2026, 12, 31, 23, 59, 59);
    screen::display d(h.machine());
    h.run([&](pc::machine&) { d.wait_ticks(40); });
    EXPECT_EQ(h.ticks_passed(), 40);
    EXPECT_LT(h.machine().tick_count(), 40u);
}

TEST(video, keys_through_the_bios_and_the_beep) {
    pc::headless h;
    screen::display d(h.machine());
    h.key("F1");
    uint16_t before = 1, after = 0, key = 0;
    h.run([&](pc::machine& m) {
        // The scripted key arrives when the program gives up its time slice, so the first look
        // finds nothing. key_ready only peeks: get_key then returns the same 0x3B00, the F1 scan
        // code with no character.
        before = d.key_ready();
        m.release_time_slice();
        after = d.key_ready();
        key = d.get_key();
        d.beep();
    });
    EXPECT_EQ(before, 0);
    EXPECT_EQ(after, 0x3B00);
    EXPECT_EQ(key, 0x3B00);
    EXPECT_EQ(h.bells(), 1);
    char buf[6];
    screen::fill_string(buf, '-', 5);
    EXPECT_STREQ(buf, "-----");
}

}  // namespace
