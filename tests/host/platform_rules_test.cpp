// The terminal host's decisions, each against a table of states, and the queue that holds typed keys.
#include <gtest/gtest.h>

#include <string>

#include "host/key_decoder.h"
#include "host/platform_rules.h"
#include "host/private_modes.h"

namespace {

using host::pump_state;
using pc::wait_kind;

// Sets only the two fields that decide whose page is up; the rest keep pump_state's own defaults,
// so a test sets whatever else its rule reads.
pump_state at(int depth, bool shell) {
    pump_state s;
    s.depth = depth;
    s.shell = shell;
    return s;
}

// The PC's page is drawn on every call, changed or not. The shell's page needs a reason, and a
// change of shown_depth is enough: going from 1 back to 0 draws with nothing dirty, and -1 stands
// for no frame shown yet. Only streaming output has to wait for tick_moved.
TEST(platform_rules, a_frame_shows_the_shell_at_depth_zero_at_once_unless_its_output_streams) {
    struct row {
        const char* what;
        int depth;
        bool shell, dirty, tick_moved, streaming;
        int shown_depth;
        bool shows_shell, draws;
    };
    const row rows[] = {
        {"run once: the PC's page, always drawn", 0, false, false, false, false, 0, false, true},
        {"a pop-up over the shell: the PC's page", 1, true, true, true, true, 1, false, true},
        {"the shell comes back after a pop-up", 0, true, false, false, false, 1, true, true},
        {"the first frame of the shell", 0, true, false, false, false, -1, true, true},
        {"an echo or a prompt: at once", 0, true, true, false, false, 0, true, true},
        {"output streams: once a tick", 0, true, true, true, true, 0, true, true},
        {"output streams within the same tick: later", 0, true, true, false, true, 0, true, false},
        {"nothing changed", 0, true, false, true, false, 0, true, false},
    };
    for (const row& r : rows) {
        pump_state s = at(r.depth, r.shell);
        s.shell_dirty = r.dirty, s.tick_moved = r.tick_moved, s.streaming = r.streaming, s.shown_depth = r.shown_depth;
        EXPECT_EQ(host::shows_shell(s), r.shows_shell) << r.what;
        EXPECT_EQ(host::draw_now(s), r.draws) << r.what;
    }
}

// The answers hang together: a key handed over now makes the rest 0, a key that must stay queued
// makes it 1 so that it is looked at again a tick later, and with no key the full 40 stands. A
// screen too small drops keys meant for the PC's page, but the shell's are queued all the same.
TEST(platform_rules, keys_are_queued_and_handed_to_a_waiting_program_one_at_a_time) {
    struct row {
        const char* what;
        int depth;
        bool shell, queued, keyboard_busy, too_small;
        host::key_route route;
        bool hand;
        int rest;  // ticks for an idle wait the machine lets sleep 40
    };
    using host::key_route;
    const row rows[] = {
        {"run once, a key waits, the ring empty: handed at once", 0, false, true, false, false, key_route::queue, true,
         0},
        {"run once, the ring still holds the last one: later", 0, false, true, true, false, key_route::queue, false, 1},
        {"run once, nothing typed", 0, false, false, false, false, key_route::queue, false, 40},
        {"run once on a screen too small: dropped", 0, false, false, false, true, key_route::drop, false, 40},
        {"a pop-up, a key waits: handed", 1, true, true, false, false, key_route::queue, true, 0},
        {"the alarm box inside a pop-up: handed", 2, true, true, false, false, key_route::queue, true, 0},
        {"a pop-up on a screen too small: dropped", 1, true, false, false, true, key_route::drop, false, 40},
        {"the shell's loop takes its own keys", 0, true, true, false, false, key_route::queue, false, 1},
        {"the shell on a small terminal still gets them", 0, true, false, false, true, key_route::queue, false, 40},
    };
    for (const row& r : rows) {
        pump_state s = at(r.depth, r.shell);
        // Idle kind and a rest of 40 are the same in each row, so a shorter rest comes from the
        // queued key.
        s.keys_queued = r.queued, s.keyboard_busy = r.keyboard_busy, s.kind = wait_kind::idle, s.rest = 40;
        EXPECT_EQ(host::route_key(s, r.too_small), r.route) << r.what;
        EXPECT_EQ(host::hand_key_now(s), r.hand) << r.what;
        EXPECT_EQ(host::rest_ticks(s), r.rest) << r.what;
    }
}

// Anything still to be shown or heard cuts the wait from 91 ticks to 1. The shell's unshown output
// counts only while its page is up: at depth 1 the same dirty and stale flags leave all 91.
TEST(platform_rules, a_wait_sleeps_as_long_as_the_machine_lets_it_unless_something_is_on_its_way) {
    struct row {
        const char* what;
        int depth;
        bool shell, speaker, dirty, stale;
        int allowed, rest;
    };
    const row rows[] = {
        {"the shell with everything shown", 0, true, false, false, false, 91, 91},
        {"the planner run once, its screen still", 0, false, false, false, false, 40, 40},
        {"a pop-up over the shell, its screen still", 1, true, false, false, false, 91, 91},
        {"a program at work: every tick", 0, false, false, false, false, 1, 1},
        {"a tone sounds", 0, true, true, false, false, 91, 1},
        {"a picture not yet drawn", 0, true, false, true, false, 91, 1},
        {"video memory behind the picture", 0, true, false, false, true, 91, 1},
        {"the shell's output kept under a pop-up", 1, true, false, true, true, 91, 91},
    };
    for (const row& r : rows) {
        pump_state s = at(r.depth, r.shell);
        s.speaker_on = r.speaker, s.shell_dirty = r.dirty, s.mirror_stale = r.stale, s.rest = r.allowed;
        EXPECT_EQ(host::rest_ticks(s), r.rest) << r.what;
    }
    pump_state ending = at(0, true);
    ending.shell_gone = true, ending.rest = 91;
    EXPECT_EQ(host::rest_ticks(ending), 1) << "a shell that hung up is looked after at every tick";
}

// Both bounds are exclusive and either one is enough to stop: one below each still reads, while a
// full key queue stops reading even with no shell input waiting.
TEST(platform_rules, the_terminal_is_not_read_past_either_bound) {
    EXPECT_TRUE(host::read_terminal(0, 0));
    EXPECT_TRUE(host::read_terminal(host::typed_keys_bound - 1, host::shell_input_bound - 1));
    EXPECT_FALSE(host::read_terminal(host::typed_keys_bound, 0));
    EXPECT_FALSE(host::read_terminal(0, host::shell_input_bound));
}

TEST(key_queue, keys_come_out_in_order_with_their_bytes_and_strokes) {
    host::key_decoder d;
    std::vector<host::terminal_key> keys;
    // The literal is split before the c because a hex escape takes in every hex digit that
    // follows, and c is one.
    d.feed(
        "ab\x1b[24~"
        "\xe2\x82\xac"
        "c",
        0, keys);  // F12 and the euro sign: no PC key
    host::key_queue q;
    for (const host::terminal_key& k : keys) q.push(k);
    // Stops here if the counts differ, so that the loop below pops exactly as many keys as were
    // pushed.
    ASSERT_EQ(q.size(), keys.size());
    for (const host::terminal_key& k : keys) {
        host::terminal_key out = q.pop();
        EXPECT_EQ(out.bytes, k.bytes);
        EXPECT_EQ(out.stroke, k.stroke);
    }
    EXPECT_TRUE(q.empty());
}

TEST(platform_rules, pastes_are_bracketed_only_while_the_shell_is_shown_and_its_program_asked) {
    EXPECT_TRUE(host::bracketed_paste_on(at(0, true), true));
    EXPECT_FALSE(host::bracketed_paste_on(at(0, true), false));
    EXPECT_FALSE(host::bracketed_paste_on(at(1, true), true)) << "a pop-up is up";
    EXPECT_FALSE(host::bracketed_paste_on(at(0, false), true)) << "run once";
}

TEST(private_modes, bracketed_paste_follows_the_programs_mode_settings_however_the_output_is_cut) {
    struct row {
        const char* output;
        bool on;
    };
    // The number is compared whole: 20040 is not 2004, but 2004 counts anywhere in a list such as
    // 1;2004;25. The last row's number does not fit in 32 bits and must leave the mode as it was.
    // Some literals are split so that a following 0 or c stays out of the hex escape.
    const row rows[] = {
        {"\x1b[?2004h", true},
        {"\x1b[?1;2004;25h", true},
        {"\x1b[?2004h\x1b[?2004l", false},
        {"\x1b[?2004hplain text [?2004l", true},
        {"\x1b[2004h", false},    // not a private mode
        {"\x1b[?20040h", false},  // another number
        {"\x1b[?2004$h", false},  // an intermediate: another sequence
        {"\x1b[?20\x18"
         "04h",
         false},                  // cancelled halfway
        {"\x1b[?20\n04h", true},  // a control inside is carried out
        {"\x1b[?2004h\x1b"
         "c",
         false},                           // a full reset
        {"\x1b]0;\x1b[?2004h\x07", true},  // Esc ends the title: the mode is set
        {"\x1b[?2004h\x1b[?99999999999l", true},
    };
    for (const row& r : rows) {
        std::string out = r.output;
        host::private_modes whole;
        whole.feed(out);
        EXPECT_EQ(whole.bracketed_paste(), r.on) << out;
        // Cuts the stream at every inner position, so neither piece is empty: the first row has 8
        // bytes and gets 7 cuts. A reader that lost its place between feeds would miss the mode,
        // and a fresh object per cut keeps an earlier result from hiding that.
        for (size_t cut = 1; cut < out.size(); ++cut) {
            host::private_modes parts;
            parts.feed(out.substr(0, cut));
            parts.feed(out.substr(cut));
            EXPECT_EQ(parts.bracketed_paste(), r.on) << out << " cut at " << cut;
        }
    }
}

}  // namespace

namespace {

TEST(platform_rules, the_small_terminal_message_wraps_to_the_width_it_has) {
    const std::string msg = "Kalend! needs a terminal of 80x25; this one is 30x10. Please enlarge it.";
    struct row {
        int width, rows;
        std::vector<std::string> lines;
    };
    // At width 30 the first line ends after 27 characters, because a space and "80x25;" would make
    // 34. At width 5 "Kalend!" is cut after "Kalen", and "needs" cannot join "d!" as that would
    // take 8. Width 0 gives no lines, since no piece could fit.
    const row rows[] = {
        {30, 10, {"Kalend! needs a terminal of", "80x25; this one is 30x10.", "Please enlarge it."}},
        {79, 24, {"Kalend! needs a terminal of 80x25; this one is 30x10. Please enlarge it."}},
        {30, 2, {"Kalend! needs a terminal of", "80x25; this one is 30x10."}},  // as many as there are rows
        {5, 3, {"Kalen", "d!", "needs"}},                                       // a long word is cut
        {0, 5, {}},
    };
    for (const row& r : rows) EXPECT_EQ(host::wrapped_lines(msg, r.width, r.rows), r.lines) << r.width;
}

}  // namespace
