/*
 * Keeps a shell's terminal screen in a libtsm emulator and translates between it and the PC.
 * Output given to feed changes the emulator's cells, which for_each_cell hands out with both a PC
 * attribute and palette colours; mirror copies them into the machine's text screen. Keys go the
 * other way: key turns a BIOS key word into terminal bytes, which leave through reply_, as do the
 * emulator's own answers to what it was fed.
 */
#include "host/shell_screen.h"

#include <libtsm.h>

#include <algorithm>
#include <new>
#include <optional>

#include "pc/cp437.h"
#include "pc/keys.h"

namespace host {
namespace {

// Terminal colour order (black, red, green, yellow, blue, magenta, cyan, white) to the PC's.
constexpr uint8_t pc_order[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The emulator is never narrower than two columns: at one column it writes past the end of a line
// when a double-width character is inserted (insert mode), so a hostile program could crash it.
int clamp_columns(int n) { return std::clamp(n, 2, 1000); }
int clamp_rows(int n) { return std::clamp(n, 1, 1000); }

// A colour of the emulator as an index of the 256-colour palette, or -1 for the default.
int palette_index(int code, uint8_t r, uint8_t g, uint8_t b) {
    // Codes 0 to 15 are the palette's own first entries. From 16 on they are the emulator's
    // defaults, and a negative code means the colour is in r, g and b. That is rounded to the
    // 6x6x6 cube, six even levels a channel: 255, 0, 0 gives 16 + 36 * 5 = 196.
    if (code >= 0 && code < 16) return code;
    if (code >= 16) return -1;
    auto level = [](uint8_t v) { return (v * 5 + 127) / 255; };
    return 16 + 36 * level(r) + 6 * level(g) + level(b);
}

// Reaches draw_cell through libtsm's untyped data pointer; it lives only for the length of one
// tsm_screen_draw call.
struct draw_context {
    const std::function<void(int, int, const shell_cell&)>* visit;
    unsigned int cursor_x, cursor_y;
    bool cursor_shown;
};

int draw_cell(tsm_screen*, uint64_t, const uint32_t* ch, size_t len, unsigned int, unsigned int x, unsigned int y,
              const tsm_screen_attr* attr_in, tsm_age_t, void* data) {
    auto* context = static_cast<draw_context*>(data);
    // The emulator marks its cursor by inverting the cell under it; the terminal's own cursor stands
    // there instead, so the cell keeps its look.
    tsm_screen_attr marked = *attr_in;
    if (context->cursor_shown && x == context->cursor_x && y == context->cursor_y) marked.inverse = !marked.inverse;
    const tsm_screen_attr* attr = &marked;
    shell_cell c;
    // Only the first code point of a cell is kept, so combining marks are dropped; an empty cell
    // becomes a space.
    c.ch = len > 0 ? ch[0] : U' ';
    uint8_t fg = pc_colour_of(attr->fccode, attr->fr, attr->fg, attr->fb);
    // The background has three bits, because the top bit of a PC attribute is blink. It is masked
    // again after the swap, when a bright foreground may have become the background.
    uint8_t bg = pc_colour_of(attr->bccode, attr->br, attr->bg, attr->bb) & 0x07;
    if (attr->inverse) std::swap(fg, bg), bg &= 0x07;
    // Done after the swap, so bold brightens the colour the text is really shown in. Bold red on
    // the default background: red is 4, with 8 added 12, giving attribute 0x0C.
    if (attr->bold && fg < 8) fg = static_cast<uint8_t>(fg | 8);
    c.attr = static_cast<uint8_t>(bg << 4 | fg | (attr->blink ? 0x80 : 0));
    c.bold = attr->bold, c.underline = attr->underline, c.inverse = attr->inverse, c.blink = attr->blink;
    // Unlike the PC attribute, these are the colours before any inversion; whoever draws from them
    // must apply c.inverse.
    c.fg = palette_index(attr->fccode, attr->fr, attr->fg, attr->fb);
    c.bg = palette_index(attr->bccode, attr->br, attr->bg, attr->bb);
    (*context->visit)(static_cast<int>(x), static_cast<int>(y), c);
    return 0;
}

}  // namespace

uint8_t pc_colour_of(int code, uint8_t r, uint8_t g, uint8_t b) {
    // The low three bits are reordered and the bright bit kept: terminal bright red, 9, becomes 4
    // | 8 = 12.
    if (code >= 0 && code < 16) return static_cast<uint8_t>(pc_order[code & 7] | (code & 8));
    if (code == 16) return 7;  // the emulator's default foreground: the PC's grey
    if (code > 16) return 0;   // and its default background: black
    // A colour given as red, green and blue: the nearest of the PC's, brighter past the middle.
    int index = (r > 0x60 ? 1 : 0) | (g > 0x60 ? 2 : 0) | (b > 0x60 ? 4 : 0);
    // For 255, 128, 0 red and green pass the threshold, index 3, which is the PC's 6; the
    // strongest channel is above 0xC0, so the result is 14.
    bool bright = std::max({r, g, b}) > 0xC0;
    return static_cast<uint8_t>(pc_order[index] | (bright ? 8 : 0));
}

// Watches for the cursor style sequence, Esc [ n space q. The state is kept between calls, so a
// sequence split over two reads is still recognised.
void cursor_style_reader::feed(std::string_view bytes) {
    for (char c : bytes) {
        switch (state_) {
        case ground:
            if (c == 0x1B) state_ = escape;
            break;
        case escape:
            if (c == '[') state_ = csi, param_ = 0;
            else if (c == 'c') style_ = 0, state_ = ground;  // a full reset
            else state_ = c == 0x1B ? escape : ground;
            break;
        case csi:
            // The cap keeps a long run of digits from overflowing; a number that large is refused
            // as a style anyway.
            if (c >= '0' && c <= '9') param_ = std::min(param_ * 10 + (c - '0'), 1000);
            else if (c == ' ') state_ = csi_space;
            else if (c == 0x1B) state_ = escape;
            else if (c >= 0x40 && c <= 0x7E) state_ = ground;  // another sequence's end
            else if (c != ';') state_ = ground;
            break;
        case csi_space:
            // Without digits param_ is still 0, which selects style 0. An Esc here starts a new
            // sequence.
            if (c == 'q' && param_ <= 6) style_ = param_;
            state_ = c == 0x1B ? escape : ground;
            break;
        }
    }
}

shell_screen::shell_screen(int columns, int rows, std::function<void(std::string_view)> reply, bool skip_unseen)
    : reply_(std::move(reply)),
      skip_unseen_(skip_unseen) {
    if (tsm_screen_new(&screen_, nullptr, nullptr) < 0) throw std::bad_alloc();
    if (tsm_vte_new(&vte_, screen_, &shell_screen::write_back, this, nullptr, nullptr) < 0) {
        // The destructor does not run when a constructor throws, so the screen is released here.
        tsm_screen_unref(screen_);
        throw std::bad_alloc();
    }
    resize(columns, rows);
}

shell_screen::~shell_screen() {
    tsm_vte_unref(vte_);
    tsm_screen_unref(screen_);
}

// Called by libtsm for all it wants to send: answers to queries met in feed, and the bytes for
// keys. While capture_ is set they are collected there and do not reach the shell.
void shell_screen::write_back(tsm_vte*, const char* bytes, size_t len, void* self) {
    auto* s = static_cast<shell_screen*>(self);
    if (s->capture_) s->capture_->append(bytes, len);
    else if (s->reply_) s->reply_(std::string_view(bytes, len));
}

void shell_screen::feed(std::string_view bytes) {
    auto parse = [this](std::string_view b) { tsm_vte_input(vte_, b.data(), b.size()); };
    if (bytes.empty()) return;
    // The style reader gets the whole output first, whatever part of it unseen_ then passes on to
    // the parser.
    style_.feed(bytes);
    if (skip_unseen_) unseen_.pass(bytes, rows(), parse);
    else parse(bytes);
}

// Any size may be asked for; it is clamped before the emulator sees it, so columns and rows can
// differ from the request.
void shell_screen::resize(int columns, int rows) {
    tsm_screen_resize(screen_, static_cast<unsigned>(clamp_columns(columns)), static_cast<unsigned>(clamp_rows(rows)));
    unseen_.resized();
}

int shell_screen::columns() const { return static_cast<int>(tsm_screen_get_width(screen_)); }
int shell_screen::rows() const { return static_cast<int>(tsm_screen_get_height(screen_)); }
int shell_screen::cursor_column() const { return static_cast<int>(tsm_screen_get_cursor_x(screen_)); }
int shell_screen::cursor_row() const { return static_cast<int>(tsm_screen_get_cursor_y(screen_)); }
bool shell_screen::cursor_hidden() const { return tsm_screen_get_flags(screen_) & TSM_SCREEN_HIDE_CURSOR; }

void shell_screen::for_each_cell(const std::function<void(int, int, const shell_cell&)>& visit) const {
    draw_context context{&visit, tsm_screen_get_cursor_x(screen_), tsm_screen_get_cursor_y(screen_), !cursor_hidden()};
    tsm_screen_draw(screen_, draw_cell, &context);
}

void shell_screen::mirror(pc::machine& m) const {
    // Blanked first, grey on black, because the emulator may be smaller than the PC's screen and
    // would leave old cells standing.
    for (int r = 0; r < pc::screen_rows; ++r)
        for (int c = 0; c < pc::screen_columns; ++c) m.set_cell(r, c, 0x0720);
    for_each_cell([&m](int column, int row, const shell_cell& cell) {
        if (column >= pc::screen_columns || row >= pc::screen_rows) return;
        // Characters that code page 437 does not have show as a question mark.
        std::optional<uint8_t> ch = cell.ch == 0 ? std::optional<uint8_t>(' ') : pc::cp437_from_unicode(cell.ch);
        m.set_cell(row, column, static_cast<uint16_t>(cell.attr << 8 | ch.value_or('?')));
    });
    int row = std::min(cursor_row(), pc::screen_rows - 1), col = std::min(cursor_column(), pc::screen_columns - 1);
    // The BIOS keeps the row in the high byte and the column in the low one: row 2, column 5 is
    // 0x0205. Both were clamped above, as the emulator may be larger than the PC's screen.
    m.poke16(pc::bda::segment, pc::bda::cursor_position, static_cast<uint16_t>(row * 256 + col));
}

// Finds the cursor key mode by having the emulator encode an Up key and catching the bytes: Esc O
// A in application mode, Esc [ A otherwise. capture_ points at a local string and must be cleared
// before returning.
bool shell_screen::application_keys() {
    std::string up;
    capture_ = &up;
    tsm_vte_handle_keyboard(vte_, 0xff52, 0, 0, 0);  // what Up would send now
    capture_ = nullptr;
    return up == "\x1bOA";
}

// The word is laid out as the BIOS gives it, the scan code in the high byte and the character in
// the low one. A usable character decides first; the scan code is looked at only without one.
void shell_screen::key(uint16_t word) {
    auto ch = static_cast<uint8_t>(word & 0xFF);
    uint8_t scan = static_cast<uint8_t>(word >> 8);
    if (ch == 0x0F && scan == pc::scan::tab) ch = pc::ascii::tab;
    if (word == pc::scan::shift_tab << 8) {  // Shift+Tab
        reply_("\x1b[Z");
        return;
    }
    // A low byte of 0 or 0xE0 marks a key without a character, such as an arrow.
    if (ch != 0 && ch != 0xE0) {
        char32_t u = ch < 0x80 ? ch : pc::cp437_glyph(ch);
        if (ch < 0x20 || ch == 0x7F) {  // control characters go as they are
            char c = static_cast<char>(ch);
            reply_(std::string_view(&c, 1));
            return;
        }
        // The emulator encodes the character for the shell; those from 0x80 up were first turned
        // from code page 437 into Unicode.
        tsm_vte_handle_keyboard(vte_, u, ch < 0x80 ? ch : 0, 0, u);
        return;
    }
    struct named {
        uint8_t scan;
        uint32_t keysym;
        unsigned mods;
    };
    // clang-format off
    static constexpr named keys[] = {
        {pc::scan::up, 0xff52, 0},         {pc::scan::down, 0xff54, 0},
        {pc::scan::left, 0xff51, 0},       {pc::scan::right, 0xff53, 0},
        {pc::scan::home, 0xff50, 0},       {pc::scan::end, 0xff57, 0},
        {pc::scan::pgup, 0xff55, 0},       {pc::scan::pgdn, 0xff56, 0},
        {pc::scan::ins, 0xff63, 0},        {pc::scan::del, 0xffff, 0},
        {pc::scan::ctrl_pgup, 0xff55, TSM_CONTROL_MASK},  {pc::scan::ctrl_pgdn, 0xff56, TSM_CONTROL_MASK},
        {pc::scan::ctrl_left, 0xff51, TSM_CONTROL_MASK},  {pc::scan::ctrl_right, 0xff53, TSM_CONTROL_MASK},
        {pc::scan::ctrl_home, 0xff50, TSM_CONTROL_MASK},  {pc::scan::ctrl_end, 0xff57, TSM_CONTROL_MASK},
    };
    // clang-format on
    for (const named& k : keys)
        if (k.scan == scan) {
            // Left to the emulator, because the bytes for a cursor key depend on the mode the
            // shell's program has set.
            tsm_vte_handle_keyboard(vte_, k.keysym, 0, k.mods, 0);
            return;
        }
    // F1-F10 alone and with Shift, Ctrl or Alt: the emulator's keysyms F1.. with the modifier.
    auto function_key = [&](uint8_t first, unsigned mods) {
        // Keysyms run in the same order as scan codes within a group: Shift+F3 is 2 past shift_f1,
        // so 0xffbe + 2 with the Shift modifier.
        tsm_vte_handle_keyboard(vte_, 0xffbeu + static_cast<uint32_t>(scan - first), 0, mods, 0);
    };
    if (scan >= pc::scan::f1 && scan <= pc::scan::f10) function_key(pc::scan::f1, 0);
    else if (scan >= pc::scan::shift_f1 && scan <= pc::scan::shift_f10)
        function_key(pc::scan::shift_f1, TSM_SHIFT_MASK);
    else if (scan >= pc::scan::ctrl_f1 && scan <= pc::scan::ctrl_f10) function_key(pc::scan::ctrl_f1, TSM_CONTROL_MASK);
    else if (scan >= pc::scan::alt_f1 && scan <= pc::scan::alt_f10) function_key(pc::scan::alt_f1, TSM_ALT_MASK);
    else if (const pc::key_def* d = pc::key_by_make_code(scan); d && (d->plain & 0xFF) >= 0x20) {
        char seq[2] = {0x1b, static_cast<char>(d->plain & 0xFF)};  // Alt with a key: Esc and the key
        reply_(std::string_view(seq, 2));
    } else if (scan >= 0x78 && scan <= 0x81) {  // Alt+1 .. Alt+0
        // Scan 0x78 gives 1 and 0x80 gives 9; 0 comes last, at 0x81, as on the keyboard's digit
        // row.
        char seq[2] = {0x1b, static_cast<char>(scan == 0x81 ? '0' : '1' + (scan - 0x78))};
        reply_(std::string_view(seq, 2));
    }
}

}  // namespace host
