// A help box of the delivered help file, in a real terminal.
#include <gtest/gtest.h>

#include "tmux_session.h"

namespace {

TEST(help_box, the_day_view_keys_in_a_terminal) {
    // The two names after the help file are shown in turn: the box of keys first, then the
    // question once that is closed.
    e2e::tmux_session s(e2e::shell_quote(HELPVIEW) + " " + e2e::shell_quote(KLHELP_IDX) + " apptkey msg5; sleep 600");
    ASSERT_TRUE(s.wait_for_text("[Day View Keys]")) << s.text();
    std::vector<std::string> rows = s.screen();
    // Rows count from 0: the top border is on row 3 and the bottom one on row 14, twelve rows in
    // all.
    EXPECT_EQ(rows[3].rfind(" ┌─[Day View Keys]─", 0), 0u) << rows[3];
    EXPECT_NE(rows[4].find("│Up, Down       the previous or next quarter hour"), std::string::npos) << rows[4];
    EXPECT_NE(rows[14].find("└─[more]"), std::string::npos) << rows[14];
    s.send_keys({"Space"});
    ASSERT_TRUE(s.wait_for_text("H is never Up, nor ; F1.")) << s.text();
    EXPECT_TRUE(s.wait_for_text("[Press any key to continue]"));
    s.send_keys({"Enter"});
    ASSERT_TRUE(s.wait_for_text("Delete this appointment?")) << s.text();
}

}  // namespace
