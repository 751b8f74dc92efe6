// Kalend! -R in a real terminal: the user's shell under the resident planner.
#include <gtest/gtest.h>

#include "tmux_session.h"

namespace {

const std::string setup = "cp " + e2e::shell_quote(KALEND_DIST "/klconfig.fle") + " " +
                          e2e::shell_quote(KALEND_DIST "/klhelp.idx") + " . && export SHELL=/bin/sh PS1='prompt> ' && ";

TEST(resident, the_shell_runs_under_the_planner_and_the_hot_key_pops_it_up) {
    e2e::tmux_session s(setup + e2e::shell_quote(KALEND) + " -R; echo status=$?; sleep 600");
    ASSERT_TRUE(s.wait_for_text("prompt> ")) << s.text();
    std::string all = s.text();
    // The start-up lines stay above the shell's first prompt.
    EXPECT_NE(all.find("│  Kalend! The Personal Appointment Keeper V1.0  │"), std::string::npos) << all;
    EXPECT_NE(all.find("Loading program into memory\nPress hot key to activate\nprompt>"), std::string::npos) << all;

    s.send_text("echo hello there");
    s.send_keys({"Enter"});
    ASSERT_TRUE(s.wait_for([&](const std::vector<std::string>&) { return s.text().find("\nhello there\n") != std::string::npos; }))
        << s.text();
    std::vector<std::string> shell_screen = s.screen();

    s.send_keys({"M-k"});  // the delivered hot key, Alt+K
    ASSERT_TRUE(s.wait_for_text("F1=Help ║ F2=Weekly Summary")) << s.text();
    s.send_keys({"Escape"});
    ASSERT_TRUE(s.wait_for([&](const std::vector<std::string>& rows) { return rows == shell_screen; })) << s.text();

    s.send_text("echo again");  // typing goes on
    s.send_keys({"Enter"});
    ASSERT_TRUE(s.wait_for([&](const std::vector<std::string>&) { return s.text().find("\nagain\n") != std::string::npos; }))
        << s.text();

    // A second resident start inside the shell refuses.
    s.send_text(e2e::shell_quote(KALEND) + " -R; echo inner=$?");
    s.send_keys({"Enter"});
    ASSERT_TRUE(s.wait_for_text("inner=3")) << s.text();
    EXPECT_NE(s.text().find("Kalend is already in memory"), std::string::npos);

    // The shell's end is Kalend!'s, with its status.
    s.send_text("exit 5");
    s.send_keys({"Enter"});
    EXPECT_TRUE(s.wait_for_text("status=5")) << s.text();
}

}  // namespace
