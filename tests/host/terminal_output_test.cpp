// What reaches the terminal: attributes without colours, characters in any locale, the cursor.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>

#include "host/attributes.h"
#include "host/glyphs.h"

namespace {

using host::cursor_look;

TEST(attributes, without_colours_every_bar_stands_apart_from_its_ground) {
    // Each pair: a ground the planner draws and the bar (its nibbles swapped) that marks a selection.
    struct row {
        uint8_t ground, bar;
    };
    const row rows[] = {{0x17, 0x71}, {0x13, 0x31}, {0x03, 0x30}, {0x47, 0x74}, {0x07, 0x70}, {0x1E, 0xE1},
                        {0x2F, 0xF2}, {0x34, 0x43}, {0x4E, 0xE4}, {0x5F, 0xF5}, {0x61, 0x16}, {0x12, 0x21}};
    for (const row& r : rows) {
        EXPECT_NE(host::pc_look(r.ground, 0), host::pc_look(r.bar, 0)) << std::hex << int(r.ground);
        EXPECT_FALSE(host::pc_look(r.ground, 0).invisible);
        EXPECT_FALSE(host::pc_look(r.bar, 0).invisible);
    }
    struct look_row {
        uint8_t attr;
        host::terminal_look look;
    };
    // clang-format off
    const look_row looks[] = {
        {0x71, {.reverse = true}},              // the day view's cursor bar
        {0x30, {.reverse = true}},              // black on cyan
        {0x17, {}},                             // grey on blue: light text on a dark ground
        {0x1F, {.bold = true}},                 // bright is bold
        {0x74, {.reverse = true}},              // red on grey
        {0x47, {}},
        {0x01, {.underline = true}},            // the monochrome adapter's own
        {0x79, {.bold = true, .reverse = true}},
    };
    // clang-format on
    for (const look_row& l : looks) EXPECT_EQ(host::pc_look(l.attr, 0), l.look) << std::hex << int(l.attr);
    EXPECT_EQ(host::pc_look(0x71, 256), host::colour_look(0x71, 256));  // with colours, the colours
}

TEST(attributes, without_colours_the_delivered_bars_stand_apart) {
    // The delivered colours (data/klconfig.txt), each beside its highlight (the nibbles swapped), and
    // the day view's cursor bar (colour 4) over its time map (colour 3).
    std::ifstream in(KLCONFIG_SOURCE);
    std::map<int, uint8_t> colour;
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("colour.", 0) == 0)
            colour[std::stoi(line.substr(7))] =
                static_cast<uint8_t>(std::stoi(line.substr(line.find('=') + 1), nullptr, 16));
    ASSERT_EQ(colour.size(), 16u);
    for (auto [index, attr] : colour) {
        auto swapped = static_cast<uint8_t>((attr << 4 | attr >> 4) & 0xFF);
        EXPECT_FALSE(host::pc_look(attr, 0).invisible) << index;
        if ((attr >> 4) != (attr & 0x0F)) {
            EXPECT_NE(host::pc_look(attr, 0), host::pc_look(swapped, 0)) << index;
        }
    }
    EXPECT_NE(host::pc_look(colour[3], 0), host::pc_look(colour[4], 0));
}

TEST(glyphs, any_locale_shows_frames_and_plain_ascii) {
    auto c_locale = [](char32_t c) { return c < 0x80; };
    auto latin1 = [](char32_t c) { return c < 0x100; };
    auto utf8 = [](char32_t) { return true; };
    using g = host::terminal_glyph;
    struct row {
        uint8_t ch;
        g in_c, in_latin1;
    };
    const row rows[] = {
        {'A', {g::ascii, 'A'}, {g::ascii, 'A'}},
        {0xC4, {g::line_drawing, 'q'}, {g::line_drawing, 'q'}},  // ─
        {0xBA, {g::line_drawing, 'x'}, {g::line_drawing, 'x'}},  // ║
        {0xDA, {g::line_drawing, 'l'}, {g::line_drawing, 'l'}},  // ┌
        {0xBC, {g::line_drawing, 'j'}, {g::line_drawing, 'j'}},  // ╝
        {0xCE, {g::line_drawing, 'n'}, {g::line_drawing, 'n'}},  // ╬
        {0xB1, {g::line_drawing, 'a'}, {g::line_drawing, 'a'}},  // ▒
        {0x1F, {g::line_drawing, '.'}, {g::line_drawing, '.'}},  // ▼
        {0x0D, {g::ascii, '*'}, {g::ascii, '*'}},                // ♪, the alarm mark
        {0x82, {g::ascii, 'e'}, {g::unicode, U'é'}},
        {0xF1, {g::line_drawing, 'g'}, {g::unicode, U'±'}},
        {0xE1, {g::ascii, 'B'}, {g::unicode, U'ß'}},
        {0xFF, {g::ascii, ' '}, {g::unicode, U'\u00A0'}},
        {0x00, {g::unicode, U' '}, {g::unicode, U' '}},
    };
    for (const row& r : rows) {
        EXPECT_EQ(host::glyph_for(r.ch, c_locale), r.in_c) << std::hex << int(r.ch);
        EXPECT_EQ(host::glyph_for(r.ch, latin1), r.in_latin1) << std::hex << int(r.ch);
    }
    for (int ch = 1; ch < 256; ++ch) {
        g shown = host::glyph_for(static_cast<uint8_t>(ch), c_locale);
        EXPECT_TRUE(shown.ch >= 0x20 && shown.ch < 0x7F) << ch;  // never a blank hole or a byte the locale lacks
        if (ch != 0x20 && ch != 0xFF) {
            EXPECT_NE(shown.ch, U' ') << ch;
        }
        EXPECT_EQ(host::glyph_for(static_cast<uint8_t>(ch), utf8).kind,
                  ch >= 0x20 && ch < 0x7F ? g::ascii : g::unicode);
    }
}

TEST(cursor, shown_on_every_entry_and_shaped_where_the_terminal_can) {
    EXPECT_EQ(host::cursor_look_of(true, 0x0007), cursor_look::block);      // overwrite
    EXPECT_EQ(host::cursor_look_of(true, 0x0407), cursor_look::underline);  // insert
    EXPECT_EQ(host::cursor_look_of(true, 0x0607), cursor_look::underline);
    EXPECT_EQ(host::cursor_look_of(true, 0x0B0C), cursor_look::underline);
    EXPECT_EQ(host::cursor_look_of(false, 0x0007), cursor_look::hidden);

    struct row {
        cursor_look from, to;
        bool has_style;
        host::cursor_steps steps;
    };
    const row rows[] = {
        // Without DECSCUSR: a hidden cursor comes back through the normal one, then very visible.
        {cursor_look::hidden, cursor_look::block, false, {.level_first = 1, .level_then = 2}},
        {cursor_look::unknown, cursor_look::block, false, {.level_first = 1, .level_then = 2}},
        {cursor_look::hidden, cursor_look::underline, false, {.level_first = 1}},
        {cursor_look::underline, cursor_look::block, false, {.level_first = 2}},
        {cursor_look::block, cursor_look::underline, false, {.level_first = 1}},
        {cursor_look::block, cursor_look::standard, false, {.level_first = 1}},
        {cursor_look::underline, cursor_look::standard, false, {}},
        {cursor_look::block, cursor_look::hidden, false, {.level_first = 0}},
        {cursor_look::block, cursor_look::block, false, {}},
        // With it: always the normal cursor, and the shape told apart.
        {cursor_look::hidden, cursor_look::block, true, {.level_first = 1, .style = 1}},
        {cursor_look::block, cursor_look::underline, true, {.style = 3}},
        {cursor_look::underline, cursor_look::block, true, {.style = 1}},
        {cursor_look::block, cursor_look::standard, true, {.style = 0}},
        {cursor_look::hidden, cursor_look::standard, true, {.level_first = 1, .style = 0}},
        {cursor_look::underline, cursor_look::hidden, true, {.level_first = 0}},
        {cursor_look::standard, cursor_look::standard, true, {}},
    };
    for (const row& r : rows) {
        host::cursor_steps s = host::cursor_change(r.from, r.to, r.has_style);
        EXPECT_EQ(s, r.steps) << int(r.from) << " -> " << int(r.to) << (r.has_style ? " styled" : "");
    }
}

}  // namespace
