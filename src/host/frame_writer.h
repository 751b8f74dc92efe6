// What the terminal shows, what it should show, and the fewest bytes from the one to the other.
//
//     host::frame_writer w(caps);          // the terminfo entry's strings (terminal_caps)
//     w.resize(25, 80);                    // the first frame clears the terminal
//     w.put(3, 10, host::frame_cell::of("A", 1, {.fg = 7, .bg = 4}));
//     write(w.frame(3, 11));               // the changed cells, then the cursor to row 3, column 11
//
// Each frame sends only the cells that changed, in runs of one look.  The runs are taken in the order that
// costs least from where the last one ended (its cursor motion and its colour change), so that the
// columns of a view that changes in many places in two looks cost two colour changes, not two a row.  The
// attributes stay as the last cell left them between frames (plain() puts them back).  Nothing here
// knows a terminal library: the terminal fills terminal_caps from its entry, the tests by hand.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace host {

// The terminfo strings a frame is made of, by their terminfo names; an empty one the entry lacks.
// Rows and columns count from 0 here; the functions give the entry's string for them.
struct terminal_caps {
    std::function<std::string(int row, int column)> cup;  // required
    std::function<std::string(int column)> hpa;
    std::function<std::string(int row)> vpa;
    std::function<std::string(int n)> cuf, cub, cud, cuu;
    std::string cuf1, cub1, cuu1, cr;
    std::string cud1;  // empty where it would not keep the column (a line feed the driver turns into two)
    std::function<std::string(int colour)> setaf, setab;  // empty without colours
    std::string op, sgr0, bold, blink, smul, rev;
    std::string smacs, rmacs, acsc;  // the alternate (line-drawing) set
    std::string clear, el;
    std::function<std::string(int n)> ich;  // insert: the last cell of a terminal that scrolls there
    std::string ich1, smir, rmir;
    bool am = false, xenl = false, bce = false;
};

// The terminal's colour numbers, -1 its own colour.
struct cell_look {
    int16_t fg = -1, bg = -1;
    bool bold = false, blink = false, underline = false, reverse = false;
    friend bool operator==(const cell_look&, const cell_look&) = default;
};

struct frame_cell {
    std::array<char, 7> text{' '};  // the character's bytes as the terminal takes them
    uint8_t length = 1;
    uint8_t width = 1;       // 2: a wide character, whose right half is the next cell (width 0)
    bool alternate = false;  // text is a character of the alternate set
    cell_look look;
    friend bool operator==(const frame_cell&, const frame_cell&) = default;

    // A character of at most seven bytes (more becomes '?').
    static frame_cell of(std::string_view bytes, int width, cell_look look);
};

class frame_writer {
public:
    explicit frame_writer(terminal_caps caps);

    // A new size: the picture wanted is blank, the terminal's unknown (the next frame clears it).
    void resize(int rows, int columns);
    // The terminal's picture is unknown (written behind our back): the next frame clears it.
    void forget() { known_ = false; }
    int rows() const { return rows_; }
    int columns() const { return columns_; }

    // The picture wanted: all blank, then cell by cell.  A wide character's right half is put by put()
    // itself; one that would not fit in the row becomes a blank.
    void clear();
    void put(int row, int column, const frame_cell& cell);
    // A character of the VT100 line-drawing set ('q' a horizontal line ...): from the entry's alternate
    // set where it has one, else its plain ASCII stand-in.
    frame_cell line_drawing(char code, cell_look look) const;

    // The bytes that make the terminal show the wanted picture, the cursor left at (row, column); with a
    // row below 0, wherever the last change left it (a hidden cursor).
    std::string frame(int cursor_row, int cursor_column);
    // The bytes back to the plain attributes and the normal character set.
    std::string plain();

private:
    struct pen {
        cell_look look;
        bool alternate = false;
        bool known = false;  // the attributes; after the terminal was given to us, nothing is known
        bool alternate_known = false;
    };
    // One way of moving the cursor along a row or a column, and its length in bytes.
    enum class way { none, address, one, many, carriage_return, rewrite };
    struct motion {
        int cost;
        way how;
    };
    struct run {
        int row, begin, end;  // cells [begin, end) of one look
    };

    frame_cell& wanted(int row, int column) { return wanted_[static_cast<size_t>(row * columns_ + column)]; }
    frame_cell& shown(int row, int column) { return shown_[static_cast<size_t>(row * columns_ + column)]; }
    std::vector<run> changed_runs();
    void write_run(std::string& out, const run& r);
    bool erasable_to_end(int row, int column);
    bool write_last_cell(std::string& out, int row, int column);

    // Cursor motion: the cost of the cheapest way there, and with out, the way itself appended.
    int move(int row, int column, std::string* out);
    motion vertical(int from, int to);
    motion horizontal(int row, int from, int to);
    void emit_vertical(motion m, int from, int to, std::string& out);
    void emit_horizontal(motion m, int row, int from, int to, std::string& out);
    int rewrite_cost(int row, int from, int to);

    // The attributes and character set for a cell, and what they cost from the pen now.
    std::string pen_change(const pen& from, const cell_look& to, bool alternate) const;
    const std::string& pen_to(const cell_look& to, bool alternate);  // empty when the pen is so already
    void set_pen(std::string& out, const cell_look& look, bool alternate);

    const std::string& cup_text(int row, int column);
    static const std::string& memo(std::vector<std::string>& table, size_t index,
                                   const std::function<std::string(int)>& make, int argument);

    terminal_caps caps_;
    int rows_ = 0, columns_ = 0;
    std::vector<frame_cell> wanted_, shown_;
    bool known_ = false;
    int row_ = -1, column_ = -1;  // the terminal's cursor, -1 unknown (after the last column, say)
    pen pen_;
    std::array<char, 128> alternate_{};  // each line-drawing code's byte in the entry's set, 0 none
    // The entry's strings by their argument, made once.
    std::vector<std::string> cup_memo_, hpa_memo_, vpa_memo_, cuf_memo_, cub_memo_, cud_memo_, cuu_memo_;
    std::unordered_map<uint64_t, std::string> pens_;  // pen_change's answers, by the pair of pens
};

// A terminfo string without its padding ("$<5>", "$<2*/>"): delays for terminals of the past, which the
// ones of today would show as text.
std::string without_padding(std::string_view s);

// Adjacent "CSI ... m" sequences as one: ESC [ 0 m ESC [ 3 7 m becomes ESC [ 0 ; 3 7 m.  Sequences of
// any other kind stay as they are.
std::string merged_sgr(std::string_view bytes);

}  // namespace host
