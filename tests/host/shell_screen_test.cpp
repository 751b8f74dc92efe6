// The hosted shell's terminal emulator and its mirror in video memory.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "host/shell_screen.h"
#include "host/unseen_output.h"
#include "pc/headless.h"

namespace {

struct fixture {
    pc::headless h;
    std::string replies;
    host::shell_screen s{80, 25, [this](std::string_view b) { replies.append(b); }};
    std::string row(int r) {
        s.mirror(h.machine());
        return h.row_text(r);
    }
};

TEST(shell_screen, text_goes_to_its_cells_and_the_cursor_follows) {
    fixture f;
    f.s.feed("hello\r\nworld");
    EXPECT_EQ(f.row(0).substr(0, 5), "hello");
    EXPECT_EQ(f.row(1).substr(0, 5), "world");
    EXPECT_EQ(f.h.machine().cursor_position(), 0x0105);
    f.s.feed("\x1b[2J\x1b[10;20H+");
    EXPECT_EQ(f.row(9).substr(19, 1), "+");
    EXPECT_EQ(f.row(0), std::string(80, ' '));
}

TEST(shell_screen, the_cell_under_the_cursor_keeps_its_look) {
    // The terminal's own cursor stands there: no reverse-video cell of the emulator's.
    struct row {
        const char* sequence;
        bool inverse;
    };
    const row rows[] = {{"ab\x1b[1;1H", false}, {"\x1b[7mab\x1b[0m\x1b[1;1H", true}, {"ab\x1b[?25l\x1b[1;1H", false}};
    for (const row& r : rows) {
        fixture f;
        f.s.feed(r.sequence);
        bool seen = !r.inverse;
        f.s.for_each_cell([&](int column, int line, const host::shell_cell& c) {
            if (column == 0 && line == 0) seen = c.inverse;
        });
        EXPECT_EQ(seen, r.inverse) << r.sequence;
        f.s.mirror(f.h.machine());
        EXPECT_EQ(f.h.attr(0, 0), r.inverse ? 0x70 : 0x07) << r.sequence;
    }
}

TEST(shell_screen, the_cursor_shape_a_program_asks_for_is_kept) {
    struct row {
        std::vector<std::string> pieces;
        int style;
    };
    // clang-format off
    const row rows[] = {
        {{"\x1b[2 q"}, 2},          {{"\x1b[", "5", " ", "q"}, 5},  // split between reads
        {{"\x1b[4 qtext\x1b[m"}, 4}, {{"\x1b[3 q", "\x1b[0 q"}, 0},
        {{"\x1b[3 q", "\x1b" "c"}, 0},                            // a full reset
        {{"\x1b[9 q"}, 0},          {{"\x1b[2m q"}, 0},  // not a shape; another sequence and text
        {{"\x1b[1;2 q"}, 0},        {{"\x1b\x1b[6 q"}, 6},
    };
    // clang-format on
    for (const row& r : rows) {
        fixture f;
        for (const std::string& p : r.pieces) f.s.feed(p);
        EXPECT_EQ(f.s.cursor_style(), r.style) << r.pieces.front().substr(1);
    }
}

TEST(shell_screen, colours_become_pc_attributes) {
    struct row {
        const char* sequence;
        uint8_t attr;
    };
    // clang-format off
    const row rows[] = {
        {"\x1b[31;44mX", 0x14},            // red on blue
        {"\x1b[1;32mX", 0x0A},             // bold green is the bright one
        {"\x1b[33;40mX", 0x06},            // yellow is the PC's brown
        {"\x1b[37;41;7mX", 0x74},          // inverse: red on grey
        {"\x1b[5;36mX", 0x83},             // blinking cyan
        {"\x1b[38;2;255;255;0mX", 0x0E},   // a colour given as red, green, blue
        {"\x1b[0mX", 0x07},
    };
    // clang-format on
    for (const row& r : rows) {
        fixture f;
        f.s.feed(r.sequence);
        f.s.mirror(f.h.machine());
        EXPECT_EQ(f.h.attr(0, 0), r.attr) << r.sequence + 1;
        EXPECT_EQ(f.h.text(0, 0, 1), "X");
    }
}

TEST(shell_screen, characters_map_to_code_page_437_and_replies_go_back) {
    fixture f;
    f.s.feed("\xe2\x94\x8c\xe2\x94\x80\xc3\xa9\xe2\x82\xac");  // ┌─é€
    f.s.mirror(f.h.machine());
    EXPECT_EQ(f.h.machine().cell(0, 0) & 0xFF, 0xDA);
    EXPECT_EQ(f.h.machine().cell(0, 2) & 0xFF, 0x82);
    EXPECT_EQ(f.h.text(0, 0, 4), "┌─é?");  // the euro has no place on the PC
    f.s.feed("\x1b[6n");                   // where is the cursor?
    EXPECT_NE(f.replies.find("\x1b[1;5R"), std::string::npos) << f.replies;
}

TEST(shell_screen, survives_anything_a_program_prints_at_any_size) {
    fixture f;
    std::mt19937 random(20261222);
    std::string chunk(1 << 16, '\0');
    const char* wide = "\xe4\xb8\xad";            // a wide character at every column
    for (int round = 0; round < 1600; ++round) {  // 100 MiB of random bytes
        for (char& c : chunk) c = static_cast<char>(random());
        f.s.feed(chunk);
        if (round % 50 == 0) {
            int cols = 1 + static_cast<int>(random() % 120), rows = 1 + static_cast<int>(random() % 60);
            f.s.resize(round % 100 == 0 ? 1 : cols, round % 100 == 0 ? 1 : rows);
            for (int c = 0; c < f.s.columns(); ++c) {
                f.s.feed("\x1b[" + std::to_string(1 + c % f.s.rows()) + ";" + std::to_string(c + 1) + "H");
                f.s.feed(wide);
            }
            f.s.mirror(f.h.machine());
        }
    }
    f.s.resize(80, 25);
    f.s.feed(
        "\x18\x1b\\\x1b"
        "c"
        "still here");  // cancel whatever was begun, reset, and print
    EXPECT_EQ(f.row(0).substr(0, 10), "still here");
}

}  // namespace

namespace {

// The picture as a string: every cell's character and look, then the cursor.
std::string picture(const host::shell_screen& s) {
    std::string p;
    s.for_each_cell([&p](int column, int row, const host::shell_cell& c) {
        p += std::to_string(column) + "," + std::to_string(row) + ":" + std::to_string(static_cast<uint32_t>(c.ch)) +
             "/" + std::to_string(c.attr) + "/" + std::to_string(c.fg) + "/" + std::to_string(c.bg) +
             (c.bold ? "b" : "") + (c.underline ? "u" : "") + (c.inverse ? "i" : "") + " ";
    });
    p += "cursor " + std::to_string(s.cursor_column()) + "," + std::to_string(s.cursor_row()) +
         (s.cursor_hidden() ? " hidden" : "");
    return p;
}

TEST(unseen_output, leaves_out_only_lines_that_scroll_away_unseen) {
    host::unseen_output u;
    std::string lines;
    for (int i = 0; i < 1000; ++i) lines += "line " + std::to_string(i) + "\r\n";
    std::string parsed;
    u.pass(lines, 25, [&parsed](std::string_view b) { parsed.append(b); });
    // The last 50 lines are parsed, and nothing else.
    EXPECT_EQ(parsed.substr(0, 10), "line 950\r\n");
    EXPECT_TRUE(lines.ends_with(parsed));
    EXPECT_EQ(u.skipped(), lines.size() - parsed.size());

    // Inside a control string, or with a scroll region, nothing is left out.
    for (const char* before : {"\x1b]0;title ", "\x1bP1;2q", "\x1b[5;20r", "\xc2\x9d", "\xc0"}) {
        host::unseen_output v;
        parsed.clear();
        v.pass(std::string(before) + lines, 25, [&parsed](std::string_view b) { parsed.append(b); });
        EXPECT_EQ(v.skipped(), 0u) << before + 1;
    }
}

TEST(unseen_output, the_picture_is_the_same_with_the_unseen_text_left_out) {
    // Streams of plain lines mixed with what changes the emulator's state; each fed to one emulator
    // whole and to another with the unseen text left out, in random pieces: the pictures agree.
    // clang-format off
    const std::vector<std::string> pieces = {
        "\x1b[31m", "\x1b[0m", "\x1b[1;44m", "\x1b[5;10r", "\x1b[r", "\x1b[1;25r", "\x1b[?1049h", "\x1b[?1049l",
        "\x1b[2;4r", "\x1b[24;1H", "\x1b[4h", "\x1b[4l", "\x1b[?7l", "\x1b[?7h", "\x1b[20h", "\x1b[20l", "\x1b[H", "\x1b[10;5H", "\x1b[2J",
        "\x1b[K", "\x1b]0;a title\x07", "\x1b]2;no end ", "\x1b\\", "\x1bP1;2qdata", "\x1b_apc", "\x9c", "\x18",
        "\x1a", "\x1b(0", "\x1b(B", "\x0e", "\x0f", "\x1bN", "\x1b" "7", "\x1b" "8", "\x1b" "c", "\t", "\r", "\n",
        "\x08", "\xc3\xa9", "\xe4\xb8\xad", "\xc2\x9b" "2J", "\xc2\x9d" "0;t\x07", "\xc3", "\x80", "\xff", "\xf5\x80",
        "\xc0\x9b", "\x1b[61;1\"p", "\x1b[?1h", "\x1b[3g", "\x1bH", "\x1b[A", "\x1bM", "\x1b[6n", "\x1b#8",
    };
    // clang-format on
    std::mt19937 random(11);
    uint64_t unseen = 0;
    struct size {
        int columns, rows;
    };
    for (size sz : {size{80, 25}, size{20, 5}, size{7, 3}, size{1, 1}}) {
        for (int round = 0; round < 40; ++round) {
            host::shell_screen whole(sz.columns, sz.rows, nullptr, false), skipping(sz.columns, sz.rows, nullptr, true);
            std::string stream;
            for (int n = 0; n < 60; ++n) {
                if (random() % 3 == 0) {
                    stream += pieces[random() % pieces.size()];
                } else {  // a burst of lines, some longer than the screen is wide
                    for (int lines = static_cast<int>(random() % 120); lines > 0; --lines) {
                        stream += std::string(random() % 3 == 0 ? random() % 200 : random() % 30,
                                              static_cast<char>('a' + random() % 26));
                        stream += random() % 10 == 0 ? "\n" : "\r\n";
                    }
                }
            }
            for (size_t at = 0; at < stream.size();) {
                size_t n = std::min<size_t>(stream.size() - at, 1 + random() % 5000);

                whole.feed(std::string_view(stream).substr(at, n));
                skipping.feed(std::string_view(stream).substr(at, n));
                at += n;
                if (random() % 20 == 0) {
                    whole.resize(sz.columns + 1, sz.rows + 1), skipping.resize(sz.columns + 1, sz.rows + 1);
                    whole.resize(sz.columns, sz.rows), skipping.resize(sz.columns, sz.rows);
                }
            }
            ASSERT_EQ(picture(skipping), picture(whole)) << sz.columns << "x" << sz.rows << " round " << round;
            unseen += skipping.unseen_bytes();
        }
    }
    EXPECT_GT(unseen, 100000u);
}

}  // namespace
