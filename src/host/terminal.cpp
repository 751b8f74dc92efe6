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
#include "host/terminal_codes.h"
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

}  // namespace

void terminal::give_back_from_handler() {
    if (!handover.active) return;
    handover.active = false;
    [[maybe_unused]] ssize_t n = ::write(STDOUT_FILENO, handover.leave, handover.leave_length);
    tcsetattr(STDIN_FILENO, TCSADRAIN, &handover.saved);
}

namespace {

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

// The strings a frame is made of, from the entry's codes.
terminal_caps caps_from_codes(const terminal_codes& t, bool coloured) {
    terminal_caps c;
    c.cup = t.maker2(code::cup);
    c.hpa = t.maker(code::hpa), c.vpa = t.maker(code::vpa);
    c.cuf = t.maker(code::cuf), c.cub = t.maker(code::cub), c.cud = t.maker(code::cud), c.cuu = t.maker(code::cuu);
    c.cuf1 = t.text(code::cuf1), c.cub1 = t.text(code::cub1), c.cuu1 = t.text(code::cuu1), c.cr = t.text(code::cr);
    c.cud1 = t.text(code::cud1);  // a line feed keeps the column: the output is not translated (see start)
    if (coloured) c.setaf = t.maker(code::setaf), c.setab = t.maker(code::setab);
    c.op = t.text(code::op), c.sgr0 = t.text(code::sgr0);
    c.bold = t.text(code::bold), c.blink = t.text(code::blink), c.smul = t.text(code::smul), c.rev = t.text(code::rev);
    c.smacs = t.text(code::smacs), c.rmacs = t.text(code::rmacs), c.acsc = t.text(code::acsc);
    c.clear = t.text(code::clear), c.el = t.text(code::el);
    c.ich = t.maker(code::ich), c.ich1 = t.text(code::ich1), c.smir = t.text(code::smir), c.rmir = t.text(code::rmir);
    c.am = t.flag(code::am), c.xenl = t.flag(code::xenl), c.bce = t.flag(code::bce);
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
    terminal_caps caps = caps_from_codes(terminal_codes::from_entry(), coloured);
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
    codes_ = terminal_codes::from_entry();
    if (!codes_.has(code::setaf) || !codes_.has(code::setab)) colours_ = 0;
    if (colours_ > 0 && colours_ < 16) colours_ = 8;
    writer_ = std::make_unique<frame_writer>(caps_from_codes(codes_, colours_ > 0));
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
    // library set it for us until now (smm).  The terminal's keys stay in their normal form and pastes
    // unbracketed until a hosted program asks.
    modes_on_ = {};
    std::string open =
        codes_.text(code::enacs) + switch_mode(mode::screen, true) + codes_.text(code::rmir) + codes_.text(code::smm);
    write_all(open);
    decoder_ = key_decoder(key_sequences());
    cursor_shown_ = cursor_look::unknown;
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
    show_cursor(cursor_look::standard);
    if (cursor_styled_) pending_style_ = codes_.with(code::Ss, 0);  // its own shape back
    started_ = false;
    // Plain attributes, the cursor as it was, and every mode left.
    std::string out = writer_->plain() + pending_cursor_ + pending_style_ + leaving();
    modes_on_ = {};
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

// What enters or leaves a mode, now taken as on or off.
std::string terminal::switch_mode(mode m, bool on) {
    modes_on_[static_cast<size_t>(m)] = on;
    const mode_pair& pair = mode_table[static_cast<size_t>(m)];
    return codes_.text(on ? pair.enter : pair.leave);
}

// What enters every mode that is on, in the table's order.
std::string terminal::entering() const {
    std::string out;
    for (const mode_pair& pair : mode_table)
        if (modes_on_[static_cast<size_t>(pair.m)]) out += codes_.text(pair.enter);
    return out;
}

// What leaves every mode that is on, the last entered first; before the screen the terminal had before
// comes back, the cursor goes to its bottom left.
std::string terminal::leaving() const {
    std::string out;
    for (auto pair = mode_table.rbegin(); pair != mode_table.rend(); ++pair) {
        if (!modes_on_[static_cast<size_t>(pair->m)]) continue;
        if (pair->m == mode::screen) out += codes_.with(code::cup, std::max(rows_ - 1, 0), 0);
        // A terminal without a screen of its own to go back to (vt100) is cleared, so the prompt that
        // follows does not land on the last row of the picture.
        if (pair->m == mode::screen && !codes_.has(code::rmcup)) out += codes_.text(code::clear);
        out += codes_.text(pair->leave);
    }
    return out;
}

// What a stop from outside sends before the process stops: the terminal as it was found.
void terminal::prepare_stop() { set_leave(codes_.text(code::sgr0) + codes_.text(code::cnorm) + leaving()); }

// Continued after a stop: the modes and the screen are taken again, and drawn whole.
void terminal::take_back() {
    handover.resumed = 0;
    termios raw = raw_modes(handover.saved);
    tcsetattr(STDIN_FILENO, TCSADRAIN, &raw);
    write_all(entering() + codes_.text(code::rmir));
    writer_->forget();
    cursor_shown_ = cursor_look::unknown;
    redraw_all_ = true;
    ++resumes_;
}

// The window's size, taken from the terminal driver each time input is read.
void terminal::check_size() {
    if (handover.resumed) take_back();
    winsize ws{};
    int rows = rows_, columns = columns_;
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
        rows = ws.ws_row, columns = ws.ws_col;
    } else if (rows == 0) {
        rows = std::max(codes_.number(code::lines), 1), columns = std::max(codes_.number(code::cols), 1);
    }
    if (rows != rows_ || columns != columns_) {
        rows_ = rows, columns_ = columns;
        writer_->resize(rows_, columns_);
        // The whole screen scrolls (a region left by another program would keep line feeds in it).
        if (codes_.has(code::csr)) write_all(codes_.with(code::csr, 0, rows_ - 1));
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
    std::vector<std::string> lines = wrapped_lines(msg, columns_, rows_);
    for (size_t row = 0; row < lines.size(); ++row)
        for (size_t i = 0; i < lines[row].size(); ++i)
            writer_->put(static_cast<int>(row), static_cast<int>(i),
                         frame_cell::of(std::string_view(&lines[row][i], 1), 1, {}));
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
        if (codes_.has(code::Ss) && s.cursor_style() != shell_style_) {
            pending_style_ = codes_.with(code::Ss, s.cursor_style());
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
    const bool styled = codes_.has(code::Ss);
    cursor_steps steps = cursor_change(cursor_shown_, look, styled);
    static constexpr code levels[] = {code::civis, code::cnorm, code::cvvis};
    for (int level : {steps.level_first, steps.level_then})
        if (level >= 0) pending_cursor_ += codes_.text(levels[level]);
    cursor_shown_ = look;
    if (steps.style < 0 || !styled || (steps.style == 0 && !cursor_styled_)) return;
    pending_style_ = codes_.with(code::Ss, steps.style);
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

void terminal::follow(mode m, bool on) {
    if (!started_ || on == modes_on_[static_cast<size_t>(m)]) return;
    write_all(switch_mode(m, on));
    prepare_stop();
}

void terminal::bell() {
    if (!started_) {
        std::fputs("\a", stdout), std::fflush(stdout);
        return;
    }
    const std::string& bel = codes_.text(code::bel);
    write_all(bel.empty() ? "\a" : bel);
}

}  // namespace host
