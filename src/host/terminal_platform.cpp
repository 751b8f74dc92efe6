#include "host/terminal_platform.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "host/glyphs.h"
#include "host/real_time.h"
#include "host/shell_process.h"
#include "host/shell_screen.h"

namespace host {
namespace {

// Rests longer than the alarm monitor's five seconds sleep on the real-time clock.
constexpr int64_t long_rest_ns = 5'000'000'000;

// Nanoseconds to the next full or half hour of universal time, a little past it.
int64_t nanoseconds_to_half_hour() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    int64_t into = (ts.tv_sec % 1800) * 1'000'000'000LL + ts.tv_nsec;
    return 1800 * 1'000'000'000LL - into + 20'000'000;
}

void write_all(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

}  // namespace

terminal_platform::terminal_platform(sigset_t ending, sigset_t wait_mask, const volatile sig_atomic_t& caught)
    : ending_(ending),
      wait_mask_(wait_mask),
      caught_(caught) {}

terminal_platform::~terminal_platform() = default;

pc::clock_reading terminal_platform::now() { return local_clock(); }

pump_state terminal_platform::state(const pc::machine& m, pc::wait_kind kind) const {
    pump_state s;
    s.depth = m.pump_depth();
    s.shell = shell_ != nullptr;
    s.kind = kind;
    s.keys_queued = !typed_.empty();
    s.keyboard_busy = m.keys_waiting() > 0 || m.keyboard_busy();
    s.speaker_on = speaker_on_;
    s.shell_gone = shell_gone_;
    s.shell_dirty = shell_dirty_;
    s.mirror_stale = mirror_stale_;
    s.tick_moved = m.tick_count() != drawn_tick_;
    s.shown_depth = shown_depth_;
    if (shell_ && shell_dirty_) {
        pollfd p{shell_->fd(), POLLIN, 0};
        s.streaming = output_since_draw_ >= shell_streaming_bytes || (::poll(&p, 1, 0) > 0 && (p.revents & POLLIN));
    }
    return s;
}

void terminal_platform::present(const pc::machine& m) {
    start_screen();
    pump_state s = state(m, pc::wait_kind::idle);
    term_.follow_bracketed_paste(bracketed_paste_on(s, modes_.bracketed_paste()));
    if (shows_shell(s)) {
        // Back from a pop-up: video memory gets the shell's picture again, whatever the pop-up left there.
        if (shown_depth_ != 0) mirror_stale_ = true;
        // Continued after a stop: the terminal was taken back blank, and the shell's picture goes on it.
        if (term_.resumes() != resumes_seen_) {
            resumes_seen_ = term_.resumes();
            s.shell_dirty = shell_dirty_ = true;
        }
        if (draw_now(s)) {
            term_.draw_shell(*screen_);
            term_.follow_keypad(screen_->application_keys());
            shell_dirty_ = false;
            output_since_draw_ = 0;
            drawn_tick_ = m.tick_count();
        }
    } else {
        term_.draw(m);
    }
    shown_depth_ = m.pump_depth();
}

void terminal_platform::wait(pc::machine& m, const pc::wait_info& info) {
    start_screen();
    if (m.pump_depth() > 0) ++program_waits_;
    pump_state s = state(m, info.kind);
    s.rest = info.rest_ticks;
    int ticks = rest_ticks(s);
    int64_t ns = ticks == 0 ? 0 : nanoseconds_to_next_tick(ticks);
    if (std::optional<int64_t> deadline = term_.input_deadline())
        ns = std::min<int64_t>(ns, std::max<int64_t>(*deadline - monotonic_ms(), 0) * 1'000'000 + 100'000);
    // A long rest sleeps on the real-time clock, so a suspend does not stretch it and setting the clock
    // ends it; it wakes at each half hour of universal time too, when summer time may begin or end.
    bool long_rest = ns > long_rest_ns;
    if (long_rest) {
        ns = std::min(ns, nanoseconds_to_half_hour());
        watch_.arm(ns);
    }
    timespec timeout{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    // Past the bound of what waits, the terminal is not read (its hangup is still seen).
    bool reading = read_terminal(typed_.size(), shell_ ? shell_->input_waiting() : 0);
    short shell_events = static_cast<short>(POLLIN | (shell_ && shell_->input_waiting() ? POLLOUT : 0));
    // A shell that hung up is not polled again (it would wake every wait); its end is seen within a tick.
    pollfd p[4] = {{STDIN_FILENO, static_cast<short>(reading ? POLLIN : 0), 0},
                   {shell_ && !shell_gone_ ? shell_->fd() : -1, shell_events, 0},
                   {watch_.files_fd(), POLLIN, 0},
                   {long_rest ? watch_.timer_fd() : -1, POLLIN, 0}};
    // A signal noted from here to the sleep wakes the sleep: it is held off until ppoll takes it.
    sigset_t running;
    sigprocmask(SIG_BLOCK, &ending_, &running);
    int ready = caught_ ? 0 : ppoll(p, 4, &timeout, &wait_mask_);
    sigprocmask(SIG_SETMASK, &running, nullptr);
    if (caught_) {
        alarm(0);  // the run ends here, in order: no need to end it at once
        throw ended_by_signal{caught_};
    }
    if ((p[2].revents & POLLIN) && watch_.take_file_events()) m.note_files_changed();
    if (watch_.take_clock_set((p[3].revents & POLLIN) != 0)) m.note_clock_set();
    // The terminal is gone (its window closed): end as a hangup would, never spin on it.
    if (ready > 0 && (p[0].revents & (POLLHUP | POLLERR | POLLNVAL))) throw ended_by_signal{SIGHUP};
    if (shell_ && (p[1].revents & POLLOUT)) shell_->flush_input();
    if (shell_ && (p[1].revents & ~POLLOUT)) take_shell_output();
    if (shell_ && (p[1].revents & POLLHUP) && !(p[1].revents & POLLIN)) shell_gone_ = true;
    take_input(m);
    if (shell_) follow_terminal_size();
    hand_key(m, info.kind);
}

// A poll only takes in what the terminal sent; keys are handed on at waits, so a drain finds none.
void terminal_platform::poll_input(pc::machine& m) {
    start_screen();
    if (typed_.empty()) take_input(m);
}

// One bell for each tone, however many cycles its pattern has.
void terminal_platform::speaker(bool on, unsigned, bool new_tone) {
    speaker_on_ = on;
    if (new_tone) term_.bell();
}

void terminal_platform::console_output(uint8_t ch) {
    if (ch == 7) term_.bell();
}

void terminal_platform::write_output(pc::output_stream s, std::string_view bytes) {
    int fd = s == pc::output_stream::standard_output ? STDOUT_FILENO : STDERR_FILENO;
    std::string text = stream_text(bytes);  // in the user's locale
    if (term_.started()) {
        held_.emplace_back(fd, std::move(text));
    } else {
        write_all(fd, text);
        early_ += text;
    }
}

// The user's shell in a pseudo-terminal, shown while no program inside an interrupt owns the screen;
// keys left in the BIOS buffer after the keyboard interrupt and DOS's idle call go to it.
int terminal_platform::host_shell(pc::machine& m) {
    start_screen();
    int columns, rows;
    term_.size(columns, rows);
    shell_ = std::make_unique<shell_process>(columns, rows);
    screen_ = std::make_unique<shell_screen>(columns, rows, [this](std::string_view b) { shell_->write_input(b); });
    shell_columns_ = columns, shell_rows_ = rows;
    std::string lines;  // what the program wrote before, on the shell's screen above its prompt
    for (char c : early_) lines += c == '\n' ? std::string("\r\n") : std::string(1, c);
    screen_->feed(lines);
    shell_dirty_ = mirror_stale_ = true;
    for (;;) {
        // The programs see the shell's picture in video memory: brought up to date once a tick, and
        // before a key goes through the machine (the hot key's pop-up saves it).
        if (mirror_stale_ && (m.tick_count() != mirrored_tick_ || !typed_.empty())) {
            screen_->mirror(m);
            mirror_stale_ = false;
            mirrored_tick_ = m.tick_count();
        }
        // Keys given back (typed while the alarm box was up) go first: a wait hands each on.
        if (typed_.empty() || m.keys_given_back()) {
            shell_->flush_input();
            m.release_time_slice("the hosted shell");
        }
        pass_key_to_shell(m);
        if (shell_->input_waiting() >= shell_input_flush) shell_->flush_input();
        int status;
        if (shell_->ended(status)) {
            screen_->feed(shell_->read_output());
            return status;
        }
    }
}

// A key as DOS takes it at its prompt: the keyboard interrupt, then the idle call (where the hot key
// pops the planner up); what the BIOS then still holds is the shell's, and the key typed goes with the
// bytes the terminal sent for it.
void terminal_platform::pass_key_to_shell(pc::machine& m) {
    std::optional<terminal_key> typed;
    if (!typed_.empty() && !m.keys_given_back()) {
        typed = typed_.pop();
        if (!typed->stroke) {  // a key the PC keyboard does not have: the shell's alone
            shell_->write_input(typed->bytes);
            typed.reset();
        }
    }
    uint64_t waits_before = program_waits_;
    if (typed) {
        m.press_key(*typed->stroke);
        m.poll();
    }
    m.dos().idle_call();
    while (std::optional<uint16_t> k = m.take_key()) {
        if (typed && *k == typed->stroke->word) {
            shell_->write_input(typed->bytes);
            typed.reset();
        } else {
            screen_->key(*k);
        }
    }
    // A key the BIOS has no word for reaches the shell too, unless a program popped up meanwhile.
    if (typed && typed->stroke->word == 0 && program_waits_ == waits_before) shell_->write_input(typed->bytes);
}

void terminal_platform::end() {
    term_.stop();
    for (auto& [fd, text] : held_) write_all(fd, text);
    held_.clear();
}

// The screen comes up when the program first needs it; without a terminal the run cannot go on.
void terminal_platform::start_screen() {
    if (!term_.started() && !term_.start()) throw no_terminal{term_.refusal()};
}

void terminal_platform::take_shell_output() {
    std::string out = shell_->read_output(shell_output_per_turn);
    if (out.empty()) return;
    modes_.feed(out);
    screen_->feed(out);
    output_since_draw_ += out.size();
    shell_dirty_ = mirror_stale_ = true;
}

void terminal_platform::follow_terminal_size() {
    int columns, rows;
    term_.size(columns, rows);
    if (columns == shell_columns_ && rows == shell_rows_) return;
    shell_columns_ = columns, shell_rows_ = rows;
    shell_->resize(columns, rows);
    screen_->resize(columns, rows);
    shell_dirty_ = mirror_stale_ = true;
}

// What the terminal sent, into the host's queue (past its bound the terminal keeps the rest).
void terminal_platform::take_input(pc::machine& m) {
    pump_state s = state(m, pc::wait_kind::idle);
    for (int reads = 0; reads < terminal_reads_per_turn; ++reads) {
        if (!read_terminal(typed_.size(), shell_ ? shell_->input_waiting() : 0)) break;
        decoded_.clear();
        bool more = term_.read_input(decoded_, monotonic_ms());
        term_.expire_input(decoded_, monotonic_ms());
        if (route_key(s, term_.too_small()) == key_route::queue)
            for (const terminal_key& k : decoded_) typed_.push(k);
        if (!more) break;
    }
}

// A waiting program with an empty BIOS buffer gets the next typed key.
void terminal_platform::hand_key(pc::machine& m, pc::wait_kind kind) {
    if (!hand_key_now(state(m, kind))) return;
    while (!typed_.empty()) {
        terminal_key k = typed_.pop();
        if (k.stroke) {
            m.press_key(*k.stroke);
            return;
        }
    }
}

}  // namespace host
