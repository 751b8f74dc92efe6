// The frame writer against a real terminal emulator: whatever order it writes in and whatever motion it
// takes, the emulator must end up showing the picture wanted; and it must send few bytes doing so.
#include "host/frame_writer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "host/shell_screen.h"
#include "host/terminal.h"

namespace {

using host::cell_look;
using host::frame_cell;
using host::terminal_caps;

// ESC [ n final, as the entries' parametrised strings give it.
std::string csi(int n, const char* final) { return "\x1b[" + std::to_string(n) + final; }
std::string cup(int row, int column) { return csi(row + 1, ";") + std::to_string(column + 1) + "H"; }

std::string ansi_colour(int base, int n) {
    if (n < 8) return csi(base + n, "m");
    if (n < 16) return csi(base + 60 + n - 8, "m");
    return (base == 30 ? "\x1b[38;5;" : "\x1b[48;5;") + std::to_string(n) + "m";
}

// An xterm's entry: every motion, colours, the alternate set designated as G0.
terminal_caps xterm_caps() {
    terminal_caps c;
    c.cup = cup;
    c.hpa = [](int col) { return csi(col + 1, "G"); };
    c.vpa = [](int r) { return csi(r + 1, "d"); };
    c.cuf = [](int n) { return csi(n, "C"); };
    c.cub = [](int n) { return csi(n, "D"); };
    c.cud = [](int n) { return csi(n, "B"); };
    c.cuu = [](int n) { return csi(n, "A"); };
    c.cuf1 = "\x1b[C", c.cub1 = "\b", c.cuu1 = "\x1b[A", c.cud1 = "\n", c.cr = "\r";
    c.setaf = [](int n) { return ansi_colour(30, n); };
    c.setab = [](int n) { return ansi_colour(40, n); };
    c.op = "\x1b[39;49m", c.sgr0 = "\x1b(B\x1b[m";
    c.bold = "\x1b[1m", c.blink = "\x1b[5m", c.smul = "\x1b[4m", c.rev = "\x1b[7m";
    c.smacs = "\x1b(0", c.rmacs = "\x1b(B", c.acsc = "``aaffggjjkkllmmnnooqqssttuuvvwwxx";
    c.clear = "\x1b[H\x1b[2J", c.el = "\x1b[K";
    c.am = c.xenl = c.bce = true;
    return c;
}

// A VT100's: absolute addressing and one-step motions only, no colours, the set shifted in as G1.
terminal_caps vt100_caps() {
    terminal_caps c;
    c.cup = cup;
    c.cuf1 = "\x1b[C", c.cub1 = "\b", c.cuu1 = "\x1b[A", c.cud1 = "\n", c.cr = "\r";
    c.sgr0 = "\x1b[m\x0f", c.bold = "\x1b[1m", c.blink = "\x1b[5m", c.smul = "\x1b[4m", c.rev = "\x1b[7m";
    c.smacs = "\x0e", c.rmacs = "\x0f", c.acsc = "``aaffggjjkkllmmnnooqqssttuuvvwwxx";
    c.clear = "\x1b[H\x1b[J", c.el = "\x1b[K";
    c.am = c.xenl = true;
    return c;
}

// An entry with nothing but cursor addressing: no clear, no erase, no relative motion.
terminal_caps addressing_only() {
    terminal_caps c;
    c.cup = cup;
    c.am = c.xenl = true;
    return c;
}

struct wanted_cell {
    char32_t shown;  // what the emulator shows there (a line-drawing code as its Unicode glyph)
    frame_cell cell;
};

// A small picture changed at random, frame after frame, in two looks mostly (as the day view is), with
// wide characters, line drawing and every attribute now and then.
class random_pictures {
public:
    random_pictures(const host::frame_writer& w, int rows, int columns, unsigned seed)
        : writer_(w),
          rows_(rows),
          columns_(columns),
          random_(seed) {}

    // colours: how many the terminal has (0 none).
    wanted_cell any(int colours) {
        static const cell_look looks[] = {
            {.fg = 7, .bg = 4},
            {.fg = 4, .bg = 6},
            {},
            {.fg = 15, .bg = 1, .bold = true},
            {.fg = -1, .bg = 2},
            {.underline = true},
            {.reverse = true},
            {.fg = 200, .bg = 3, .blink = true},
        };
        cell_look look = looks[pick(random_() % 4 == 0 ? 8 : 2)];
        if (colours == 0) look.fg = look.bg = -1;
        if (look.fg >= colours) look.fg = static_cast<int16_t>(look.fg & 7);
        if (look.bg >= colours) look.bg = static_cast<int16_t>(look.bg & 7);
        switch (random_() % 10) {
        case 0: return line('x', U'\u2502', look);
        case 1: return line('j', U'\u2518', look);
        case 2: return {U'\u5B57', frame_cell::of("\xe5\xad\x97", 2, look)};  // a wide character
        case 3: return {U'\u2500', frame_cell::of("\xe2\x94\x80", 1, look)};
        case 4: return {U' ', frame_cell::of(" ", 1, look)};
        default: {
            char c = static_cast<char>('a' + random_() % 26);
            return {static_cast<char32_t>(c), frame_cell::of(std::string_view(&c, 1), 1, look)};
        }
        }
    }
    // A line-drawing character: the set's glyph, or the ASCII stand-in an entry without the set gets.
    wanted_cell line(char code, char32_t glyph, cell_look look) const {
        frame_cell c = writer_.line_drawing(code, look);
        return {c.alternate ? glyph : static_cast<char32_t>(c.text[0]), c};
    }
    int pick(int n) { return static_cast<int>(random_() % static_cast<unsigned>(n)); }
    int row() { return pick(rows_); }
    int column() { return pick(columns_); }

private:
    const host::frame_writer& writer_;
    int rows_, columns_;
    std::mt19937 random_;
};

// What the emulator shows against what the writer was asked for, cell by cell and the cursor.
void expect_shown(const host::shell_screen& screen, const std::vector<std::vector<wanted_cell>>& want, int colours,
                  bool attributes, int cursor_row, int cursor_column, const std::string& trace) {
    int mismatches = 0;
    screen.for_each_cell([&](int column, int row, const host::shell_cell& got) {
        const wanted_cell& w = want[static_cast<size_t>(row)][static_cast<size_t>(column)];
        if (w.cell.width == 0 || mismatches > 3) return;
        char32_t ch = got.ch == 0 ? U' ' : got.ch;
        const cell_look& l = w.cell.look;
        bool same =
            ch == w.shown &&
            (!attributes || (got.underline == l.underline && got.inverse == l.reverse && got.blink == l.blink)) &&
            (colours == 0 || (got.fg == l.fg && got.bg == l.bg));
        if (!same) {
            ++mismatches;
            ADD_FAILURE() << "row " << row << " column " << column << ": shows U+" << std::hex << uint32_t(ch) << " fg "
                          << std::dec << got.fg << " bg " << got.bg << " u/r/b " << got.underline << got.inverse
                          << got.blink << ", wanted U+" << std::hex << uint32_t(w.shown) << " fg " << std::dec << l.fg
                          << " bg " << l.bg << " u/r/b " << l.underline << l.reverse << l.blink << "\n"
                          << trace;
        }
    });
    if (cursor_row >= 0) {
        EXPECT_EQ(screen.cursor_row(), cursor_row) << trace;
        EXPECT_EQ(screen.cursor_column(), cursor_column) << trace;
    }
}

std::string visible(const std::string& bytes) {
    std::string out;
    for (char c : bytes) {
        if (c == '\x1b') out += "\\e";
        else if (c >= 0 && c < 0x20) out += std::string("^") + static_cast<char>(c + '@');
        else out += c;
    }
    return out;
}

TEST(frame_writer, any_series_of_changes_ends_in_the_picture_wanted) {
    struct entry {
        const char* name;
        terminal_caps caps;
        int colours;
        std::string opening;  // what the terminal is sent before the first frame
        bool attributes = true;
    };
    std::vector<entry> entries = {
        {"xterm by hand", xterm_caps(), 256, ""},
        {"vt100 by hand", vt100_caps(), 0, "\x1b(B\x1b)0"},
        // What another program left on the screen, which this entry cannot clear: every cell is written.
        {"addressing only", addressing_only(), 0, std::string(2000, '#'), false},
    };
    // And the entries of this system, as the terminal reads them.
    for (auto [type, colours] : {std::pair{"xterm-256color", 256}, std::pair{"tmux-256color", 256},
                                 std::pair{"screen", 8}, std::pair{"linux", 8}, std::pair{"vt100", 0}}) {
        std::optional<terminal_caps> caps = host::terminal::entry_caps(type, colours > 0);
        ASSERT_TRUE(caps) << type;
        entries.push_back({type, *caps, colours, "\x1b(B\x1b)0", true});
    }
    for (const entry& e : entries) {
        for (auto [rows, columns] : {std::pair{6, 20}, std::pair{25, 80}}) {
            SCOPED_TRACE(std::string(e.name) + " " + std::to_string(columns) + "x" + std::to_string(rows));
            host::frame_writer w(e.caps);
            w.resize(rows, columns);
            host::shell_screen screen(
                columns, rows, [](std::string_view) {}, false);
            screen.feed(e.opening + "\x1b[?25l");  // the emulator's cursor unmarked, its place still kept
            std::vector<std::vector<wanted_cell>> want(
                static_cast<size_t>(rows),
                std::vector<wanted_cell>(static_cast<size_t>(columns), {U' ', frame_cell{}}));
            random_pictures pictures(w, rows, columns, 7);
            for (int frame = 0; frame < 150 && !testing::Test::HasFailure(); ++frame) {
                int changes = 1 + pictures.pick(frame % 10 == 0 ? 400 : 30);
                for (int i = 0; i < changes; ++i) {
                    int row = pictures.row(), column = pictures.column();
                    wanted_cell c = pictures.any(e.colours);
                    w.put(row, column, c.cell);
                    // What put() makes of it: halves of wide characters it covered go blank.
                    auto& line = want[static_cast<size_t>(row)];
                    auto blank = [&](int at) {
                        line[static_cast<size_t>(at)] = {U' ', frame_cell::of(" ", 1, c.cell.look)};
                    };
                    auto& here = line[static_cast<size_t>(column)];
                    if (here.cell.width == 2 && column + 1 < columns) blank(column + 1);
                    if (here.cell.width == 0) blank(column - 1);
                    if (c.cell.width == 2 && column + 1 >= columns) {
                        blank(column);
                        continue;
                    }
                    here = c;
                    if (c.cell.width == 2) {
                        if (line[static_cast<size_t>(column + 1)].cell.width == 2 && column + 2 < columns)
                            blank(column + 2);
                        line[static_cast<size_t>(column + 1)] = {U' ', frame_cell{}};
                        line[static_cast<size_t>(column + 1)].cell.width = 0;
                    }
                }
                int cursor_row = frame % 3 == 0 ? -1 : pictures.row(), cursor_column = pictures.column();
                std::string bytes = w.frame(cursor_row, cursor_column);
                screen.feed(bytes);
                expect_shown(screen, want, e.colours, e.attributes, cursor_row, cursor_column,
                             "frame " + std::to_string(frame) + ": " + visible(bytes));
            }
        }
    }
}

TEST(frame_writer, a_typed_key_at_the_cursor_costs_its_own_byte) {
    host::frame_writer w(xterm_caps());
    w.resize(25, 80);
    const std::string prompt = "prompt> ";
    for (size_t i = 0; i < prompt.size(); ++i)
        w.put(0, static_cast<int>(i), frame_cell::of(std::string_view(&prompt[i], 1), 1, {}));
    w.frame(0, 8);
    w.put(0, 8, frame_cell::of("e", 1, {}));
    EXPECT_EQ(w.frame(0, 9), "e");
    w.put(0, 9, frame_cell::of("c", 1, {}));
    EXPECT_EQ(w.frame(0, 10), "c");
    EXPECT_EQ(w.frame(0, 10), "");  // nothing changed, nothing sent
}

TEST(frame_writer, a_column_of_marks_in_another_look_costs_two_changes_of_look) {
    // The day view on the next day: each row's text changes in one look and a mark beside it in another.
    host::frame_writer w(xterm_caps());
    w.resize(25, 80);
    const cell_look text{.fg = 7, .bg = 4}, mark{.fg = 4, .bg = 6};
    for (int row = 0; row < 25; ++row)
        for (int col = 0; col < 80; ++col) w.put(row, col, frame_cell::of(".", 1, text));
    w.frame(-1, 0);
    for (int row = 4; row < 24; ++row) {
        for (int col = 7; col < 22; ++col) w.put(row, col, frame_cell::of(row % 2 ? "x" : "y", 1, text));
        w.put(row, 22, frame_cell::of("\xe2\x94\x82", 1, mark));
    }
    std::string bytes = w.frame(-1, 0);
    size_t looks = 0;
    for (size_t at = bytes.find("\x1b["); at != std::string::npos; at = bytes.find("\x1b[", at + 1)) {
        size_t end = bytes.find_first_not_of("0123456789;", at + 2);
        looks += end != std::string::npos && bytes[end] == 'm';
    }
    EXPECT_LE(looks, 2u) << visible(bytes);
    // 20 rows of 15 letters and a 3-byte mark, and at most 10 bytes of motion a row: row by row, two
    // changes of look a row would cost 16 more each.
    EXPECT_LE(bytes.size(), 20u * (15 + 3 + 10)) << visible(bytes);
}

TEST(frame_writer, the_last_cell_of_a_terminal_that_scrolls_there_is_pushed_in) {
    terminal_caps c = vt100_caps();
    c.xenl = false;
    c.smir = "\x1b[4h", c.rmir = "\x1b[4l";
    host::frame_writer w(c);
    w.resize(3, 10);
    w.put(2, 8, frame_cell::of("a", 1, {}));
    w.put(2, 9, frame_cell::of("b", 1, {}));
    // "b" written at the cell before, "a" inserted in front of it: nothing is written in the last cell.
    EXPECT_EQ(w.frame(-1, 0), "\x1b[m\x0f\x1b[H\x1b[J\x1b[3;9Ha\bb\b\x1b[4ha\x1b[4l");
    c.smir.clear(), c.rmir.clear();  // a terminal that cannot insert: the cell is left
    host::frame_writer plain(c);
    plain.resize(3, 10);
    plain.put(2, 9, frame_cell::of("b", 1, {}));
    EXPECT_EQ(plain.frame(-1, 0).find('b'), std::string::npos);
    c.smir = "\x1b[4h", c.rmir = "\x1b[4l";
    host::frame_writer one_cell(c);  // a terminal of one cell: nothing to the left to push it from
    one_cell.resize(1, 1);
    one_cell.put(0, 0, frame_cell::of("b", 1, {}));
    EXPECT_EQ(one_cell.frame(-1, 0).find('b'), std::string::npos);
}

TEST(frame_writer, sequences_are_merged_and_padding_dropped) {
    struct row {
        const char *in, *merged;
    };
    const row rows[] = {
        {"\x1b[m\x1b[37m", "\x1b[0;37m"},
        {"\x1b(B\x1b[m\x1b[1m\x1b[37m\x1b[44m", "\x1b(B\x1b[0;1;37;44m"},
        {"\x1b[38;5;123m\x1b[48;5;17m", "\x1b[38;5;123;48;5;17m"},
        {"\x1b[37m", "\x1b[37m"},
        {"\x1b[37m\x1b(0\x1b[44m", "\x1b[37m\x1b(0\x1b[44m"},
        {"\x1b[?25l\x1b[37m", "\x1b[?25l\x1b[37m"},  // a private mode is not a look
        {"\x1b[4:3m\x1b[37m", "\x1b[4:3m\x1b[37m"},  // nor are sub-parameters merged
        {"\x1b[", "\x1b["},
    };
    for (const row& r : rows) EXPECT_EQ(host::merged_sgr(r.in), r.merged) << visible(r.in);
    const row padded[] = {
        {"\x1b[H\x1b[J$<50>", "\x1b[H\x1b[J"},
        {"\x1b[m\x0f$<2>", "\x1b[m\x0f"},
        {"\x1b[1m$<2*/>x", "\x1b[1mx"},
        {"cost $5 $<x> $<>", "cost $5 $<x> $<>"},
    };
    for (const row& r : padded) EXPECT_EQ(host::without_padding(r.in), r.merged) << visible(r.in);
}

}  // namespace
