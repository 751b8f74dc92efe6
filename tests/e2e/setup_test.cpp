// setup in a real terminal: a whole installation from the distribution folder into a home of its
// own, and the installed planner started from there.
#include <gtest/gtest.h>

#include "tmux_session.h"

namespace {

TEST(setup, a_whole_installation_then_the_installed_planner_shows_the_owner) {
    // The distribution is copied to a floppy of its own: setup writes the owner into its klconfig.fle.
    e2e::tmux_session s(
        "mkdir floppy home && find " + e2e::shell_quote(KALEND_DIST) +
        " -maxdepth 1 -type f -exec cp -p {} floppy/ ';' && cd floppy && HOME=\"$PWD/../home\" ./setup; "
        "echo status=$?; "
        "cd ../home/KALEND! && ./Kalend!; echo planner=$?; cat ../AUTOEXEC.BAT; sleep 600");
    auto step = [&](const std::string& shown, const std::vector<std::string>& keys, const std::string& text = "") {
        ASSERT_TRUE(s.wait_for_text(shown)) << shown << "\n" << s.text();
        if (!text.empty()) s.send_text(text);
        s.send_keys(keys);
    };
    step("Are you ready to begin?", {"Enter"});
    step("Ready? (type Y to begin)", {"Enter"});
    step("Telephone:", {"Enter"}, "Ann Smith");
    for (int i = 0; i < 6; ++i) s.send_keys({"Enter"});
    step("Finished?", {"Enter"});
    step("Please enter either a 1, 2 or 3 ==>", {"Enter"});
    step("first floppy? ==>", {"Enter"});
    step("hard disk drive? ==>", {"Enter"});
    step("Floppy Drive ==> A,  Hard Drive ==> C", {"Enter"});
    step("Are you ready?   (Y or N) ==> N", {"Enter"}, "Y");
    step("Enter directory name ==>", {"Enter"});
    step("I will place the Kalend! files in the directory named:", {"Enter"});
    step("just press any key", {"Enter"});
    step("I can't locate an AUTOEXEC.BAT file.", {"Enter"});
    step("Press any key to exit SETUP", {"Enter"});
    // The installed planner comes up at once over setup's status line, which shows again when it leaves.
    ASSERT_TRUE(s.wait_for([](const std::vector<std::string>& rows) {
        return !rows.empty() && rows[0].starts_with("Ann Smith ");
    })) << s.text();
    EXPECT_TRUE(s.wait_for_text("F1=Help")) << s.text();
    s.send_keys({"Escape"});
    ASSERT_TRUE(s.wait_for_text("planner=0")) << s.text();
    EXPECT_NE(s.text().find("status=0\n"), std::string::npos) << s.text();
    EXPECT_TRUE(s.wait_for([&](const std::vector<std::string>&) {
        return s.text().find("planner=0\nCD C:\\KALEND!\nKalend! -R\n") != std::string::npos;  // AUTOEXEC.BAT
    })) << s.text();
}

}  // namespace
