// The headless test machine itself: its script, its hook, its guards against hangs, its screen reading.
#include <gtest/gtest.h>

#include "pc/headless.h"
#include "support/bios_calls.h"

namespace {

// Runs the program and returns the text of the test_failure it ends in, or an empty string if it
// ends without one, so a search for the expected words then fails as well. Exceptions of other
// types pass through.
std::string failure_of(pc::headless& h, const std::function<void(pc::machine&)>& program) {
    try {
        h.run(program);
    } catch (const pc::test_failure& e) {
        return e.what();
    }
    return "";
}

TEST(headless, a_wait_with_nothing_scripted_fails_and_names_the_wait) {
    pc::headless h;
    h.key("a");
    // The scripted a serves the first read. The second finds the script used up, and the message
    // must name the service that was waiting.
    std::string why = failure_of(h, [](pc::machine& m) {
        test::read_key(m);
        test::read_key(m);
    });
    EXPECT_NE(why.find("a key (keyboard service 00h)"), std::string::npos) << why;
    EXPECT_NE(why.find("the screen"), std::string::npos);

    pc::headless idle;
    // A time-slice wait has no service to name, so the message must repeat the text its caller
    // passed in.
    why = failure_of(idle, [](pc::machine& m) { m.release_time_slice("the day view's next key"); });
    EXPECT_NE(why.find("the day view's next key"), std::string::npos) << why;
}

TEST(headless, a_hook_that_gives_nothing_fails_instead_of_hanging) {
    pc::headless h;
    int calls = 0;
    // The hook counts its call but types nothing, lets no time pass and does not stop the run. One
    // such call must be enough to fail, since asking again would bring the same answer forever.
    h.on_wait([&](pc::headless&, const pc::wait_info&) { ++calls; });
    std::string why = failure_of(h, [](pc::machine& m) { test::read_key(m); });
    EXPECT_NE(why.find("nothing to go on"), std::string::npos) << why;
    EXPECT_EQ(calls, 1);
}

TEST(headless, busy_loops_and_runaway_clocks_fail) {
    pc::headless spinner;
    // This loop polls without ever waiting, so neither the script nor a hook would get a turn to
    // end it.
    std::string why = failure_of(spinner, [](pc::machine& m) {
        for (;;) m.poll();
    });
    EXPECT_NE(why.find("busy loop"), std::string::npos) << why;

    pc::headless sleeper;
    // The second loop does wait, and each wait brings a tick, so what ends it is the tick limit,
    // which is set before the run.
    sleeper.set_tick_limit(1000);
    why = failure_of(sleeper, [](pc::machine& m) {
        for (;;) m.wait_for_tick();
    });
    EXPECT_NE(why.find("limit of 1000 ticks"), std::string::npos) << why;
}

TEST(headless, the_hook_looks_at_the_screen_types_advances_and_stops) {
    pc::headless h;
    std::vector<uint16_t> keys;
    std::vector<std::string> seen;
    int waits = 0;
    h.on_wait([&](pc::headless& t, const pc::wait_info& w) {
        EXPECT_EQ(w.kind, pc::wait_kind::key);
        seen.push_back(t.text(0, 0, 3));
        // The first call scripts 91 ticks and then Enter, so the hook is not asked again until
        // Enter has been read. The second call stops the run, which leaves two pictures, one key
        // and 91 ticks.
        if (++waits == 1) t.advance(91).key("Enter");
        else t.stop();
    });
    pc::headless::run_result r = h.run([&](pc::machine& m) {
        m.set_cell(0, 0, 0x07DA);  // something for the hook to see
        m.set_cell(0, 1, 0x07C4);
        m.set_cell(0, 2, 0x07BF);
        for (;;) keys.push_back(test::read_key(m));
    });
    EXPECT_TRUE(r.stopped);
    // The program never reached exit_program, so a stopped run has no exit status.
    EXPECT_FALSE(r.exit_status);
    EXPECT_EQ(keys, std::vector<uint16_t>{0x1C0D});
    EXPECT_EQ(seen, (std::vector<std::string>{"┌─┐", "┌─┐"}));
    EXPECT_EQ(h.ticks_passed(), 91);
}

TEST(headless, program_end_output_and_bells_are_kept) {
    pc::headless h;
    pc::headless::run_result r = h.run([](pc::machine& m) {
        m.write_output(pc::output_stream::standard_output, "Kalend!\r\n");
        m.write_output(pc::output_stream::standard_error, "Abnormal program termination\r\n");
        // Character 7 sent to the console counts as a bell and must not turn up in the standard
        // output text.
        m.dos().console_output(7);
        m.exit_program(3);
    });
    ASSERT_TRUE(r.exit_status);
    EXPECT_EQ(*r.exit_status, 3);
    EXPECT_EQ(h.standard_output(), "Kalend!\r\n");
    EXPECT_EQ(h.standard_error(), "Abnormal program termination\r\n");
    EXPECT_EQ(h.bells(), 1);
}

TEST(headless, script_steps_run_in_order_one_per_wait) {
    pc::headless h;
    std::vector<std::string> trace;
    // The two ticks of advance(2) are taken in separate waits, which is why the trace shows "tick"
    // twice. The program below loops forever, so end_run is its way out.
    h.key("a").then([&](pc::headless&) { trace.push_back("then"); }).advance(2).key("b").end_run();
    pc::headless::run_result r = h.run([&](pc::machine& m) {
        for (;;) {
            // The count is taken before the wait, so a tick that arrives during the wait or the
            // poll shows as a difference.
            uint32_t t = m.tick_count();
            m.release_time_slice();
            m.poll();
            if (std::optional<uint16_t> k = m.take_key()) trace.push_back(std::string(1, static_cast<char>(*k)));
            if (m.tick_count() != t) trace.push_back("tick");
        }
    });
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(trace, (std::vector<std::string>{"a", "then", "tick", "tick", "b"}));
}

TEST(headless, screens_compare_against_golden_text_and_attributes) {
    pc::headless h;
    pc::machine& m = h.machine();
    const char* word = "Kalend!";
    // A cell holds the attribute in its high byte and the character in its low byte: K in 1Fh is
    // 1F4Bh. The inner cast keeps a character above 7Fh from spreading its sign into the
    // attribute.
    for (int i = 0; word[i]; ++i) m.set_cell(2, 10 + i, static_cast<uint16_t>(0x1F00 | static_cast<uint8_t>(word[i])));
    m.set_cell(3, 10, 0x70B3);
    m.set_cell(3, 11, 0x0711);  // a control character shows its glyph

    // The comparisons return a description of the differences, so an empty string means a match.
    EXPECT_EQ(h.compare_text(2, 10, {"Kalend!", "│◄"}), "");
    std::string diff = h.compare_text(2, 10, {"Kalend?"});
    EXPECT_NE(diff.find("row 2, column 10"), std::string::npos);
    EXPECT_NE(diff.find("|Kalend!|"), std::string::npos);

    // Rows left empty match the blank screen, and the blanks after a text need not be written out.
    std::vector<std::string> golden(25);
    golden[2] = std::string(10, ' ') + "Kalend!";
    golden[3] = std::string(10, ' ') + "│◄";
    EXPECT_EQ(h.compare_screen(golden), "");
    golden[24] = "x";
    EXPECT_NE(h.compare_screen(golden).find("row 24"), std::string::npos);

    const std::map<char32_t, uint8_t> legend = {{'h', 0x1F}, {'r', 0x70}, {'.', 0x07}};
    // The picture starts at column 9, one before the word, so the dots at both ends check that the
    // 1Fh attribute does not spill over. The space has no entry in the legend and raises no
    // difference.
    EXPECT_EQ(h.compare_attrs(2, 9, {".hhhhhhh.", " r."}, legend), "");
    diff = h.compare_attrs(2, 10, {"r"}, legend);
    EXPECT_EQ(diff, "row 2, column 10: attribute 1F, expected 70\n");
}

}  // namespace
