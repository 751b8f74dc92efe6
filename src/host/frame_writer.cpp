/*
 * Turns the difference between two grids of cells, the wanted picture and the shown one, into
 * terminal bytes. A caller sizes the grids with resize(), fills the wanted one with put() and
 * calls frame(), which collects the changed runs, picks their order by cost and writes them. What
 * is sent is mirrored in shared state: shown_ for the cells, row_ and column_ for the cursor, pen_
 * for the attributes. Motions and changes of look are priced from that state, so code that sends
 * bytes must update it in the same step, or later frames start from a wrong picture.
 */
#include "host/frame_writer.h"

#include <algorithm>
#include <limits>
#include <unordered_map>

namespace host {
namespace {

// A quarter of the range, so that costs can be added without overflow: a vertical and a horizontal
// motion that are both impossible sum to half of it, and frame() starts its search from twice this
// value.
constexpr int impossible = std::numeric_limits<int>::max() / 4;
// Past this many runs in a frame (a new page, a scrolled shell) they go row by row: choosing the order
// costs the square of their number, and on such a frame the order saves little.
constexpr size_t ordered_runs_at_most = 160;
// Repeated one-step motions (a backspace, a line feed) are worth trying up to this many.
constexpr int repeat_at_most = 4;
// Changes of pen kept made.
constexpr size_t pens_kept = 4096;
// Unchanged cells written again to move right, at most.
constexpr int rewrite_at_most = 8;

// The line-drawing set's ASCII stand-ins, where the entry has no alternate set or lacks a character.
char ascii_line(char code) {
    // Codes not listed fall to '+', so a caller gets a visible character for whatever code it
    // passes.
    switch (code) {
    case 'q':
    case 's':
    case 'o':
    case 'p':
    case 'r': return '-';
    case 'x': return '|';
    case 'a': return ':';
    case 'f': return '\'';
    case 'g':
    case 'h':
    case 'i':
    case '0': return '#';
    case '~': return 'o';
    case ',':
    case 'y': return '<';
    case '+':
    case 'z': return '>';
    case '.': return 'v';
    case '-': return '^';
    case '{': return '*';
    case '|': return '!';
    case '}': return 'f';
    default: return '+';  // corners, tees, the cross, the diamond
    }
}

// Only digits and ';' count, so a sequence with a private marker such as '?' or with ':' inside
// fails the test in merged_sgr() and is copied as it is.
bool is_sgr_parameter(char c) { return (c >= '0' && c <= '9') || c == ';'; }

std::string repeated(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

int length(const std::string& s) { return static_cast<int>(s.size()); }

}  // namespace

// The text is zeroed before the bytes go in because cells are compared member by member, unused
// bytes included; a leftover tail would make equal characters look changed. An empty text becomes
// '?' as well, and a width other than 2 becomes 1: the width 0 of a right half is set by put().
frame_cell frame_cell::of(std::string_view bytes, int width, cell_look look) {
    frame_cell c;
    c.look = look;
    c.width = width == 2 ? 2 : 1;
    if (bytes.empty() || bytes.size() > c.text.size()) bytes = "?";
    c.text.fill(0);
    std::copy(bytes.begin(), bytes.end(), c.text.begin());
    c.length = static_cast<uint8_t>(bytes.size());
    return c;
}

// Drops "$<", one or more of the characters 0-9 . * / and the closing '>'. Anything else that
// starts with '$' stays, so "$<>" and "$<abc>" come out unchanged.
std::string without_padding(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '$' && i + 1 < s.size() && s[i + 1] == '<') {
            size_t end = s.find('>', i);
            if (end != std::string_view::npos && end > i + 2 &&
                s.substr(i + 2, end - i - 2).find_first_not_of("0123456789.*/") == std::string_view::npos) {
                // The loop's own ++i then steps past the '>'.
                i = end;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

// Gathers the parameters of neighbouring sequences in params until another byte or the end comes,
// then flush() writes them as one. The result keeps the order of the input, which matters since a
// 0 resets what stands before it.
std::string merged_sgr(std::string_view bytes) {
    std::string out, params;
    int pending = 0;  // SGR sequences gathered in params
    // The whole first sequence, as a view into the input: when no second one follows, it goes out
    // byte for byte as it came.
    std::string_view first;
    auto flush = [&] {
        if (pending == 1) out += first;
        else if (pending > 1) out += "\x1b[" + params + "m";
        pending = 0;
        params.clear();
    };
    size_t i = 0;
    while (i < bytes.size()) {
        size_t end = i + 2;
        if (bytes[i] == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
            while (end < bytes.size() && is_sgr_parameter(bytes[end])) ++end;
        }
        if (end > i + 1 && end < bytes.size() && bytes[i] == '\x1b' && bytes[i + 1] == '[' && bytes[end] == 'm') {
            std::string_view p = bytes.substr(i + 2, end - i - 2);
            if (pending == 0) first = bytes.substr(i, end - i + 1);
            if (pending > 0) params += ';';
            // An empty parameter list means 0, and is spelled out when joined: ESC [ m ESC [ 1 m
            // becomes ESC [ 0 ; 1 m.
            params += p.empty() ? std::string_view("0") : p;
            ++pending;
            i = end + 1;
            continue;
        }
        flush();
        out += bytes[i++];
    }
    flush();
    return out;
}

frame_writer::frame_writer(terminal_caps caps) : caps_(std::move(caps)) {
    if (!caps_.smacs.empty())
        for (size_t i = 0; i + 1 < caps_.acsc.size(); i += 2) {
            // acsc is a list of pairs, the VT100 code and then the terminal's byte for it; a
            // single byte left at the end is ignored. The cast keeps a code above 7Fh from turning
            // into a negative index. Without smacs the table stays zero and line_drawing() uses
            // ASCII.
            auto code = static_cast<unsigned char>(caps_.acsc[i]);
            if (code < alternate_.size() && caps_.acsc[i + 1] != 0) alternate_[code] = caps_.acsc[i + 1];
        }
}

// Negative sizes count as 0, and put() then ignores all cells.
void frame_writer::resize(int rows, int columns) {
    rows_ = std::max(rows, 0), columns_ = std::max(columns, 0);
    size_t cells = static_cast<size_t>(rows_) * static_cast<size_t>(columns_);
    wanted_.assign(cells, frame_cell{});
    shown_.assign(cells, frame_cell{});
    // Indexed by row * columns_ + column, so a new width changes what an index means and the old
    // strings must go. The other memo tables are indexed by the argument itself and stay valid.
    cup_memo_.assign(cells, std::string());
    known_ = false;
    row_ = column_ = -1;
}

// Leaves shown_ alone, so a picture that is cleared and drawn again the same costs no cell writes
// in the next frame.
void frame_writer::clear() { std::fill(wanted_.begin(), wanted_.end(), frame_cell{}); }

// Keeps the rule that a cell of width 2 is followed by its half of width 0, and that no half
// stands alone. Positions outside the picture are ignored.
void frame_writer::put(int row, int column, const frame_cell& cell) {
    if (row < 0 || row >= rows_ || column < 0 || column >= columns_) return;
    frame_cell blank;
    blank.look = cell.look;
    frame_cell& here = wanted(row, column);
    // Half of a wide character the new cell covers goes blank, the other half too.
    if (here.width == 2 && column + 1 < columns_) wanted(row, column + 1) = blank;
    if (here.width == 0 && column > 0) wanted(row, column - 1) = blank;
    if (cell.width != 2) {
        here = cell;
        // A width 0 passed in from outside would break the pairing, so it becomes 1.
        here.width = 1;
        return;
    }
    if (column + 1 >= columns_) {
        here = blank;
        return;
    }
    here = cell;
    frame_cell& right = wanted(row, column + 1);
    // The right half may land on the start of another wide character. With one at columns 5 and 6,
    // a wide cell put at 4 takes 5, and 6 must go blank.
    if (right.width == 2 && column + 2 < columns_) wanted(row, column + 2) = blank;
    right = blank;
    // The half carries no bytes but has the look of its character, so both fall into the same run.
    right.width = 0;
    right.length = 0;
    right.text.fill(0);
}

frame_cell frame_writer::line_drawing(char code, cell_look look) const {
    auto index = static_cast<unsigned char>(code);
    if (index < alternate_.size() && alternate_[index] != 0) {
        frame_cell c = frame_cell::of(std::string_view(&alternate_[index], 1), 1, look);
        c.alternate = true;
        return c;
    }
    char stand_in = ascii_line(code);
    return frame_cell::of(std::string_view(&stand_in, 1), 1, look);
}

// Updates the shown picture, the cursor and the pen as it builds the string, so the result must
// reach the terminal whole and in order. If it is dropped, forget() is needed before the next
// frame.
std::string frame_writer::frame(int cursor_row, int cursor_column) {
    std::string out;
    if (!known_) {
        // Attributes are reset before the clear because some terminals erase in the current
        // background, while the cleared cells are recorded as blanks in the default look.
        out += caps_.sgr0;
        pen_ = {.look = {},
                .alternate = false,
                .known = true,
                .alternate_known = caps_.rmacs.empty() || caps_.sgr0.find(caps_.rmacs) != std::string::npos};
        out += caps_.clear;
        frame_cell unknown;  // without a clear, every cell is written
        // Length 0 with width 1 matches neither a character from frame_cell::of() nor a wide one's
        // right half, so all cells compare as changed.
        unknown.length = 0;
        std::fill(shown_.begin(), shown_.end(), caps_.clear.empty() ? unknown : frame_cell{});
        row_ = column_ = caps_.clear.empty() ? -1 : 0;
        known_ = true;
    }
    std::vector<run> runs = changed_runs();
    // The runs come from changed_runs() top to bottom and left to right, and are written in that
    // order here.
    if (runs.size() > ordered_runs_at_most) {
        for (const run& r : runs) write_run(out, r);
    } else {
        // Each time the run that is cheapest to reach from here: its motion and its change of look.
        std::vector<bool> done(runs.size());
        for (size_t step = 0; step < runs.size(); ++step) {
            size_t best = 0;
            int best_cost = impossible * 2;
            for (size_t i = 0; i < runs.size(); ++i) {
                if (done[i]) continue;
                const frame_cell& first = wanted(runs[i].row, runs[i].begin);
                // With a null out, move() prices the motion and leaves the cursor state alone. At
                // 160 runs this line is reached 160 + 159 + ... + 1 = 12880 times.
                int cost = move(runs[i].row, runs[i].begin, nullptr) + length(pen_to(first.look, first.alternate));
                // Strictly less, so of equal costs the run nearest the top left wins.
                if (cost < best_cost) best = i, best_cost = cost;
            }
            done[best] = true;
            // Moves the cursor and the pen, so the next round prices the remaining runs from the
            // new place.
            write_run(out, runs[best]);
        }
    }
    if (cursor_row >= 0 && cursor_row < rows_ && cursor_column >= 0 && cursor_column < columns_)
        move(cursor_row, cursor_column, &out);
    return out;
}

std::string frame_writer::plain() {
    pen target{.look = {}, .alternate = false, .known = true, .alternate_known = true};
    if (pen_.known && pen_.alternate_known && pen_.look == cell_look{} && !pen_.alternate) return "";
    std::string out = caps_.sgr0;
    // Sent when sgr0 does not already include it. An empty rmacs is found at position 0, so
    // nothing is added then.
    if (caps_.sgr0.find(caps_.rmacs) == std::string::npos) out += caps_.rmacs;
    pen_ = target;
    return out;
}

// Compares the two pictures row by row, widens the changes to whole wide characters and cuts them
// where the look changes. The character set is not part of the look, so a run may mix both sets;
// write_run() sets the pen for each cell it writes.
std::vector<frame_writer::run> frame_writer::changed_runs() {
    std::vector<run> runs;
    std::vector<char> dirty(static_cast<size_t>(columns_));
    for (int row = 0; row < rows_; ++row) {
        for (int c = 0; c < columns_; ++c) dirty[static_cast<size_t>(c)] = !(wanted(row, c) == shown(row, c));
        // A wide character is written whole, and one it replaces is overwritten whole.
        auto wide_right = [&](int c) { return wanted(row, c).width == 2 || shown(row, c).width == 2; };
        auto wide_left = [&](int c) { return wanted(row, c).width == 0 || shown(row, c).width == 0; };
        for (int pass = 0; pass < 2; ++pass) {
            // When one wide character replaces another in the same look, the right halves compare
            // equal and just the left cell is dirty; this marks the half too, and the sweep below
            // does the same leftwards.
            for (int c = 0; c + 1 < columns_; ++c)
                if (dirty[static_cast<size_t>(c)] && wide_right(c)) dirty[static_cast<size_t>(c + 1)] = 1;
            for (int c = columns_ - 1; c > 0; --c)
                if (dirty[static_cast<size_t>(c)] && wide_left(c)) dirty[static_cast<size_t>(c - 1)] = 1;
        }
        for (int c = 0; c < columns_;) {
            if (!dirty[static_cast<size_t>(c)]) {
                ++c;
                continue;
            }
            run r{row, c, c};
            const cell_look look = wanted(row, c).look;
            while (c < columns_ && dirty[static_cast<size_t>(c)] && wanted(row, c).look == look) ++c;
            r.end = c;
            runs.push_back(r);
        }
    }
    return runs;
}

// Blanks of one look from here to the end of the row, worth erasing rather than writing.
bool frame_writer::erasable_to_end(int row, int column) {
    const cell_look look = wanted(row, column).look;
    // Erased cells show no underline or reverse, and take a background colour only on a terminal
    // with bce.
    if (caps_.el.empty() || look.underline || look.reverse || (look.bg >= 0 && !caps_.bce)) return false;
    int changed = 0;
    for (int c = column; c < columns_; ++c) {
        const frame_cell& w = wanted(row, c);
        if (w.length != 1 || w.text[0] != ' ' || w.alternate || w.width != 1 || !(w.look == look)) return false;
        if (!(w == shown(row, c))) ++changed;
    }
    // Blanks that are already shown would cost nothing anyway, so they do not count. With an el of
    // 3 bytes, at least 4 cells must change.
    return changed > length(caps_.el);
}

// Example for 80 columns, with L wanted at 78 and X at 79: X is written at 78, the cursor goes
// back to 78, one cell is inserted, which pushes X to 79, and L is written at 78. No character is
// ever written in column 79 itself. It returns false, with nothing sent, when there is no cell to
// the left, no way to insert, or a wide character involved.
bool frame_writer::write_last_cell(std::string& out, int row, int column) {
    bool insert = !caps_.ich1.empty() || caps_.ich || (!caps_.smir.empty() && !caps_.rmir.empty());
    if (column < 1 || !insert) return false;
    const frame_cell &last = wanted(row, column), &left = wanted(row, column - 1);
    if (left.width != 1 || last.width != 1) return false;
    auto write = [&](const frame_cell& cell) {
        set_pen(out, cell.look, cell.alternate);
        out.append(cell.text.data(), cell.length);
    };
    move(row, column - 1, &out);
    write(last);
    // Printing moved the cursor one to the right; move() has to know this to find the way back.
    column_ = column;
    move(row, column - 1, &out);
    if (!caps_.ich1.empty()) out += caps_.ich1;
    else if (caps_.ich) out += caps_.ich(1);
    else out += caps_.smir;
    write(left);
    // Insert mode must end here, or characters written later would push the rest of their row
    // along.
    if (caps_.ich1.empty() && !caps_.ich) out += caps_.rmir;
    column_ = column;
    shown(row, column - 1) = left;
    shown(row, column) = last;
    return true;
}

// The motion comes before the first change of pen, as rewrite_cost() assumes. Cells are recorded
// in shown_ as they are passed.
void frame_writer::write_run(std::string& out, const run& r) {
    bool clean = true;  // an erase before may have written it already
    for (int c = r.begin; c < r.end && clean; ++c) clean = wanted(r.row, c) == shown(r.row, c);
    if (clean) return;
    move(r.row, r.begin, &out);
    bool blank_before = false;  // erasing was weighed at the start of these blanks: it stays as decided
    for (int c = r.begin; c < r.end; ++c) {
        const frame_cell& w = wanted(r.row, c);
        bool blank = w.length == 1 && w.text[0] == ' ' && !w.alternate;
        if (w.width == 0) {  // the wide character's right half: the cursor passed it already
            shown(r.row, c) = w;
            continue;
        }
        if (r.row == rows_ - 1 && c == columns_ - 1 && caps_.am && !caps_.xenl) {
            // Writing the last cell would scroll this terminal: it is written one to the left and
            // pushed into place by inserting the cell before it, where the terminal can insert.
            if (!write_last_cell(out, r.row, c)) shown(r.row, c) = w;
            continue;
        }
        if (blank && !blank_before && erasable_to_end(r.row, c)) {
            set_pen(out, w.look, pen_.alternate_known && pen_.alternate);  // erasing takes any character set
            out += caps_.el;
            // The erase reaches past this run to the end of the row, so those cells are recorded
            // too; later runs there are then found already written. The cursor stays where it was.
            for (int e = c; e < columns_; ++e) shown(r.row, e) = wanted(r.row, e);
            return;
        }
        set_pen(out, w.look, w.alternate);
        blank_before = blank;
        out.append(w.text.data(), w.length);
        shown(r.row, c) = w;
        column_ += w.width;
        // With -1 here, move() has no starting point for a relative motion and takes cup next
        // time.
        if (column_ >= columns_) row_ = column_ = -1;  // past the last column the terminals differ
    }
}

// Weighs cup against a vertical and a horizontal motion together. With a cup of 7 bytes and a
// one-byte cud1, going from (3, 10) to (4, 10) costs 1 + 0. A tie goes to cup. The target must lie
// inside the picture, since it indexes the table of cup strings.
int frame_writer::move(int row, int column, std::string* out) {
    if (row == row_ && column == column_) return 0;
    int absolute = length(cup_text(row, column));
    motion down{impossible, way::none}, across{impossible, way::none};
    if (row_ >= 0 && column_ >= 0) down = vertical(row_, row), across = horizontal(row, column_, column);
    int relative = down.cost >= impossible || across.cost >= impossible ? impossible : down.cost + across.cost;
    if (out != nullptr) {
        if (relative < absolute) {
            // Vertical first: a rewrite prints cells of the target row, so the cursor must be in
            // that row by then.
            emit_vertical(down, row_, row, *out);
            emit_horizontal(across, row, column_, column, *out);
        } else {
            *out += cup_text(row, column);
        }
        row_ = row, column_ = column;
    }
    return std::min(absolute, relative);
}

frame_writer::motion frame_writer::vertical(int from, int to) {
    int n = std::abs(to - from);
    motion best{impossible, way::none};
    // Cost 0 with way::none means nothing to send; impossible with way::none means there is no
    // way.
    if (n == 0) return {0, way::none};
    auto consider = [&best](int cost, way how) {
        if (cost < best.cost) best = {cost, how};
    };
    if (caps_.vpa) consider(length(memo(vpa_memo_, static_cast<size_t>(to), caps_.vpa, to)), way::address);
    const std::string& one = to > from ? caps_.cud1 : caps_.cuu1;
    // Three steps of a one-byte cud1 cost 3 and beat a cud of 4 bytes; at five steps this way is
    // no longer offered.
    if (!one.empty() && n <= repeat_at_most) consider(length(one) * n, way::one);
    const auto& many = to > from ? caps_.cud : caps_.cuu;
    if (many) consider(length(memo(to > from ? cud_memo_ : cuu_memo_, static_cast<size_t>(n), many, n)), way::many);
    return best;
}

// Reads the memo tables without a check: vertical() must have chosen m for the same from and to,
// as it fills the entry while pricing it.
void frame_writer::emit_vertical(motion m, int from, int to, std::string& out) {
    int n = std::abs(to - from);
    switch (m.how) {
    case way::address: out += vpa_memo_[static_cast<size_t>(to)]; break;
    case way::one: out += repeated(to > from ? caps_.cud1 : caps_.cuu1, n); break;
    case way::many: out += (to > from ? cud_memo_ : cuu_memo_)[static_cast<size_t>(n)]; break;
    default: break;
    }
}

frame_writer::motion frame_writer::horizontal(int row, int from, int to) {
    int n = std::abs(to - from);
    motion best{impossible, way::none};
    if (n == 0) return {0, way::none};
    auto consider = [&best](int cost, way how) {
        if (cost < best.cost) best = {cost, how};
    };
    if (caps_.hpa) consider(length(memo(hpa_memo_, static_cast<size_t>(to), caps_.hpa, to)), way::address);
    if (to == 0 && !caps_.cr.empty()) consider(length(caps_.cr), way::carriage_return);
    const std::string& one = to > from ? caps_.cuf1 : caps_.cub1;
    if (!one.empty() && n <= repeat_at_most) consider(length(one) * n, way::one);
    const auto& many = to > from ? caps_.cuf : caps_.cub;
    if (many) consider(length(memo(to > from ? cuf_memo_ : cub_memo_, static_cast<size_t>(n), many, n)), way::many);
    // Offered last, so it wins only when strictly shorter than the others.
    if (to > from) consider(rewrite_cost(row, from, to), way::rewrite);
    return best;
}

void frame_writer::emit_horizontal(motion m, int row, int from, int to, std::string& out) {
    int n = std::abs(to - from);
    switch (m.how) {
    case way::address: out += hpa_memo_[static_cast<size_t>(to)]; break;
    case way::carriage_return: out += caps_.cr; break;
    case way::one: out += repeated(to > from ? caps_.cuf1 : caps_.cub1, n); break;
    case way::many: out += (to > from ? cuf_memo_ : cub_memo_)[static_cast<size_t>(n)]; break;
    case way::rewrite:
        // The characters themselves carry the cursor along. Since to is at most the last column,
        // that column is not written here.
        for (int c = from; c < to; ++c) out.append(shown(row, c).text.data(), shown(row, c).length);
        break;
    default: break;
    }
}

// Moving right by writing again what the cells already show, in the pen as it is.
int frame_writer::rewrite_cost(int row, int from, int to) {
    // The cells are written in the pen in force, so it must be known and match theirs. Three
    // one-byte cells cost 3, but three characters of 3 bytes cost 9, and a cuf is then likely
    // shorter.
    if (to - from > rewrite_at_most || !pen_.known || !pen_.alternate_known) return impossible;
    int cost = 0;
    for (int c = from; c < to; ++c) {
        const frame_cell& s = shown(row, c);
        if (!(s == wanted(row, c)) || s.width != 1 || !(s.look == pen_.look) || s.alternate != pen_.alternate)
            return impossible;
        cost += s.length;
    }
    return cost;
}

// Bold, blink, underline and reverse are turned off through sgr0, which drops the rest as well;
// now follows what the terminal holds, so the lines below send again whatever is still wanted.
std::string frame_writer::pen_change(const pen& from, const cell_look& to, bool alternate) const {
    std::string parts;
    cell_look now = from.look;
    bool alternate_known = from.alternate_known, alternate_now = from.alternate;
    bool to_default = (to.fg < 0 && now.fg >= 0) || (to.bg < 0 && now.bg >= 0);
    bool off = !from.known || (now.bold && !to.bold) || (now.blink && !to.blink) || (now.underline && !to.underline) ||
               (now.reverse && !to.reverse) || (to_default && caps_.op.empty());
    if (off) {
        parts += caps_.sgr0;
        now = {};
        // If sgr0 does not contain rmacs, the character set is taken to be as it was before.
        if (caps_.rmacs.empty() || caps_.sgr0.find(caps_.rmacs) != std::string::npos) {
            alternate_known = true, alternate_now = false;
        }
    } else if (to_default) {
        parts += caps_.op;
        // op resets both colours. From colours 7 on 4 to 7 on the default, op goes out and then
        // setaf(7) again.
        now.fg = now.bg = -1;
    }
    if (to.bold && !now.bold) parts += caps_.bold;
    if (to.blink && !now.blink) parts += caps_.blink;
    if (to.underline && !now.underline) parts += caps_.smul;
    if (to.reverse && !now.reverse) parts += caps_.rev;
    if (to.fg >= 0 && to.fg != now.fg && caps_.setaf) parts += caps_.setaf(to.fg);
    if (to.bg >= 0 && to.bg != now.bg && caps_.setab) parts += caps_.setab(to.bg);
    if (!alternate_known || alternate != alternate_now) parts += alternate ? caps_.smacs : caps_.rmacs;
    return merged_sgr(parts);
}

void frame_writer::set_pen(std::string& out, const cell_look& look, bool alternate) {
    // Must come before pen_ changes, since pen_to() works out the difference from the old pen.
    out += pen_to(look, alternate);
    pen_ = {.look = look, .alternate = alternate, .known = true, .alternate_known = true};
}

// What changes the pen to a look, made once for each pair of pens and kept (a few dozen in use).
const std::string& frame_writer::pen_to(const cell_look& to, bool alternate) {
    static const std::string nothing;
    if (pen_.known && pen_.alternate_known && pen_.look == to && pen_.alternate == alternate) return nothing;
    // Packs a pen into 25 bits, so that two fit one key. Adding 1 turns the default colour -1 into
    // 0, and 9 bits hold colours up to 510. Colours 7 on 4 give 8 + 5 * 512 = 2568.
    auto pack = [](const cell_look& l, bool alt, bool known, bool alt_known) {
        return static_cast<uint64_t>(l.fg + 1) | static_cast<uint64_t>(l.bg + 1) << 9 |
               static_cast<uint64_t>(l.bold) << 18 | static_cast<uint64_t>(l.blink) << 19 |
               static_cast<uint64_t>(l.underline) << 20 | static_cast<uint64_t>(l.reverse) << 21 |
               static_cast<uint64_t>(alt) << 22 | static_cast<uint64_t>(known) << 23 |
               static_cast<uint64_t>(alt_known) << 24;
    };
    uint64_t key =
        pack(pen_.look, pen_.alternate, pen_.known, pen_.alternate_known) << 32 | pack(to, alternate, true, true);
    auto found = pens_.find(key);
    if (found != pens_.end()) return found->second;
    // This invalidates references returned earlier, so callers use the string at once and do not
    // keep it.
    if (pens_.size() >= pens_kept) pens_.clear();  // a shell's picture in many colours: start again
    return pens_.emplace(key, pen_change(pen_, to, alternate)).first->second;
}

const std::string& frame_writer::cup_text(int row, int column) {
    // An empty string marks an entry not made yet.
    std::string& s = cup_memo_[static_cast<size_t>(row * columns_ + column)];
    if (s.empty()) s = caps_.cup(row, column);
    return s;
}

const std::string& frame_writer::memo(std::vector<std::string>& table, size_t index,
                                      const std::function<std::string(int)>& make, int argument) {
    // Growing the table may move its strings, so a returned reference is good only until the next
    // call on the same table.
    if (table.size() <= index) table.resize(index + 1);
    if (table[index].empty()) table[index] = make(argument);
    return table[index];
}

}  // namespace host
