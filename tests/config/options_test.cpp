// Miscellaneous options: every editor's bounds, messages and formats.
#include <gtest/gtest.h>

#include "config_fixture.h"

namespace {

using store::setting;

// Drives the Miscellaneous Options window through its editors and checks what reaches the saved
// settings. Each row of the table is one run: open the option, type over its text, end the edit,
// leave, and read the stored value back. Where a message is expected, the run also reads it, sees
// the field open again, and types a fallback, so the stored value is then the fallback's. A last
// test compares the whole window after one editor was used.
struct option_case {
    int index;  // the option's row
    setting id;
    std::string_view typed;    // over the edit text from its first character
    std::string_view end;      // the key that ends the edit
    std::string_view message;  // "" when the value is taken
    int stored;                // the value kept (after the fallback below when refused)
};

// Refused values are followed by this fallback, which every editor accepts.
std::string_view fallback(setting id) {
    // Text goes over the refused text from its first character, so a fallback must be at least as
    // long. Typing 880 over 15001 would leave 88001, refused again; 00880 replaces all five
    // digits.
    return id == setting::default_alarm || id == setting::calendar_mode ? "n"
           : id == setting::alarm_frequency                             ? "00880"
                                                                        : "05";
}

// Limits are tried from both sides, such as 03 and 04, 59 and 60, 15000 and 15001. 80000 less
// 65536 is 14464, which is inside the range, so it is refused only if the check comes before the
// number is cut to 16 bits. Travel time takes -5, while the reshow time refuses -1.
const option_case cases[] = {
    {0, setting::default_alarm, "y", "Enter", "", 1},
    {0, setting::default_alarm, "N", "Enter", "", 0},
    {0, setting::default_alarm, "X", "Enter", "Must enter Y or N", 0},
    {1, setting::start_hour, "03", "Enter", "Starting hour must be 4 am to 10 am", 5},
    {1, setting::start_hour, "11", "Enter", "Starting hour must be 4 am to 10 am", 5},
    {1, setting::start_hour, "04", "Enter", "", 4},
    {1, setting::start_hour, "10", "Esc", "", 10},  // Esc takes the text as it stands
    {2, setting::alarm_length, "1.5", "Enter", "", 1},
    {2, setting::alarm_length, "9999", "Enter", "", 9999},
    {3, setting::travel_time, "59", "Enter", "", 59},
    {3, setting::travel_time, "60", "Enter", "Pre alarm time must be less than 60", 5},
    {3, setting::travel_time, "-5", "Enter", "", -5},
    {4, setting::alarm_frequency, "00049", "Enter", "Frequency must be 50 to 15000", 880},
    {4, setting::alarm_frequency, "15001", "Enter", "Frequency must be 50 to 15000", 880},
    {4, setting::alarm_frequency, "99999", "Enter", "Frequency must be 50 to 15000", 880},
    {4, setting::alarm_frequency, "80000", "Enter", "Frequency must be 50 to 15000", 880},  // not 14464, its word
    {4, setting::alarm_frequency, "00050", "Enter", "", 50},
    {4, setting::alarm_frequency, "15000", "Up", "", 15000},
    {5, setting::reshow_time, "61", "Enter", "Invalid Reshow Time", 5},
    {5, setting::reshow_time, "-1", "Enter", "Invalid Reshow Time", 5},
    {5, setting::reshow_time, "00", "Enter", "", 0},
    {5, setting::reshow_time, "60", "Down", "", 60},
    {6, setting::calendar_mode, "Y", "Enter", "", 1},
    {6, setting::calendar_mode, "y", "Enter", "", 1},
};

TEST(options, each_editor_keeps_only_what_its_setting_accepts) {
    for (const option_case& o : cases) {
        test::config_fixture f(test::some_settings());
        f.h.keys({"Down", "Enter"});
        for (int i = 0; i < o.index; ++i) f.h.key("Down");
        f.h.key("Enter").type(o.typed).key(o.end);
        std::string message, reopened;
        if (!o.message.empty()) {
            // Queued right after the end key, so it reads the box before the next Enter closes it.
            f.h.then([&](pc::headless& t) { message = t.text(4, 3, static_cast<int>(o.message.size())); });
            f.h.key("Enter");
            // Values start at column 40 and option 0 is on row 5, so the reshow time, option 5, is
            // read at row 10.
            f.h.then([&](pc::headless& t) { reopened = t.text(5 + o.index, 40, 1); });
            f.h.type(fallback(o.id)).key("Enter");
        }
        // The first Esc closes the options window, the second leaves the menu, and Enter closes
        // the closing note.
        f.h.keys({"Esc", "Esc", "Enter"});
        f.run();
        EXPECT_EQ(f.saved().block.get(o.id), o.stored) << o.typed;
        EXPECT_EQ(message, o.message) << o.typed;
        if (!o.message.empty()) {
            EXPECT_EQ(reopened, std::string(1, o.typed[0])) << o.typed;  // the field opens again on what was typed
        }
    }
}

// The start hour goes through its editor and stays as the two digits 08, while the reshow time,
// not opened here, shows a plain 5.
TEST(options, the_window_shows_each_value_and_an_editor_leaves_its_own_text) {
    store::settings_file s = test::some_settings();
    s.block.set(setting::default_alarm, 1);
    s.block.set(setting::reshow_time, 5);
    test::config_fixture f(s);
    f.h.keys({"Down", "Enter", "Down", "Enter", "Enter"});  // the start hour, accepted as it is
    f.run([](pc::headless& t) {
        // clang-format off
        EXPECT_EQ(t.compare_text(2, 10, {"┌──────────────────────────────────────────────────────────┐",
                                         "│         Miscellaneous Options                            │",
                                         "│                                                          │",
                                         "│ Default Alarm               Y                            │",
                                         "│ Start Hour                  08                           │",
                                         "│ Alarm Length                1                            │",
                                         "│ Travel Time                 10                           │",
                                         "│ Alarm Frequency             880                          │",
                                         "│ Alarm Reshow Time           5                            │",
                                         "│ Calendar Mode               N                            │",
                                         "└──────────────────────────────────────────────────────────┘"}),
                  "");
        // clang-format on
        EXPECT_EQ(t.attr(6, 11), 0x70);  // the bar stays on the start hour
        return false;
    });
}

}  // namespace
