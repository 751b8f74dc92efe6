#include "host/terminal.h"

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <ncursesw/curses.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>

#include "host/attributes.h"
#include "host/platform_rules.h"
#include "pc/cp437.h"

namespace host {
namespace {

int pair_number(int fg, int bg, int colours) {
    return colours >= 16 ? 1 + bg * 16 + fg : 1 + bg * 8 + (fg & 7);
}

void define_pairs(int colours) {
    int fgs = colours >= 16 ? 16 : 8;
    for (int bg = 0; bg < 8; ++bg)
        for (int fg = 0; fg < fgs; ++fg) init_pair(static_cast<short>(pair_number(fg, bg, colours)), static_cast<short>(fg), static_cast<short>(bg));
}

// The terminal's key sequences by terminfo name, and the PC keys they stand for.
struct named_key {
    const char* cap;
    const char* pc_name;
};
constexpr named_key standard_keys[] = {
    {"kcuu1", "Up"},        {"kcud1", "Down"},       {"kcub1", "Left"},        {"kcuf1", "Right"},
    {"khome", "Home"},      {"kend", "End"},         {"kpp", "PgUp"},          {"knp", "PgDn"},
    {"kich1", "Ins"},       {"kdch1", "Del"},        {"kent", "Enter"},        {"kcbt", "Shift+Tab"},
    {"kri", "Shift+Up"},    {"kind", "Shift+Down"},  {"kLFT", "Shift+Left"},   {"kRIT", "Shift+Right"},
    {"kHOM", "Shift+Home"}, {"kEND", "Shift+End"},   {"kPRV", "Shift+PgUp"},   {"kNXT", "Shift+PgDn"},
    {"kIC", "Shift+Ins"},   {"kDC", "Shift+Del"},    {"ka1", "Home"},          {"ka3", "PgUp"},
    {"kc1", "End"},         {"kc3", "PgDn"},
};

// xterm's modified keys: the terminfo names carry the modifier as a suffix 2..7.
constexpr named_key modified_keys[] = {
    {"kUP", "Up"}, {"kDN", "Down"}, {"kLFT", "Left"}, {"kRIT", "Right"}, {"kHOM", "Home"},
    {"kEND", "End"}, {"kPRV", "PgUp"}, {"kNXT", "PgDn"}, {"kIC", "Ins"}, {"kDC", "Del"},
};
constexpr const char* modifier_prefix[8] = {"", "", "Shift+", "Alt+", "Shift+Alt+", "Ctrl+", "Shift+Ctrl+", "Ctrl+Alt+"};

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
        for (int mod = 2; mod <= 7; ++mod) add(std::string(m.cap) + std::to_string(mod), std::string(modifier_prefix[mod]) + m.pc_name);
    return keys;
}

bool terminal::start() {
    if (started_) return true;
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return false;
    colours_ = probe_colours();
    std::setlocale(LC_ALL, "");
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
    started_ = true;
    redraw_all_ = true;
    check_size();
    return true;
}

void terminal::stop() {
    if (!started_) return;
    follow_keypad(false);
    follow_bracketed_paste(false);
    started_ = false;
    curs_set(1);
    endwin();
    delscreen(screen_->screen);
    screen_.reset();
    std::fflush(stdout);
}

// The window's size, taken from the terminal driver: the library never reads input here, so it never
// notices a resize by itself.
void terminal::check_size() {
    winsize ws{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0 && is_term_resized(ws.ws_row, ws.ws_col)) {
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
    curs_set(0);
    wnoutrefresh(stdscr);
    doupdate();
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
            auto attr = static_cast<uint8_t>(cell >> 8);
            terminal_look look = mono ? mono_look(attr) : colour_look(attr, colours_);
            attr_t a = A_NORMAL;
            if (look.bold) a |= A_BOLD;
            if (look.blink) a |= A_BLINK;
            if (look.underline) a |= A_UNDERLINE;
            if (look.reverse) a |= A_REVERSE;
            wchar_t text[2] = {look.invisible ? L' ' : static_cast<wchar_t>(pc::cp437_glyph(static_cast<uint8_t>(cell))), 0};
            short pair = mono ? 0 : static_cast<short>(pair_number(look.fg, look.bg, colours_));
            cchar_t cc;
            setcchar(&cc, text, a, pair, nullptr);
            mvadd_wch(row, col, &cc);
        }
    }
    uint16_t pos = m.cursor_position(), shape = m.cursor_shape();
    int row = pos >> 8, col = pos & 0xFF;
    bool visible = m.cursor_visible() && row < pc::screen_rows && col < pc::screen_columns;
    if (visible) {
        int start = (shape >> 8) & 0x1F, end = shape & 0x1F;
        curs_set(end - start >= 4 ? 2 : 1);
        leaveok(stdscr, FALSE);
        move(row, col);
    } else {
        curs_set(0);
        leaveok(stdscr, TRUE);  // a hidden cursor need not be brought back after each change
    }
    generation_ = m.video_generation();
    shown_mode_ = m.video_mode();
    redraw_all_ = false;
    wnoutrefresh(stdscr);
    doupdate();
}

void terminal::size(int& columns, int& rows) const {
    columns = started_ ? COLS : 80;
    rows = started_ ? LINES : 25;
}

void terminal::draw_shell(const shell_screen& s) {
    if (!started_) return;
    bool mono = colours_ == 0;
    erase();
    s.for_each_cell([&](int column, int row, const shell_cell& cell) {
        if (column >= COLS || row >= LINES) return;
        attr_t a = A_NORMAL;
        short pair = 0;
        // The shell's own colours where the terminal has them; the PC's sixteen otherwise.
        int fine = colours_ >= 16 && cell.fg < colours_ && cell.bg < colours_ ? alloc_pair(cell.fg, cell.bg) : -1;
        if (fine >= 0) {
            pair = static_cast<short>(fine);
            if (cell.bold) a |= A_BOLD;
            if (cell.blink) a |= A_BLINK;
            if (cell.underline) a |= A_UNDERLINE;
            if (cell.inverse) a |= A_REVERSE;
        } else {
            terminal_look look = mono ? mono_look(cell.attr) : colour_look(cell.attr, colours_);
            if (look.bold || cell.bold) a |= A_BOLD;
            if (look.blink) a |= A_BLINK;
            if (look.underline || cell.underline) a |= A_UNDERLINE;
            if (look.reverse) a |= A_REVERSE;
            pair = mono ? 0 : static_cast<short>(pair_number(look.fg, look.bg, colours_));
        }
        wchar_t text[2] = {cell.ch ? static_cast<wchar_t>(cell.ch) : L' ', 0};
        cchar_t cc;
        setcchar(&cc, text, a, pair, nullptr);
        mvadd_wch(row, column, &cc);
    });
    if (s.cursor_hidden()) {
        curs_set(0);
    } else {
        curs_set(1);
        leaveok(stdscr, FALSE);
        move(std::min(s.cursor_row(), LINES - 1), std::min(s.cursor_column(), COLS - 1));
    }
    redraw_all_ = true;  // the PC's page is drawn whole when it comes back
    wnoutrefresh(stdscr);
    doupdate();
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
