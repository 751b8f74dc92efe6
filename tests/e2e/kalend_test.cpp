// Kalend! itself in a real terminal.
#include <gtest/gtest.h>

#include <ctime>

#include "tmux_session.h"

namespace {

std::string kalend(const std::string& before, const std::string& args = "") {
    return before + e2e::shell_quote(KALEND) + args + "; echo status=$?; sleep 600";
}
const std::string delivered = "cp " + e2e::shell_quote(KALEND_DIST "/klconfig.fle") + " " +
                              e2e::shell_quote(KALEND_DIST "/klhelp.idx") + " . && ";

TEST(kalend, the_banner_in_utf8) {
    e2e::tmux_session s(kalend(delivered));
    ASSERT_TRUE(s.wait_for_text("F1=Help")) << s.text();  // the planner is up; the banner waits behind it
    s.send_keys({"Escape"});
    ASSERT_TRUE(s.wait_for_text("status=0")) << s.text();
    EXPECT_NE(s.text().find("┌────────────────────────────────────────────────┐\n"
                            "│  Kalend! The Personal Appointment Keeper V1.0  │\n"
                            "└────────────────────────────────────────────────┘\n"),
              std::string::npos)
        << s.text();
}

TEST(kalend, without_its_settings_file_it_says_so_and_ends_abnormally) {
    // Named with -d: a directory without klconfig.fle is not passed over for another.
    e2e::tmux_session s(kalend("cp " + e2e::shell_quote(KALEND_DIST "/klhelp.idx") + " . && ", " -d ."));
    ASSERT_TRUE(s.wait_for_text("[Settings File]")) << s.text();
    EXPECT_TRUE(s.wait_for_text("klconfig.fle is not in this directory"));
    s.send_keys({"Enter"});
    ASSERT_TRUE(s.wait_for_text("status=3")) << s.text();
    std::string all = s.text();
    EXPECT_NE(all.find("Abnormal program termination\nstatus=3"), std::string::npos) << all;
    EXPECT_EQ(all.find("[Settings File]"), std::string::npos) << all;  // the screen is back as it was
}

}  // namespace

namespace {

std::string header_of(const e2e::tmux_session& s) {
    std::vector<std::string> rows = s.screen();
    return rows.size() > 3 ? rows[3] : "";
}

TEST(kalend, the_planner_shows_today_pages_and_leaves_the_terminal_as_it_was) {
    e2e::tmux_session s(kalend(delivered + "echo BEFORE; "));
    std::time_t now = std::time(nullptr);
    std::tm lt{};
    localtime_r(&now, &lt);
    char today[32];
    std::strftime(today, sizeof today, "%b %e, %Y", &lt);  // "Dec 22, 2026"
    ASSERT_TRUE(s.wait_for_text(std::string(today) + "]")) << s.text();
    EXPECT_TRUE(s.wait_for_text(" F1=Help ║ F2=Weekly Summary ║"));
    EXPECT_TRUE(s.wait_for_text(" 8:00a ...............  │  1:00p"));
    std::string first = header_of(s);
    s.send_keys({"NPage"});
    ASSERT_TRUE(s.wait_for([&](const std::vector<std::string>&) { return header_of(s) != first; })) << s.text();
    s.send_keys({"F1"});
    ASSERT_TRUE(s.wait_for_text("[Day View Keys]")) << s.text();
    ASSERT_TRUE(s.wait_for_text("[more]")) << s.text();
    s.send_keys({"Enter"});
    ASSERT_TRUE(s.wait_for_text("[Press any key to continue]")) << s.text();
    s.send_keys({"Enter"});
    ASSERT_TRUE(s.wait_for([&](const std::vector<std::string>& rows) {
        return rows.size() > 5 && rows[5].find("Day View Keys") == std::string::npos &&
               rows[5].find("8:15a") != std::string::npos;
    })) << s.text();
    s.send_keys({"Escape"});
    ASSERT_TRUE(s.wait_for_text("status=0")) << s.text();
    std::string all = s.text();
    EXPECT_NE(all.find("BEFORE\n┌──"), std::string::npos) << all;
    EXPECT_EQ(all.find("F1=Help"), std::string::npos) << all;  // the planner's screen is gone
}

TEST(kalend, a_day_of_1988_with_faketime) {
    // faketime preloads its library; a build with AddressSanitizer must be told that is fine.
    e2e::tmux_session s(kalend(delivered + "ASAN_OPTIONS=verify_asan_link_order=0 faketime '1988-03-14 10:00:00' "));
    ASSERT_TRUE(s.wait_for_text("[Monday    Mar 14, 1988]")) << s.text();
    EXPECT_TRUE(s.wait_for_text("Today-> Monday    03/14/88"));
    s.send_keys({"Escape"});
    EXPECT_TRUE(s.wait_for_text("status=0")) << s.text();
}

}  // namespace

namespace {

TEST(kalend, an_appointment_typed_in_is_there_the_next_time) {
    // Two runs of the planner in the same directory, one after the other; the second with -S, so it
    // can be told from the first.
    e2e::tmux_session s(delivered + e2e::shell_quote(KALEND) + "; " + e2e::shell_quote(KALEND) +
                        " -S; echo status=$?; sleep 600");
    ASSERT_TRUE(s.wait_for_text(" 8:00a ...............")) << s.text();
    s.send_keys({"Enter"});
    ASSERT_TRUE(s.wait_for_text("Message:")) << s.text();
    s.send_text("Standup meeting");
    ASSERT_TRUE(s.wait_for_text("Standup meeting")) << s.text();
    for (int i = 0; i < 5; ++i) s.send_keys({"Enter"});
    ASSERT_TRUE(s.wait_for_text("[Entry Complete?]")) << s.text();
    s.send_keys({"y"});
    ASSERT_TRUE(s.wait_for_text(" 8:00a Standup meeti")) << s.text();
    s.send_keys({"Escape"});
    // The second run shows it again, read from kalend.idx.
    ASSERT_TRUE(s.wait_for([](const std::vector<std::string>& rows) {
        return rows.size() > 4 && rows[2].find("Secretary") != std::string::npos &&
               rows[4].rfind(" 8:00a Standup meeti", 0) == 0;
    })) << s.text();
    s.send_keys({"Escape"});
    EXPECT_TRUE(s.wait_for_text("status=0")) << s.text();
}

}  // namespace

namespace {

// Keys sent in one burst, faster than the planner takes them, all arrive: the host holds them and hands
// them on one at a time.
TEST(kalend, keys_typed_in_a_burst_arrive_whole) {
    e2e::tmux_session s(delivered + e2e::shell_quote(KALEND) + "; " + e2e::shell_quote(KALEND) +
                        " -S; echo status=$?; sleep 600");
    ASSERT_TRUE(s.wait_for_text(" 8:00a ...............")) << s.text();
    const std::string message = "Quarterly budget review with finance x";  // 38 characters
    s.send_keys({"Enter"});
    s.send_text(message);
    s.send_keys({"Enter", "Enter", "Enter", "Enter", "Enter", "y"});
    ASSERT_TRUE(s.wait_for_text(" 8:00a Quarterly budge")) << s.text();
    s.send_keys({"Down", "Down", "Down", "Down", "Down", "Enter"});
    s.send_text("Nine fifteen");
    s.send_keys({"Enter", "Enter", "Enter", "Enter", "Enter", "y"});
    ASSERT_TRUE(s.wait_for_text(" 9:15a Nine fifteen")) << s.text();
    s.send_keys({"Escape"});
    // The next run opens the first one again: the whole message was stored.
    ASSERT_TRUE(s.wait_for_text("Secretary")) << s.text();
    s.send_keys({"Enter"});
    EXPECT_TRUE(s.wait_for_text("Message: " + message)) << s.text();
}

}  // namespace

namespace {

// Typed on an empty slot, the first letter opens the form and is the first of the message; "1" is the
// length of one hour.
TEST(kalend, a_message_typed_in_one_burst_on_an_empty_slot_is_whole_and_1_is_one_hour) {
    e2e::tmux_session s(kalend(delivered));
    ASSERT_TRUE(s.wait_for_text(" 8:00a ...............")) << s.text();
    s.send_text("Meeting at HQ");
    s.send_keys({"Enter"});
    s.send_text("1");
    s.send_keys({"Enter", "Enter", "Enter", "Enter", "y"});  // length, place, travel, alarm; Entry Complete
    ASSERT_TRUE(s.wait_for_text(" 8:00a Meeting at HQ  ┐")) << s.text();
    EXPECT_TRUE(s.wait_for_text(" 9:00a ...............┘")) << s.text();  // the bracket ends an hour later
    s.send_keys({"Escape"});
    EXPECT_TRUE(s.wait_for_text("status=0")) << s.text();
}

}  // namespace
