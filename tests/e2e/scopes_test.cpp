// Moving, copying and deleting appointments in a real terminal, on a fixed day (10 April 2026, a Friday).
#include <gtest/gtest.h>

#include <algorithm>

#include "tmux_session.h"

namespace {

const std::string on_10_april = "cp " + e2e::shell_quote(KALEND_DIST "/klconfig.fle") + " " +
                                e2e::shell_quote(KALEND_DIST "/klhelp.idx") +
                                " . && export ASAN_OPTIONS=verify_asan_link_order=0 && ";
std::string planner(const std::string& args = "") {
    return "faketime '2026-04-10 07:30:00' " + e2e::shell_quote(KALEND) + args;
}

bool row_starts(const std::vector<std::string>& rows, size_t row, const std::string& text) {
    return rows.size() > row && rows[row].rfind(text, 0) == 0;
}

// Waits for the 8:00 slot of the time map to show `text` (its dots when it is empty).
bool eight_shows(const e2e::tmux_session& s, const std::string& text) {
    return s.wait_for([&](const std::vector<std::string>& rows) { return row_starts(rows, 4, " 8:00a " + text); });
}

// A new appointment at 8:00 of the day shown, through every field of the form.
void make_at_8(e2e::tmux_session& s, const std::string& message) {
    s.send_keys({"Enter"});
    ASSERT_TRUE(s.wait_for_text("Message:")) << s.text();
    s.send_text(message);
    ASSERT_TRUE(s.wait_for_text(message)) << s.text();
    for (int i = 0; i < 5; ++i) s.send_keys({"Enter"});
    ASSERT_TRUE(s.wait_for_text("[Entry Complete?]")) << s.text();
    s.send_keys({"y"});
    ASSERT_TRUE(eight_shows(s, message)) << s.text();
}

// The function box of the appointment at 8:00, and the pick list of its `choice` (1 Delete .. 3 Copy).
void open_list(e2e::tmux_session& s, int choice, const std::string& first_item) {
    s.send_keys({"Enter"});
    ASSERT_TRUE(s.wait_for_text("Modify")) << s.text();
    for (int i = 0; i < choice; ++i) s.send_keys({"Down"});
    s.send_keys({"Enter"});
    ASSERT_TRUE(s.wait_for_text(first_item)) << s.text();
}

// Pages day by day, each key after the last one's day is drawn: the day view drops keys typed while it draws.
void page_to(e2e::tmux_session& s, int days, const std::string& header) {
    for (int i = 0; i < days; ++i) {
        std::vector<std::string> before = s.screen();
        s.send_keys({"NPage"});
        ASSERT_TRUE(s.wait_for([&](const std::vector<std::string>& rows) {
            return rows.size() > 3 && rows[3] != before[3];
        })) << s.text();
    }
    ASSERT_TRUE(s.wait_for_text(header)) << s.text();
}

TEST(scopes, an_appointment_moves_to_another_day_and_time) {
    e2e::tmux_session s(on_10_april + planner() + "; echo status=$?; sleep 600");
    ASSERT_TRUE(s.wait_for_text("[Friday    Apr 10, 2026]")) << s.text();
    make_at_8(s, "Dentist");
    open_list(s, 2, "This appointment to another date/time");
    s.send_keys({"Enter"});
    ASSERT_TRUE(s.wait_for_text("04/10/26 08:00 am")) << s.text();  // the box starts at the source
    s.send_text("041326");
    s.send_keys({"Enter"});
    s.send_text("0230");
    s.send_keys({"Enter"});
    s.send_text("pm");
    s.send_keys({"Enter"});
    ASSERT_TRUE(s.wait_for_text("[Entry Complete?]")) << s.text();
    s.send_keys({"y"});
    ASSERT_TRUE(eight_shows(s, "...............")) << s.text();
    page_to(s, 3, "[Monday    Apr 13, 2026]");
    ASSERT_TRUE(s.wait_for([](const std::vector<std::string>& rows) {
        return rows.size() > 10 && rows[10].find(" 2:30p Dentist") != std::string::npos;
    })) << s.text();
    s.send_keys({"Escape"});
    EXPECT_TRUE(s.wait_for_text("status=0")) << s.text();
}

TEST(scopes, a_weekly_repetition_is_copied_then_deleted_and_the_file_is_sound) {
    // First run: Yoga at 8:00, copied every week until 1 May, then deleted every week until 24 April.
    // Then the file is checked, and a second run shows what is left.
    e2e::tmux_session s(on_10_april + planner() + "; " + e2e::shell_quote(IDXCHECK) + " kalend.idx > check.txt; " +
                        planner(" -S") + "; echo status=$?; cat check.txt; sleep 600");
    ASSERT_TRUE(s.wait_for_text("[Friday    Apr 10, 2026]")) << s.text();
    make_at_8(s, "Yoga");
    open_list(s, 3, "Another day/time");
    s.send_keys({"Down", "Enter"});  // same day of week until...
    ASSERT_TRUE(s.wait_for_text("04/10/26")) << s.text();
    s.send_text("050126");
    s.send_keys({"Enter"});
    ASSERT_TRUE(s.wait_for_text("[Entry Complete?]")) << s.text();
    s.send_keys({"y"});
    // The list closes when the copies are made.
    ASSERT_TRUE(s.wait_for([](const std::vector<std::string>& rows) {
        return std::none_of(rows.begin(), rows.end(),
                            [](const std::string& r) { return r.find("Same day of week") != std::string::npos; });
    })) << s.text();

    open_list(s, 1, "This appointment");
    for (int i = 0; i < 8; ++i) s.send_keys({"Down"});  // same day every week until...
    s.send_keys({"Enter"});
    ASSERT_TRUE(s.wait_for_text("04/10/26")) << s.text();
    s.send_text("042426");
    s.send_keys({"Enter"});
    ASSERT_TRUE(s.wait_for_text("[Entry Complete?]")) << s.text();
    s.send_keys({"y"});
    ASSERT_TRUE(s.wait_for_text("[Delete Until]")) << s.text();
    s.send_keys({"y"});
    ASSERT_TRUE(eight_shows(s, "...............")) << s.text();
    s.send_keys({"Escape"});

    ASSERT_TRUE(s.wait_for_text("Secretary")) << s.text();
    ASSERT_TRUE(s.wait_for_text("[Friday    Apr 10, 2026]")) << s.text();
    page_to(s, 7, "[Friday    Apr 17, 2026]");
    EXPECT_TRUE(eight_shows(s, "...............")) << s.text();
    page_to(s, 7, "[Friday    Apr 24, 2026]");
    EXPECT_TRUE(eight_shows(s, "...............")) << s.text();
    page_to(s, 7, "[Friday    May  1, 2026]");
    EXPECT_TRUE(eight_shows(s, "Yoga")) << s.text();
    s.send_keys({"Escape"});
    EXPECT_TRUE(s.wait_for_text("status=0")) << s.text();
    EXPECT_TRUE(s.wait_for_text("kalend.idx: sound")) << s.text();
}

}  // namespace
