// Kalend! itself in a real terminal.
#include <gtest/gtest.h>

#include "tmux_session.h"

namespace {

std::string kalend(const std::string& files, const std::string& args = "") {
    return files + e2e::shell_quote(KALEND) + args + "; echo status=$?; sleep 600";
}
const std::string delivered = "cp " + e2e::shell_quote(KALEND_DIST "/klconfig.fle") + " " +
                              e2e::shell_quote(KALEND_DIST "/klhelp.idx") + " . && ";

TEST(kalend, the_banner_in_utf8) {
    e2e::tmux_session s(kalend(delivered));
    ASSERT_TRUE(s.wait_for_text("status=0")) << s.text();
    EXPECT_NE(s.text().find("┌────────────────────────────────────────────────┐\n"
                            "│  Kalend! The Personal Appointment Keeper V1.0  │\n"
                            "└────────────────────────────────────────────────┘\n"),
              std::string::npos)
        << s.text();
}

TEST(kalend, without_its_settings_file_it_says_so_and_ends_abnormally) {
    e2e::tmux_session s(kalend("cp " + e2e::shell_quote(KALEND_DIST "/klhelp.idx") + " . && "));
    ASSERT_TRUE(s.wait_for_text("[Settings File]")) << s.text();
    EXPECT_TRUE(s.wait_for_text("klconfig.fle is not in this directory"));
    s.send_keys({"Enter"});
    ASSERT_TRUE(s.wait_for_text("status=3")) << s.text();
    std::string all = s.text();
    EXPECT_NE(all.find("Abnormal program termination\nstatus=3"), std::string::npos) << all;
    EXPECT_EQ(all.find("[Settings File]"), std::string::npos) << all;  // the screen is back as it was
}

}  // namespace
