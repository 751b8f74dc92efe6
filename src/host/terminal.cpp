#include "host/terminal.h"

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <ncursesw/curses.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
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
#include "host/frame_writer.h"
#include "host/glyphs.h"
#include "host/platform_rules.h"
#include "pc/cp437.h"

namespace host {
namespace {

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

// Straight to the terminal: a frame in one write where the terminal takes it whole.
// False when the terminal took only part: its picture is then unknown.
bool write_all(std::string_view text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(STDOUT_FILENO, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {  // a terminal left non-blocking by another
            pollfd p{STDOUT_FILENO, POLLOUT, 0};
            if (::poll(&p, 1, 1000) > 0 && !(p.revents & (POLLHUP | POLLERR | POLLNVAL))) continue;
        }
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// A stop from outside (SIGTSTP: no key sends it, the modes are raw) gives the terminal back as it was
// found, and the continue takes it again.  The handlers use only what a signal handler may: write,
// tcsetattr, sigaction, raise.
struct handover_state {
    termios saved{};       // the modes the terminal was found in
    char leave[512] = {};  // what gives the terminal back: plain look, cursor, modes, the normal screen
    size_t leave_length = 0;
    bool active = false;
    volatile sig_atomic_t resumed = 0;
    struct sigaction old_stop {
    }, old_continue{};
};
handover_state handover;  // a process has the one terminal

void on_continue(int) { handover.resumed = 1; }

void on_stop(int) {
    int saved_errno = errno;
    if (handover.active) {
        [[maybe_unused]] ssize_t n = ::write(STDOUT_FILENO, handover.leave, handover.leave_length);
        tcsetattr(STDIN_FILENO, TCSADRAIN, &handover.saved);
    }
    struct sigaction stop_default {};
    struct sigaction ours {};
    stop_default.sa_handler = SIG_DFL;
    sigaction(SIGTSTP, &stop_default, &ours);
    sigset_t only_stop;
    sigemptyset(&only_stop);
    sigaddset(&only_stop, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &only_stop, nullptr);
    raise(SIGTSTP);  // stopped here until continued
    sigaction(SIGTSTP, &ours, nullptr);
    handover.resumed = 1;
    errno = saved_errno;
}

// What a stop sends, kept up to date from the normal flow with the stop held off.
void set_leave(const std::string& bytes) {
    sigset_t only_stop, old;
    sigemptyset(&only_stop);
    sigaddset(&only_stop, SIGTSTP);
    sigprocmask(SIG_BLOCK, &only_stop, &old);
    handover.leave_length = std::min(bytes.size(), sizeof handover.leave);
    std::memcpy(handover.leave, bytes.data(), handover.leave_length);
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

// A string capability of the terminfo entry, or null when it has none.
const char* capability(const char* name) {
    char* seq = tigetstr(name);
    return seq == nullptr || seq == reinterpret_cast<char*>(-1) ? nullptr : seq;
}

std::string text_of(const char* name) {
    const char* s = capability(name);
    return s ? without_padding(s) : std::string();
}

std::function<std::string(int)> with_one(const char* name) {
    const char* s = capability(name);
    if (!s) return {};
    return [cap = std::string(s)](int n) { return without_padding(tiparm(cap.c_str(), n)); };
}

// The strings a frame is made of, from the entry the terminal was set up with.
terminal_caps caps_from_entry(bool coloured) {
    terminal_caps c;
    if (const char* cup = capability("cup"))
        c.cup = [cap = std::string(cup)](int row, int column) {
            return without_padding(tiparm(cap.c_str(), row, column));
        };
    c.hpa = with_one("hpa"), c.vpa = with_one("vpa");
    c.cuf = with_one("cuf"), c.cub = with_one("cub"), c.cud = with_one("cud"), c.cuu = with_one("cuu");
    c.cuf1 = text_of("cuf1"), c.cub1 = text_of("cub1"), c.cuu1 = text_of("cuu1"), c.cr = text_of("cr");
    c.cud1 = text_of("cud1");  // a line feed keeps the column: the output is not translated (see start)
    if (coloured) c.setaf = with_one("setaf"), c.setab = with_one("setab");
    c.op = text_of("op"), c.sgr0 = text_of("sgr0");
    c.bold = text_of("bold"), c.blink = text_of("blink"), c.smul = text_of("smul"), c.rev = text_of("rev");
    c.smacs = text_of("smacs"), c.rmacs = text_of("rmacs"), c.acsc = text_of("acsc");
    c.clear = text_of("clear"), c.el = text_of("el");
    c.ich = with_one("ich"), c.ich1 = text_of("ich1"), c.smir = text_of("smir"), c.rmir = text_of("rmir");
    c.am = tigetflag("am") > 0, c.xenl = tigetflag("xenl") > 0, c.bce = tigetflag("bce") > 0;
    return c;
}

// The terminal's modes for a full-screen program: every key as its bytes, nothing echoed, no signal
// from a key, and output as it is sent (a line feed only goes down).
termios raw_modes(termios t) {
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT | PARMRK);
    t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
    t.c_oflag &= ~static_cast<tcflag_t>(ONLCR | OCRNL | ONLRET);
    t.c_cflag = (t.c_cflag & ~static_cast<tcflag_t>(CSIZE)) | CS8;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    return t;
}

// Whether the locale can write a character (a UTF-8 locale writes every one).
bool locale_writes(char32_t c) {
    char out[MB_LEN_MAX];
    std::mbstate_t state{};
    return std::wcrtomb(out, static_cast<wchar_t>(c), &state) != static_cast<size_t>(-1);
}

}  // namespace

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

std::optional<terminal_caps> terminal::entry_caps(const std::string& type, bool coloured) {
    if (!load_entry(type.c_str())) return std::nullopt;
    terminal_caps caps = caps_from_entry(coloured);
    drop_entry();
    return caps;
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
    if (!load_entry()) return false;
    if (tcgetattr(STDIN_FILENO, &handover.saved) != 0) {
        drop_entry();
        return false;
    }
    if (!capability("setaf") || !capability("setab")) colours_ = 0;
    if (colours_ > 0 && colours_ < 16) colours_ = 8;
    writer_ = std::make_unique<frame_writer>(caps_from_entry(colours_ > 0));
    for (int ch = 0; ch < 256; ++ch) page_cells_[static_cast<size_t>(ch)] = cell_of(glyphs_[static_cast<size_t>(ch)]);
    termios raw = raw_modes(handover.saved);
    tcsetattr(STDIN_FILENO, TCSADRAIN, &raw);
    handover.resumed = 0;
    struct sigaction stop {};
    struct sigaction resume {};
    stop.sa_handler = on_stop, resume.sa_handler = on_continue;
    // A read or write elsewhere goes on through them; the pump's wait still wakes.
    stop.sa_flags = resume.sa_flags = SA_RESTART;
    sigemptyset(&stop.sa_mask), sigemptyset(&resume.sa_mask);
    sigaction(SIGTSTP, &stop, &handover.old_stop);
    sigaction(SIGCONT, &resume, &handover.old_continue);
    // The alternate set enabled, the full screen taken, insert mode off, and the meta key as the terminal
    // library set it for us until now (smm).
    std::string open = text_of("enacs") + text_of("smcup") + text_of("rmir") + text_of("smm");
    write_all(open);
    decoder_ = key_decoder(key_sequences());
    keypad_application_ = false;  // the terminal's keys in their normal form until a hosted program asks
    bracketed_paste_ = false;
    cursor_shown_ = cursor_look::unknown;
    cursor_style_ = capability("Ss");
    cursor_styled_ = false;
    shell_style_ = 0;
    started_ = true;
    redraw_all_ = true;
    rows_ = columns_ = 0;
    check_size();
    handover.active = true;
    return true;
}

void terminal::stop() {
    if (!started_) return;
    follow_keypad(false);
    follow_bracketed_paste(false);
    show_cursor(cursor_look::standard);
    if (cursor_styled_ && cursor_style_ != nullptr) pending_style_ = tiparm(cursor_style_, 0);  // its own shape back
    started_ = false;
    // Plain attributes, the cursor at the bottom left, and the screen the terminal had before.
    std::string out = writer_->plain() + pending_cursor_ + pending_style_ + closing();
    handover.active = false;
    sigaction(SIGTSTP, &handover.old_stop, nullptr);
    sigaction(SIGCONT, &handover.old_continue, nullptr);
    write_all(out);
    pending_cursor_.clear();
    pending_style_.clear();
    tcsetattr(STDIN_FILENO, TCSADRAIN, &handover.saved);
    writer_.reset();
    drop_entry();
}

// The cursor at the bottom left, and the screen the terminal had before.
std::string terminal::closing() const {
    std::string out;
    if (const char* cup = capability("cup")) out += without_padding(tiparm(cup, std::max(rows_ - 1, 0), 0));
    return out + text_of("rmcup");
}

// What a stop from outside sends before the process stops: the terminal as it was found.
void terminal::prepare_stop() {
    std::string out = text_of("sgr0") + text_of("cnorm");
    if (keypad_application_) out += text_of("rmkx");
    if (bracketed_paste_) out += "\x1b[?2004l";
    set_leave(out + closing());
}

// Continued after a stop: the modes and the screen are taken again, and drawn whole.
void terminal::take_back() {
    handover.resumed = 0;
    termios raw = raw_modes(handover.saved);
    tcsetattr(STDIN_FILENO, TCSADRAIN, &raw);
    std::string again = text_of("smcup") + text_of("rmir");
    if (keypad_application_) again += text_of("smkx");
    if (bracketed_paste_) again += "\x1b[?2004h";
    write_all(again);
    writer_->forget();
    cursor_shown_ = cursor_look::unknown;
    redraw_all_ = true;
}

// The window's size, taken from the terminal driver each time input is read.
void terminal::check_size() {
    if (handover.resumed) take_back();
    winsize ws{};
    int rows = rows_, columns = columns_;
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
        rows = ws.ws_row, columns = ws.ws_col;
    } else if (rows == 0) {
        rows = std::max(tigetnum("lines"), 1), columns = std::max(tigetnum("cols"), 1);
    }
    if (rows != rows_ || columns != columns_) {
        rows_ = rows, columns_ = columns;
        writer_->resize(rows_, columns_);
        // The whole screen scrolls (a region left by another program would keep line feeds in it).
        if (const char* csr = capability("csr")) write_all(without_padding(tiparm(csr, 0, rows_ - 1)));
        redraw_all_ = true;
        prepare_stop();
    }
    bool small = rows_ < pc::screen_rows || columns_ < pc::screen_columns;
    if (small != too_small_) redraw_all_ = true;
    too_small_ = small;
}

// A character of the page or the shell as the frame writer takes it, in the terminal's own look.
frame_cell terminal::cell_of(const terminal_glyph& glyph) const {
    if (glyph.kind == terminal_glyph::line_drawing) return writer_->line_drawing(static_cast<char>(glyph.ch), {});
    if (glyph.ch < 0x80) {
        char c = glyph.ch < 0x20 || glyph.ch == 0x7F ? '?' : static_cast<char>(glyph.ch);
        return frame_cell::of(std::string_view(&c, 1), 1, {});
    }
    char bytes[MB_LEN_MAX];
    std::mbstate_t state{};
    size_t n = std::wcrtomb(bytes, static_cast<wchar_t>(glyph.ch), &state);
    int width = wcwidth(static_cast<wchar_t>(glyph.ch));
    if (n == static_cast<size_t>(-1) || width < 1) return frame_cell::of("?", 1, {});
    return frame_cell::of(std::string_view(bytes, n), width, {});
}

// A look as the frame writer takes it: the terminal's colour numbers, or its own colours without any.
cell_look terminal::look_of(const terminal_look& look, bool coloured) const {
    cell_look l;
    if (coloured) l.fg = static_cast<int16_t>(look.fg), l.bg = static_cast<int16_t>(look.bg);
    l.bold = look.bold, l.blink = look.blink, l.underline = look.underline, l.reverse = look.reverse;
    return l;
}

void terminal::draw_message() {
    std::string msg = "Kalend! needs a terminal of 80x25; this one is " + std::to_string(columns_) + "x" +
                      std::to_string(rows_) + ". Please enlarge it.";
    writer_->clear();
    for (size_t i = 0; i < msg.size(); ++i)
        writer_->put(0, static_cast<int>(i), frame_cell::of(std::string_view(&msg[i], 1), 1, {}));
    show_cursor(cursor_look::hidden);
    flush_frame(-1, -1);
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
    bool whole = redraw_all_ || m.video_mode() != shown_mode_;
    if (whole) writer_->clear();  // beyond the page the terminal is blank
    for (int row = 0; row < pc::screen_rows; ++row) {
        for (int col = 0; col < pc::screen_columns; ++col) {
            uint16_t cell = m.cell(row, col);
            uint16_t& seen = shown_[static_cast<size_t>(row * pc::screen_columns + col)];
            if (!whole && seen == cell) continue;
            seen = cell;
            terminal_look look = pc_look(static_cast<uint8_t>(cell >> 8), mono ? 0 : colours_);
            frame_cell c = look.invisible ? frame_cell{} : page_cells_[cell & 0xFF];
            c.look = look_of(look, !mono);
            writer_->put(row, col, c);
        }
    }
    uint16_t pos = m.cursor_position(), shape = m.cursor_shape();
    int row = pos >> 8, col = pos & 0xFF;
    bool visible = m.cursor_visible() && row < pc::screen_rows && col < pc::screen_columns;
    show_cursor(cursor_look_of(visible, shape));
    generation_ = m.video_generation();
    shown_mode_ = m.video_mode();
    redraw_all_ = false;
    flush_frame(visible ? row : -1, col);
}

void terminal::size(int& columns, int& rows) const {
    columns = started_ ? columns_ : 80;
    rows = started_ ? rows_ : 25;
}

void terminal::draw_shell(const shell_screen& s) {
    if (!started_) return;
    writer_->clear();
    int covered_row = -1, covered_column = -1;  // the right half of a wide character just put
    s.for_each_cell([&](int column, int row, const shell_cell& cell) {
        if (column >= columns_ || row >= rows_ || (row == covered_row && column == covered_column)) return;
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
        frame_cell c = look.invisible ? frame_cell{} : cell_of(shell_glyph(cell.ch));
        c.look = look_of(look, colours_ >= 8);
        writer_->put(row, column, c);
        if (c.width == 2) covered_row = row, covered_column = column + 1;
    });
    int row = -1, column = 0;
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
        row = std::min(s.cursor_row(), rows_ - 1), column = std::min(s.cursor_column(), columns_ - 1);
    }
    redraw_all_ = true;  // the PC's page is put whole when it comes back
    flush_frame(row, column);
}

// A character of the shell's picture: itself where the locale writes it, else as its code page 437
// counterpart would be shown.
terminal_glyph terminal::shell_glyph(char32_t ch) const {
    if (ch == 0) return {terminal_glyph::ascii, ' '};
    if (ch < 0x80 || utf8_ || locale_writes(ch)) return {terminal_glyph::unicode, ch};
    std::optional<uint8_t> pc = pc::cp437_from_unicode(ch);
    return pc ? glyphs_[*pc] : terminal_glyph{terminal_glyph::ascii, '?'};
}

// One write: a cursor that goes away first, the changed cells, then a cursor that comes back, and its shape.
void terminal::flush_frame(int cursor_row, int cursor_column) {
    std::string out;
    if (cursor_shown_ == cursor_look::hidden) out += pending_cursor_;
    out += writer_->frame(cursor_row, cursor_column);
    if (cursor_shown_ != cursor_look::hidden) out += pending_cursor_;
    out += pending_style_;
    pending_cursor_.clear();
    pending_style_.clear();
    if (!out.empty() && !write_all(out)) writer_->forget();  // the next frame draws it whole
}

// The cursor in a look, sending only what changes it (see cursor_change).
void terminal::show_cursor(cursor_look look) {
    const char* style = cursor_style_;
    cursor_steps steps = cursor_change(cursor_shown_, look, style != nullptr);
    static constexpr const char* levels[] = {"civis", "cnorm", "cvvis"};
    for (int level : {steps.level_first, steps.level_then})
        if (level >= 0) pending_cursor_ += text_of(levels[level]);
    cursor_shown_ = look;
    if (steps.style < 0 || style == nullptr || (steps.style == 0 && !cursor_styled_)) return;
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
    write_all(text_of(application ? "smkx" : "rmkx"));
    keypad_application_ = application;
    prepare_stop();
}

void terminal::follow_bracketed_paste(bool on) {
    if (!started_ || on == bracketed_paste_) return;
    write_all(on ? "\x1b[?2004h" : "\x1b[?2004l");
    bracketed_paste_ = on;
    prepare_stop();
}

void terminal::bell() {
    if (!started_) {
        std::fputs("\a", stdout), std::fflush(stdout);
        return;
    }
    std::string bel = text_of("bel");
    write_all(bel.empty() ? "\a" : bel);
}

}  // namespace host
