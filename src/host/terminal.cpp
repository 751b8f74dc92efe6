#include "host/terminal.h"

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <ncursesw/curses.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <langinfo.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

#include "host/attributes.h"
#include "host/glyphs.h"
#include "host/platform_rules.h"
#include "pc/cp437.h"

namespace host {
namespace {

int pair_number(int fg, int bg, int colours) { return colours >= 16 ? 1 + bg * 16 + fg : 1 + bg * 8 + (fg & 7); }

void define_pairs(int colours) {
    int fgs = colours >= 16 ? 16 : 8;
    for (int bg = 0; bg < 8; ++bg)
        for (int fg = 0; fg < fgs; ++fg)
            init_pair(static_cast<short>(pair_number(fg, bg, colours)), static_cast<short>(fg), static_cast<short>(bg));
}

// The terminal's key sequences by terminfo name, and the PC keys they stand for.
struct named_key {
    const char* cap;
    const char* pc_name;
};
// clang-format off
constexpr named_key standard_keys[] = {
    {"kcuu1", "Up"},        {"kcud1", "Down"},       {"kcub1", "Left"},        {"kcuf1", "Right"},
    {"khome", "Home"},      {"kend", "End"},         {"kpp", "PgUp"},          {"knp", "PgDn"},
    {"kich1", "Ins"},       {"kdch1", "Del"},        {"kent", "Enter"},        {"kcbt", "Shift+Tab"},
    {"kri", "Shift+Up"},    {"kind", "Shift+Down"},  {"kLFT", "Shift+Left"},   {"kRIT", "Shift+Right"},
    {"kHOM", "Shift+Home"}, {"kEND", "Shift+End"},   {"kPRV", "Shift+PgUp"},   {"kNXT", "Shift+PgDn"},
    {"kIC", "Shift+Ins"},   {"kDC", "Shift+Del"},    {"ka1", "Home"},          {"ka3", "PgUp"},
    {"kc1", "End"},         {"kc3", "PgDn"},
};
// clang-format on

// xterm's modified keys: the terminfo names carry the modifier as a suffix 2..7.
// clang-format off
constexpr named_key modified_keys[] = {
    {"kUP", "Up"}, {"kDN", "Down"}, {"kLFT", "Left"}, {"kRIT", "Right"}, {"kHOM", "Home"},
    {"kEND", "End"}, {"kPRV", "PgUp"}, {"kNXT", "PgDn"}, {"kIC", "Ins"}, {"kDC", "Del"},
};
// clang-format on
constexpr const char* modifier_prefix[8] = {"",           "",      "Shift+",      "Alt+",
                                            "Shift+Alt+", "Ctrl+", "Shift+Ctrl+", "Ctrl+Alt+"};

// Straight to the terminal, between frames (the library's own output is flushed at each frame).
void write_all(const char* text) {
    size_t length = std::strlen(text), done = 0;
    while (done < length) {
        ssize_t n = ::write(STDOUT_FILENO, text + done, length - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

// A string capability of the terminfo entry, or null when it has none.
const char* capability(const char* name) {
    char* seq = tigetstr(name);
    return seq == nullptr || seq == reinterpret_cast<char*>(-1) ? nullptr : seq;
}

// Whether the locale can write a character (a UTF-8 locale writes every one).
bool locale_writes(char32_t c) {
    char out[MB_LEN_MAX];
    std::mbstate_t state{};
    return std::wcrtomb(out, static_cast<wchar_t>(c), &state) != static_cast<size_t>(-1);
}

}  // namespace

struct terminal::curses_screen {
    SCREEN* screen = nullptr;
};

terminal::terminal() = default;
terminal::~terminal() { stop(); }

std::map<std::string, pc::key_stroke> terminal::key_sequences() const {
    std::map<std::string, pc::key_stroke> keys;
    auto add = [&keys](const std::string& cap, const std::string& name) {
        char* seq = tigetstr(cap.c_str());
        if (seq == nullptr || seq == reinterpret_cast<char*>(-1) || seq[0] != 0x1B || seq[1] == 0) return;
        if (std::optional<pc::key_stroke> k = pc::key_from_name(name)) keys.emplace(seq, *k);
    };
    for (const named_key& k : standard_keys) add(k.cap, k.pc_name);
    // F1-F10 alone, then with Shift (13-24), Ctrl (25-36), Ctrl+Shift (37-48), Alt (49-60).
    const char* fmods[] = {"", "Shift+", "Ctrl+", "Ctrl+", "Alt+"};
    for (int group = 0; group < 5; ++group)
        for (int n = 1; n <= 10; ++n)
            add("kf" + std::to_string(group * 12 + n), std::string(fmods[group]) + "F" + std::to_string(n));
    for (const named_key& m : modified_keys)
        for (int mod = 2; mod <= 7; ++mod)
            add(std::string(m.cap) + std::to_string(mod), std::string(modifier_prefix[mod]) + m.pc_name);
    return keys;
}

bool terminal::start() {
    if (started_) return true;
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return false;
    if (std::optional<std::string> why = unusable()) {
        refusal_ = *why;
        return false;
    }
    colours_ = probe_colours();
    std::setlocale(LC_ALL, "");
    std::string codeset = nl_langinfo(CODESET);
    utf8_ = codeset == "UTF-8" || codeset == "utf8";
    for (int ch = 0; ch < 256; ++ch)
        glyphs_[static_cast<size_t>(ch)] =
            glyph_for(static_cast<uint8_t>(ch), [this](char32_t c) { return utf8_ || locale_writes(c); });
    screen_ = std::make_unique<curses_screen>();
    screen_->screen = newterm(nullptr, stdout, stdin);
    if (!screen_->screen) return false;
    set_term(screen_->screen);
    raw();
    noecho();
    nonl();
    keypad_application_ = false;  // the terminal's keys in their normal form until a hosted program asks
    bracketed_paste_ = false;
    nodelay(stdscr, TRUE);
    meta(stdscr, TRUE);
    if (colours_ >= 8 && has_colors()) {
        start_color();
        use_default_colors();  // the resting state between frames is the terminal's own: fewer bytes a frame
        if (COLOR_PAIRS <= 128) colours_ = 8;
        define_pairs(colours_);
    } else {
        colours_ = 0;
    }
    decoder_ = key_decoder(key_sequences());
    cursor_shown_ = cursor_look::unknown;
    cursor_style_ = capability("Ss");
    cursor_styled_ = false;
    shell_style_ = 0;
    started_ = true;
    redraw_all_ = true;
    check_size();
    return true;
}

void terminal::stop() {
    if (!started_) return;
    follow_keypad(false);
    follow_bracketed_paste(false);
    show_cursor(cursor_look::standard);
    if (cursor_styled_ && cursor_style_ != nullptr) pending_style_ = tiparm(cursor_style_, 0);  // its own shape back
    started_ = false;
    curs_set(1);
    endwin();
    if (!pending_style_.empty()) write_all(pending_style_.c_str());
    pending_style_.clear();
    delscreen(screen_->screen);
    screen_.reset();
    std::fflush(stdout);
}

// The window's size, taken from the terminal driver: the library never reads input here, so it never
// notices a resize by itself.
void terminal::check_size() {
    winsize ws{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0 &&
        is_term_resized(ws.ws_row, ws.ws_col)) {
        resize_term(ws.ws_row, ws.ws_col);
    }
    if (LINES != lines_seen_ || COLS != columns_seen_) redraw_all_ = true;
    lines_seen_ = LINES, columns_seen_ = COLS;
    bool small = LINES < pc::screen_rows || COLS < pc::screen_columns;
    if (small != too_small_) redraw_all_ = true;
    too_small_ = small;
}

void terminal::draw_message() {
    std::string msg = "Kalend! needs a terminal of 80x25; this one is " + std::to_string(COLS) + "x" +
                      std::to_string(LINES) + ". Please enlarge it.";
    erase();
    attrset(A_NORMAL);
    mvaddnstr(0, 0, msg.c_str(), COLS);
    show_cursor(cursor_look::hidden);
    flush_frame();
}

void terminal::draw(const pc::machine& m) {
    if (!started_) return;
    if (too_small_) {
        if (redraw_all_) draw_message();
        redraw_all_ = false;
        return;
    }
    if (!redraw_all_ && m.video_generation() == generation_ && m.video_mode() == shown_mode_) return;
    bool mono = m.video_mode() == 7 || colours_ == 0;
    if (redraw_all_ || m.video_mode() != shown_mode_) {
        clearok(stdscr, TRUE);
        erase();
    }
    for (int row = 0; row < pc::screen_rows; ++row) {
        for (int col = 0; col < pc::screen_columns; ++col) {
            uint16_t cell = m.cell(row, col);
            uint16_t& seen = shown_[static_cast<size_t>(row * pc::screen_columns + col)];
            if (!redraw_all_ && m.video_mode() == shown_mode_ && seen == cell) continue;
            seen = cell;
            put_cell(row, col, glyphs_[cell & 0xFF], pc_look(static_cast<uint8_t>(cell >> 8), mono ? 0 : colours_),
                     !mono);
        }
    }
    uint16_t pos = m.cursor_position(), shape = m.cursor_shape();
    int row = pos >> 8, col = pos & 0xFF;
    bool visible = m.cursor_visible() && row < pc::screen_rows && col < pc::screen_columns;
    show_cursor(cursor_look_of(visible, shape));
    if (visible) {
        leaveok(stdscr, FALSE);
        move(row, col);
    } else {
        leaveok(stdscr, TRUE);  // a hidden cursor need not be brought back after each change
    }
    generation_ = m.video_generation();
    shown_mode_ = m.video_mode();
    redraw_all_ = false;
    flush_frame();
}

void terminal::size(int& columns, int& rows) const {
    columns = started_ ? COLS : 80;
    rows = started_ ? LINES : 25;
}

void terminal::draw_shell(const shell_screen& s) {
    if (!started_) return;
    erase();
    s.for_each_cell([&](int column, int row, const shell_cell& cell) {
        if (column >= COLS || row >= LINES) return;
        // The shell's own colours where the terminal has them (its default ones included, which cost
        // nothing to send); the PC's sixteen otherwise.
        terminal_look look = pc_look(cell.attr, colours_);
        bool own = colours_ >= 16 && cell.fg < colours_ && cell.bg < colours_;
        if (own || (colours_ >= 8 && cell.fg < 0 && cell.bg < 0)) {
            look = {.fg = cell.fg, .bg = cell.bg, .blink = cell.blink, .reverse = cell.inverse};
            look.exact = true;
        }
        look.bold = look.bold || cell.bold;
        look.underline = look.underline || cell.underline;
        put_cell(row, column, shell_glyph(cell.ch), look, colours_ >= 8);
    });
    if (s.cursor_hidden()) {
        show_cursor(cursor_look::hidden);
    } else {
        show_cursor(cursor_look::standard);
        // In the shape the shell's program asked for, where the entry can set one.
        if (cursor_style_ != nullptr && s.cursor_style() != shell_style_) {
            pending_style_ = tiparm(cursor_style_, s.cursor_style());
            cursor_styled_ = cursor_styled_ || s.cursor_style() != 0;
            shell_style_ = s.cursor_style();
        }
        leaveok(stdscr, FALSE);
        move(std::min(s.cursor_row(), LINES - 1), std::min(s.cursor_column(), COLS - 1));
    }
    redraw_all_ = true;  // the PC's page is drawn whole when it comes back
    flush_frame();
}

// One cell in its look: the single place where a look becomes the terminal library's attributes.
void terminal::put_cell(int row, int col, const terminal_glyph& glyph, const terminal_look& look, bool coloured) {
    attr_t a = A_NORMAL;
    if (look.bold) a |= A_BOLD;
    if (look.blink) a |= A_BLINK;
    if (look.underline) a |= A_UNDERLINE;
    if (look.reverse) a |= A_REVERSE;
    short pair = 0;  // the terminal's own colours
    if (coloured && look.exact && look.fg < 0 && look.bg < 0) pair = 0;
    else if (coloured && look.exact) pair = static_cast<short>(std::max(alloc_pair(look.fg, look.bg), 0));
    else if (coloured) pair = static_cast<short>(pair_number(look.fg, look.bg, colours_));
    wchar_t text[2] = {L' ', 0};
    if (look.invisible) {
        text[0] = L' ';
    } else if (glyph.kind == terminal_glyph::line_drawing) {
        chtype acs = NCURSES_ACS(static_cast<char>(glyph.ch));  // with the alternate set, or an ASCII stand-in
        text[0] = static_cast<wchar_t>(acs & A_CHARTEXT);
        a |= acs & A_ATTRIBUTES & ~A_COLOR;
    } else {
        text[0] = static_cast<wchar_t>(glyph.ch);
    }
    cchar_t cc;
    setcchar(&cc, text, a, pair, nullptr);
    mvadd_wch(row, col, &cc);
}

// A character of the shell's picture: itself where the locale writes it, else as its code page 437
// counterpart would be shown.
terminal_glyph terminal::shell_glyph(char32_t ch) const {
    if (ch == 0) return {terminal_glyph::ascii, ' '};
    if (ch < 0x80 || utf8_ || locale_writes(ch)) return {terminal_glyph::unicode, ch};
    std::optional<uint8_t> pc = pc::cp437_from_unicode(ch);
    return pc ? glyphs_[*pc] : terminal_glyph{terminal_glyph::ascii, '?'};
}

void terminal::flush_frame() {
    wnoutrefresh(stdscr);
    doupdate();
    if (!pending_style_.empty()) write_all(pending_style_.c_str());
    pending_style_.clear();
}

// The cursor in a look, sending only what changes it (see cursor_change).
void terminal::show_cursor(cursor_look look) {
    const char* style = cursor_style_;
    cursor_steps steps = cursor_change(cursor_shown_, look, style != nullptr);
    if (steps.level_first >= 0) curs_set(steps.level_first);
    if (steps.level_then >= 0) curs_set(steps.level_then);
    cursor_shown_ = look;
    if (steps.style < 0 || style == nullptr || (steps.style == 0 && !cursor_styled_)) return;
    // Sent with the frame: the library's own output is flushed by doupdate, this straight after it.
    pending_style_ = tiparm(style, steps.style);
    cursor_styled_ = steps.style != 0;
    shell_style_ = 0;  // the shell's own shape, if it has one, is sent again
}

bool terminal::read_input(std::vector<terminal_key>& out, int64_t now_ms) {
    if (!started_) return false;
    check_size();
    // The bytes are read here, not by the terminal library, so that each key keeps what the terminal sent.
    char buf[terminal_read_bytes];
    pollfd p{STDIN_FILENO, POLLIN, 0};
    for (;;) {
        if (::poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) return false;
        ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        decoder_.feed(std::string_view(buf, static_cast<size_t>(n)), now_ms, out);
        return true;
    }
}

void terminal::follow_keypad(bool application) {
    if (!started_ || application == keypad_application_) return;
    char* seq = tigetstr(application ? "smkx" : "rmkx");
    if (seq != nullptr && seq != reinterpret_cast<char*>(-1)) write_all(seq);
    keypad_application_ = application;
}

void terminal::follow_bracketed_paste(bool on) {
    if (!started_ || on == bracketed_paste_) return;
    write_all(on ? "\x1b[?2004h" : "\x1b[?2004l");
    bracketed_paste_ = on;
}

void terminal::bell() {
    if (started_) beep();
    else std::fputs("\a", stdout), std::fflush(stdout);
}

}  // namespace host
