// klconfig in a real terminal: what it stores reaches the planner.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <thread>

#include "support/files.h"
#include "support/temp_dir.h"
#include "tmux_session.h"

namespace {

const std::string delivered = "cp " + e2e::shell_quote(KALEND_DIST "/klconfig.fle") + " " +
                              e2e::shell_quote(KALEND_DIST "/klhelp.idx") + " . && ";
// klconfig, then the settings it left; Enter then starts the planner.
const std::string klconfig_then_planner =
    delivered + e2e::shell_quote(KLCONFIG) + "; echo status=$?; " + e2e::shell_quote(CFGFILE) +
    " dump klconfig.fle | grep -E '^(start_hour|colour.0|hot_key_scan|hot_key_shift) '; read line; " +
    e2e::shell_quote(KALEND) + "; sleep 600";

// The delivered colour of a screen element, and the colour choice after an attribute, as "0x17".
uint8_t delivered_colour(int element) {
    std::ifstream in(KALEND_DIST "/klconfig.fle", std::ios::binary);
    char bytes[16] = {};
    in.read(bytes, sizeof bytes);
    return static_cast<uint8_t>(bytes[element]);
}
std::string next_colour_choice(uint8_t attr) {
    static constexpr uint8_t choices[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x16, 0x17, 0x13, 0x34, 0x64, 0x74,
                                          0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x61, 0x71, 0x31, 0x43, 0x46, 0x47};
    size_t i = 0;
    while (i < std::size(choices) && choices[i] != attr) ++i;
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", choices[i < std::size(choices) ? (i + 1) % std::size(choices) : 0]);
    return text;
}

// Sends one key and waits until the screen shows `then`, so that an Esc is never joined with the key after it.
bool press(e2e::tmux_session& s, const std::string& key, const std::string& then) {
    s.send_keys({key});
    return s.wait_for_text(then);
}

// Esc on a window of klconfig, waiting until `row` no longer shows `text`.
bool close_window(e2e::tmux_session& s, size_t row, const std::string& text) {
    s.send_keys({"Escape"});
    return s.wait_for([&](const std::vector<std::string>& rows) {
        return rows.size() > row && rows[row].find(text) == std::string::npos;
    });
}

// From the menu on its first item: the start hour typed in its editor, back to the menu on its second item.
bool set_start_hour(e2e::tmux_session& s, const std::string& hour) {
    if (!press(s, "Down", "Miscellaneous Options") || !press(s, "Enter", "Alarm Reshow Time")) return false;
    s.send_keys({"Down", "Enter"});
    s.send_text(hour);
    s.send_keys({"Enter"});
    return close_window(s, 8, "Travel Time");
}

TEST(klconfig, a_new_start_hour_and_colour_reach_the_planner) {
    e2e::tmux_session s(klconfig_then_planner);
    ASSERT_TRUE(s.wait_for_text("Configuration Menu")) << s.text();
    ASSERT_TRUE(set_start_hour(s, "07")) << s.text();
    ASSERT_TRUE(press(s, "Up", "Configuration Menu")) << s.text();
    ASSERT_TRUE(press(s, "Enter", "Color Selection Menu")) << s.text();
    ASSERT_TRUE(press(s, "Right", "Sample Box")) << s.text();
    ASSERT_TRUE(close_window(s, 1, "Color Selection")) << s.text();
    ASSERT_TRUE(press(s, "Escape", "to load configuration changes.")) << s.text();
    ASSERT_TRUE(press(s, "Enter", "status=0")) << s.text();
    EXPECT_TRUE(s.wait_for_text("start_hour = 7")) << s.text();
    EXPECT_TRUE(s.wait_for_text("colour.0 = " + next_colour_choice(delivered_colour(0)))) << s.text();
    s.send_keys({"Enter"});
    ASSERT_TRUE(s.wait_for_text(" 7:00a ...............")) << s.text();  // the time map starts at 7
    s.send_keys({"Escape"});
}

TEST(klconfig, keys_pressed_in_the_capture_window_are_shown_and_the_last_alt_j_is_stored) {
    e2e::tmux_session s(klconfig_then_planner);
    ASSERT_TRUE(s.wait_for_text("Configuration Menu")) << s.text();
    s.send_keys({"Down", "Down", "Down"});
    ASSERT_TRUE(press(s, "Enter", "Press HOT KEY combination, ESC to end")) << s.text();
    EXPECT_TRUE(s.wait_for_text("ALT + K")) << s.text();  // the delivered one
    // Keys a terminal sends with modifiers arrive as their PC combinations; the last one pressed stays.
    for (auto [key, name] : {std::pair{"C-M-k", "ALT + CTRL + K "},
                             {"S-F5", "LEFT_SHIFT + F5 "},
                             {"C-F1", "CTRL + F1 "},
                             {"M-F2", "ALT + F2 "},
                             {"M-j", "ALT + J "}})
        ASSERT_TRUE(press(s, key, name)) << key << "\n" << s.text();
    ASSERT_TRUE(close_window(s, 6, "Press HOT KEY")) << s.text();
    ASSERT_TRUE(press(s, "Escape", "to load configuration changes.")) << s.text();
    ASSERT_TRUE(press(s, "Enter", "status=0")) << s.text();
    EXPECT_TRUE(s.wait_for_text("hot_key_scan = 36")) << s.text();
    EXPECT_TRUE(s.wait_for_text("hot_key_shift = 8")) << s.text();
}

TEST(klconfig, a_resident_planner_takes_the_new_start_hour_at_its_next_pop_up) {
    e2e::tmux_session s(delivered + "export SHELL=/bin/sh PS1='prompt> ' && " + e2e::shell_quote(KALEND) +
                        " -R; sleep 600");
    ASSERT_TRUE(s.wait_for_text("prompt> ")) << s.text();
    ASSERT_TRUE(press(s, "M-k", " 8:00a ...............")) << s.text();  // the delivered start hour
    ASSERT_TRUE(close_window(s, 4, "8:00a")) << s.text();

    s.send_text(e2e::shell_quote(KLCONFIG));  // in the shell the planner hosts
    ASSERT_TRUE(press(s, "Enter", "Configuration Menu")) << s.text();
    ASSERT_TRUE(set_start_hour(s, "10")) << s.text();
    ASSERT_TRUE(press(s, "Escape", "to load configuration changes.")) << s.text();
    s.send_keys({"Enter"});
    ASSERT_TRUE(s.wait_for([](const std::vector<std::string>& rows) {
        return rows.size() > 15 && rows[15].find("Configuration Menu") == std::string::npos;
    })) << s.text();

    ASSERT_TRUE(press(s, "M-k", "10:00a ...............")) << s.text();  // the time map starts at 10 now
    s.send_keys({"Escape"});
}

TEST(klconfig, the_settings_are_saved_when_its_terminal_goes_away) {
    test::temp_dir dir("klconfig-e2e");
    e2e::tmux_session s("cd " + e2e::shell_quote(dir.path().string()) + " && " + delivered +
                        e2e::shell_quote(KLCONFIG) + "; echo status=$?");
    ASSERT_TRUE(s.wait_for_text("Configuration Menu")) << s.text();
    ASSERT_TRUE(set_start_hour(s, "09")) << s.text();
    int pid = s.child_pid();
    ASSERT_GT(pid, 0);
    s.close_terminal();
    ASSERT_TRUE(e2e::process_gone(pid)) << "klconfig is still running without a terminal";
    std::ifstream in(dir / "klconfig.fle", std::ios::binary);
    char block[48] = {};
    in.read(block, sizeof block);
    EXPECT_EQ(block[46], 9);  // the start hour typed before the terminal went
}

TEST(klconfig, a_purge_while_a_planner_holds_the_database_is_refused_and_changes_nothing) {
    test::temp_dir dir("klconfig-e2e");
    std::string here = "cd " + e2e::shell_quote(dir.path().string()) + " && ";
    e2e::tmux_session planner(here + delivered + e2e::shell_quote(KALEND) + "; sleep 600");
    ASSERT_TRUE(planner.wait_for_text("F1=Help")) << planner.text();  // it holds kalend.idx now
    std::string before = test::read_all(dir / "kalend.idx");

    e2e::tmux_session s(here + e2e::shell_quote(KLCONFIG) + "; echo status=$?; sleep 600");
    ASSERT_TRUE(s.wait_for_text("Configuration Menu")) << s.text();
    s.send_keys({"Up", "Up"});
    ASSERT_TRUE(press(s, "Enter", "From Date:")) << s.text();
    s.send_text("010170");
    s.send_keys({"Enter"});
    s.send_text("123169");
    ASSERT_TRUE(press(s, "Enter", "Are you sure")) << s.text();
    ASSERT_TRUE(press(s, "y", "[Data Base In Use]")) << s.text();
    EXPECT_TRUE(s.wait_for_text("another Kalend! or klconfig is working on it")) << s.text();
    ASSERT_TRUE(close_window(s, 3, "[Data Base In Use]")) << s.text();
    ASSERT_TRUE(press(s, "Escape", "to load configuration changes.")) << s.text();
    ASSERT_TRUE(press(s, "Enter", "status=0")) << s.text();

    EXPECT_EQ(test::read_all(dir / "kalend.idx"), before);
    planner.send_keys({"Escape"});
}

}  // namespace
