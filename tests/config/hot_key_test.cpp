// Hot key capture through the keyboard interrupt, and the combination's name.
#include <gtest/gtest.h>

#include "config_fixture.h"

namespace {

TEST(hot_key, a_combination_is_named_by_its_shift_bits_from_the_highest_then_its_key) {
    struct name_case {
        uint8_t scan, shift;
        std::string_view name;
    } cases[] = {
        {37, 0x0C, "ALT + CTRL + K"},
        {68, 0x20, "NUM + F10"},
        {59, 0x03, "LEFT_SHIFT + RIGHT_SHIFT + F1"},
        {30, 0xF0, "INSERT + CAPS + NUM + SCROLL + A"},
        {40, 0x00, "\"'"},
        {83, 0x08, "ALT + DEL"},
        {0, 0x00, ""},
    };
    for (const name_case& k : cases) EXPECT_EQ(config::hot_key_name(k.scan, k.shift), k.name);
}

struct capture_case {
    std::vector<std::string_view> keys;  // pressed in the capture window before Esc
    uint8_t scan, shift;                 // the hot key kept
    std::string_view shown;
};

const capture_case captures[] = {
    {{"Ctrl+Alt+K"}, 37, 0x0C, "ALT + CTRL + K"},
    {{"Alt+J"}, 36, 0x08, "ALT + J"},
    {{"Shift+F10"}, 68, 0x02, "LEFT_SHIFT + F10"},
    {{"Ctrl+F1"}, 59, 0x04, "CTRL + F1"},
    {{"NumLock", "F10"}, 68, 0x20, "NUM + F10"},  // shown, but only Alt, Ctrl and Shift take part later
    {{"Alt"}, 37, 0x08, "ALT + K"},               // a modifier alone changes nothing
    {{}, 37, 0x08, "ALT + K"},                    // Esc alone keeps the hot key
    {{"Alt+J", "F5"}, 63, 0x00, "F5"},            // the last combination stays
};

TEST(hot_key, every_key_pressed_becomes_the_hot_key_until_esc) {
    for (const capture_case& k : captures) {
        test::config_fixture f(test::some_settings());  // Alt+K
        f.h.keys({"Down", "Down", "Down", "Enter"});
        for (std::string_view key : k.keys) f.h.key(key);
        std::string shown;
        f.h.then([&](pc::headless& t) { shown = t.text(8, 11, 40); });
        f.h.keys({"Esc", "Esc", "Enter"});
        f.run();
        store::settings_file s = f.saved();
        std::string label = k.keys.empty() ? "Esc" : std::string(k.keys[0]);
        EXPECT_EQ(s.block.get(store::setting::hot_key_scan), k.scan) << label;
        EXPECT_EQ(s.block.get(store::setting::hot_key_shift) & 0x2F, k.shift) << label;
        EXPECT_EQ(shown, std::string(k.shown) + std::string(40 - k.shown.size(), ' ')) << label;
        EXPECT_EQ(f.h.bells(), 0) << label;  // no key pressed in the window reached the menu
        EXPECT_EQ(f.status, 0) << label;
    }
}

TEST(hot_key, a_modifier_let_go_before_the_loop_looks_still_counts) {
    test::config_fixture f(test::some_settings());
    f.h.keys({"Down", "Down", "Down", "Enter"});
    f.h.then([](pc::headless& t) {
        t.machine().press_key(*pc::key_from_name("Ctrl+J"));
        t.set_clock(2026, 12, 22, 9, 0, 5);  // late: Ctrl is up again before the capture loop runs
    });
    f.h.keys({"Esc", "Esc", "Enter"});
    f.run();
    EXPECT_EQ(f.saved().block.get(store::setting::hot_key_scan), 36);
    EXPECT_EQ(f.saved().block.get(store::setting::hot_key_shift), 0x04);
}

TEST(hot_key, the_window_and_the_keyboard_vector_are_put_back) {
    test::config_fixture f(test::some_settings());
    const std::type_info& bios = f.h.machine().vector(0x09).target_type();
    f.h.keys({"Down", "Down", "Down", "Enter"});
    int looks = 0;
    f.run([&](pc::headless& t) {
        if (looks++ == 0) {
            // clang-format off
            EXPECT_EQ(t.compare_text(5, 10, {"┌────────────────────────────────────────┐",
                                             "│Press HOT KEY combination, ESC to end   │",
                                             "│                                        │",
                                             "│ALT + K                                 │",
                                             "│                                        │",
                                             "└────────────────────────────────────────┘"}),
                      "");
            // clang-format on
            EXPECT_NE(t.machine().vector(0x09).target_type(), bios);
            t.key("Esc");
            return true;
        }
        EXPECT_EQ(t.machine().vector(0x09).target_type(), bios);
        EXPECT_EQ(t.row_text(6).find("Press"), std::string::npos);  // the title screen again under the menu
        EXPECT_EQ(t.text(8, 11, 7), "┼┼┼    ");
        EXPECT_EQ(t.attr(20, 1), 0x70);  // "Set Hot Key" still highlighted
        return false;
    });
}

}  // namespace
