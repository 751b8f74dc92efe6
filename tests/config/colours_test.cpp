// Colour selection: the 26 choices, their wrap in both tables, the live sample box.
#include <gtest/gtest.h>

#include "config_fixture.h"
#include "screen/video.h"

namespace {

// Checks the list of colour choices directly against both default tables, then drives klconfig
// with scripted keys. Each driven test writes a settings file through the fixture, queues its keys
// and only then calls run(), which plays them. Results are read from the saved file after a full
// exit, or from screen cells and the live settings when the run is stopped early.
TEST(colours, the_choices_come_from_the_default_table) {
    std::array<uint8_t, 26> colour = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x16, 0x17, 0x13, 0x34, 0x64, 0x74,
                                      0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x61, 0x71, 0x31, 0x43, 0x46, 0x47};
    EXPECT_EQ(config::colour_choices(screen::colour_attrs_default), colour);
    std::array<uint8_t, 26> mono{};
    // Just two values, thirteen times each, so a stored 0x07 or 0x70 matches many choices; the
    // mode 7 results below fit the first match, 0 or 13.
    for (size_t i = 0; i < 26; ++i) mono[i] = i < 13 ? 0x07 : 0x70;
    EXPECT_EQ(config::colour_choices(screen::mono_attrs_default), mono);
}

TEST(colours, a_step_wraps_round_the_choices_in_both_tables) {
    struct wrap_case {
        uint8_t mode;
        uint8_t before;
        std::string_view key;
        uint8_t after;
    } cases[] = {
        {3, 0x47, "Enter", 0x01}, {3, 0x47, "Right", 0x01}, {3, 0x01, "Left", 0x47},  {3, 0x01, "Right", 0x02},
        {3, 0x1F, "Enter", 0x01}, {3, 0x1F, "Right", 0x01}, {3, 0x1F, "Left", 0x47},  // not among the choices
        {7, 0x07, "Enter", 0x07}, {7, 0x07, "Left", 0x70},  {7, 0x70, "Right", 0x70}, {7, 0x70, "Left", 0x07},
    };
    for (const wrap_case& w : cases) {
        store::settings_file s = test::some_settings();
        s.block.set_colour(0, w.before);
        test::config_fixture f(s, pc::machine_config{w.mode, {}});
        // The first Enter opens the colour menu on element 0, the case's key makes one step, and
        // the rest leaves klconfig so that the file is written.
        f.h.keys({"Enter", w.key, "Esc", "Esc", "Enter"});
        f.run();
        EXPECT_EQ(f.saved().block.colour(0), w.after)
            << "mode " << int{w.mode} << ", " << std::hex << int{w.before} << " " << w.key;
        EXPECT_EQ(f.saved().block.colour(1), 0x07);  // the others stay
    }
}

TEST(colours, up_on_the_first_element_moves_to_the_help_box_and_the_sample_shows_each_step) {
    test::config_fixture f(test::some_settings());
    f.h.keys({"Enter", "Up"});
    int looks = 0;
    f.run([&](pc::headless& t) {
        // The first look finds the script used up, queues Left and returns true to go on; the
        // second sees its effect and stops.
        if (looks++ == 0) {
            EXPECT_EQ(t.text(18, 12, 8), "Help Box");
            EXPECT_EQ(t.attr(18, 11), 0x70);  // the bar
            EXPECT_EQ(t.attr(18, 38), 0x70);
            EXPECT_EQ(t.attr(17, 11), 0x07);
            // clang-format off
            EXPECT_EQ(t.compare_text(3, 43, {"┌──────────────────┐",
                                             "│    Sample Box    │",
                                             "│                  │",
                                             "│ XXXXXXXXXXXXXXXX │",
                                             "│ XXXXXXXXXXXXXXXX │",
                                             "│ XXXXXXXXXXXXXXXX │",
                                             "└──────────────────┘"}),
                      "");
            // clang-format on
            EXPECT_EQ(t.attr(3, 43), 0x07);
            t.key("Left");  // 0x07 is choice 6: choice 5 is 0x06
            return true;
        }
        EXPECT_EQ(t.attr(3, 43), 0x06);
        EXPECT_EQ(t.attr(6, 45), 0x06);
        // The box is 20 columns by 7 rows from (3, 43), so this is its last corner: 43 + 19 and 3
        // + 6.
        EXPECT_EQ(t.attr(9, 62), 0x06);
        EXPECT_EQ(t.text(1, 31, 20), "Color Selection Menu");
        EXPECT_EQ(t.text(10, 12, 22), "Appointment Length '◄'");
        return false;
    });
    // Up from element 0 landed on 15. The run stopped before any save, so the settings in memory
    // are read.
    EXPECT_EQ(f.c->settings.block.colour(15), 0x06);
}

}  // namespace
