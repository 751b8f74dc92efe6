// Every key loop of the three programs tells a typed character from an extended key: the characters
// whose codes are the scan codes of the cursor and function keys are characters there.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "config/config_fixture.h"
#include "pc/headless.h"
#include "planner/planner.h"
#include "screen/help.h"
#include "setup/setup_fixture.h"
#include "support/planner_fixture.h"

namespace {

// A typed character, and the key whose scan code is its code.
struct look_alike {
    const char* typed;  // UTF-8; "ä" is code page 437 character 132
    const char* key;
};
constexpr look_alike look_alikes[] = {
    {"G", "Home"}, {"H", "Up"},   {"I", "PgUp"}, {"K", "Left"},      {"M", "Right"},
    {"O", "End"},  {"P", "Down"}, {"Q", "PgDn"}, {";", "F1"},        {"<", "F2"},
    {"=", "F3"},   {">", "F4"},   {"?", "F5"},   {"v", "Ctrl+PgDn"}, {"ä", "Ctrl+PgUp"},
};

// What a loop shows at the first wait after the keys: every cell, and the bells rung.
struct seen {
    std::vector<uint16_t> cells;
    int bells = 0;
    std::string text(int row, int col, int width) const {
        std::string s;
        for (int c = col; c < col + width; ++c) s += static_cast<char>(cells[static_cast<size_t>(row * 80 + c)]);
        return s;
    }
};

// Takes the picture at the first wait with nothing scripted, then answers every wait with Esc until
// the program has left.
void look_then_leave(pc::headless& h, std::optional<seen>& out) {
    h.on_wait([&out](pc::headless& t, const pc::wait_info&) {
        if (!out) {
            seen s;
            for (int i = 0; i < 2000; ++i) s.cells.push_back(t.machine().cell(i / 80, i % 80));
            s.bells = t.bells();
            out = s;
        }
        t.key("Esc");
    });
}

// One key loop: brought up with `keys` typed into it (typed: as a character), and what it then shows.
struct key_loop {
    const char* name;
    bool character_opens_form;  // the day view: a character opens the appointment form; elsewhere it beeps
    std::function<seen(std::optional<std::string_view> key, bool typed)> run;
};

void script(pc::headless& h, std::optional<std::string_view> key, bool typed) {
    if (key) typed ? (void)h.type(*key) : (void)h.key(*key);
}

seen planner_loop(std::function<void(planner::planner&)> loop, std::optional<std::string_view> key, bool typed) {
    test::planner_fixture f;
    std::optional<seen> out;
    script(f.h, key, typed);
    look_then_leave(f.h, out);
    f.h.run([&](pc::machine&) {
        f.p->store.open_store();
        loop(*f.p);
        f.p->store.close_store();
    });
    return *out;
}

seen config_loop(std::vector<std::string_view> to_screen, std::optional<std::string_view> key, bool typed) {
    test::config_fixture f(test::some_settings());
    for (std::string_view k : to_screen) f.h.key(k);
    script(f.h, key, typed);
    std::optional<seen> out;
    look_then_leave(f.h, out);
    f.run();
    return *out;
}

const key_loop key_loops[] = {
    {"day view", true,
     [](auto key, bool typed) {
         return planner_loop([](planner::planner& p) { planner::activate_planner(p); }, key, typed);
     }},
    {"calendar", false,
     [](auto key, bool typed) {
         return planner_loop([](planner::planner& p) { planner::run_calendar(p); }, key, typed);
     }},
    {"week at a glance", false,
     [](auto key, bool typed) {
         return planner_loop([](planner::planner& p) { planner::run_week_view(p); }, key, typed);
     }},
    {"pick list", false,
     [](auto key, bool typed) {
         pc::headless h;
         screen::display d(h.machine());
         static const char* const items[] = {"Modify", "Delete", "Move", "Copy"};
         screen::menu_box menu;
         menu.row = 11, menu.col = 27, menu.width = 9, menu.height = 6, menu.item_count = 4, menu.current = 1;
         menu.border_attr = menu.text_attr = 0x17;
         script(h, key, typed);
         std::optional<seen> out;
         look_then_leave(h, out);
         h.run([&](pc::machine&) {
             d.video_init(0xFF);
             screen::menu_select(d, menu, items, 0x70);
         });
         return *out;
     }},
    {"klconfig menu", false, [](auto key, bool typed) { return config_loop({"Down"}, key, typed); }},
    {"klconfig colours", false,
     [](auto key, bool typed) {
         return config_loop({"Enter", "Down"}, key, typed);
     }},
    {"klconfig holidays", false,
     [](auto key, bool typed) {
         return config_loop({"Down", "Down", "Enter", "Down"}, key, typed);
     }},
    {"setup's AUTOEXEC.BAT lines", false,
     [](auto key, bool typed) {
         test::setup_fixture f;
         test::setup_fixture::write(f.home / "AUTOEXEC.BAT", "PROMPT $P$G\r\nPATH C:\\DOS\r\nSET TEMP=C:\\\r\n");
         f.to_autoexec();
         f.h.key("Down");
         script(f.h, key, typed);
         std::optional<seen> out;
         look_then_leave(f.h, out);
         f.run();
         return *out;
     }},
};

TEST(key_loops, a_character_is_a_character_and_an_extended_key_that_key) {
    for (const key_loop& loop : key_loops) {
        seen before = loop.run(std::nullopt, false);
        for (const look_alike& l : look_alikes) {
            seen as_typed = loop.run(l.typed, true);
            if (loop.character_opens_form) {
                // The form, with the character as the first of the message.
                std::string glyph = l.typed[0] == '\xC3' ? std::string("\x84") : std::string(l.typed);
                EXPECT_EQ(as_typed.text(5, 27, 10), "Message: " + glyph) << loop.name << ", " << l.typed;
                EXPECT_EQ(as_typed.bells, 0) << loop.name << ", " << l.typed;
            } else {
                // A character the loop has no use for beeps and changes nothing.
                EXPECT_TRUE(as_typed.cells == before.cells) << loop.name << ": " << l.typed << " acted as " << l.key;
                EXPECT_EQ(as_typed.bells, before.bells + 1) << loop.name << ", " << l.typed;
            }
        }
        // And the keys themselves still act (the loop's own keys change the screen).
        EXPECT_FALSE(loop.run("Down", false).cells == before.cells) << loop.name;
    }
}

}  // namespace
