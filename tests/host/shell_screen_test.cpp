// The hosted shell's terminal emulator and its mirror in video memory.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "host/shell_screen.h"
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

TEST(shell_screen, colours_become_pc_attributes) {
    struct row {
        const char* sequence;
        uint8_t attr;
    };
    const row rows[] = {
        {"\x1b[31;44mX", 0x14},            // red on blue
        {"\x1b[1;32mX", 0x0A},             // bold green is the bright one
        {"\x1b[33;40mX", 0x06},            // yellow is the PC's brown
        {"\x1b[37;41;7mX", 0x74},          // inverse: red on grey
        {"\x1b[5;36mX", 0x83},             // blinking cyan
        {"\x1b[38;2;255;255;0mX", 0x0E},   // a colour given as red, green, blue
        {"\x1b[0mX", 0x07},
    };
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
    f.s.feed("\x1b[6n");  // where is the cursor?
    EXPECT_NE(f.replies.find("\x1b[1;5R"), std::string::npos) << f.replies;
}

TEST(shell_screen, survives_anything_a_program_prints_at_any_size) {
    fixture f;
    std::mt19937 random(20261222);
    std::string chunk(1 << 16, '\0');
    const char* wide = "\xe4\xb8\xad";  // a wide character at every column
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
    f.s.feed("\x18\x1b\\\x1b" "c" "still here");  // cancel whatever was begun, reset, and print
    EXPECT_EQ(f.row(0).substr(0, 10), "still here");
}

}  // namespace
