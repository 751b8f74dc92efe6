#include "host/run.h"

#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <memory>
#include <optional>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "host/real_time.h"
#include "host/shell_process.h"
#include "host/shell_screen.h"
#include "host/terminal.h"
#include "pc/cp437.h"

namespace host {
namespace {

volatile sig_atomic_t caught_signal = 0;
void note_signal(int sig) { caught_signal = sig; }
constexpr int ending_signals[] = {SIGTERM, SIGHUP, SIGINT};
// Ticks the resident shell sleeps at a time while nothing happens (about half a second).
constexpr int resting_ticks = 9;

// Thrown out of a wait when a signal ends the run.
struct ended_by_signal {
    int sig;
};
// Thrown when the program needs the screen or the keyboard and there is no terminal for them.
struct no_terminal {};

terminal* active_terminal = nullptr;
void restore_at_exit() {
    if (active_terminal) active_terminal->stop();
}

int64_t monotonic_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000LL + ts.tv_nsec / 1'000'000;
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

class terminal_platform final : public pc::platform {
public:
    explicit terminal_platform(sigset_t wait_mask) : wait_mask_(wait_mask) {}

    terminal& term() { return term_; }

    pc::clock_reading now() override { return local_clock(); }

    void present(const pc::machine& m) override {
        start_screen();
        if (shell_ && m.pump_depth() == 0) {
            // While output streams in, the picture is drawn once a tick, not once a read.
            if (shown_depth_ != 0 || (shell_dirty_ && m.tick_count() != drawn_tick_)) {
                term_.draw_shell(*screen_);
                term_.follow_keypad(screen_->application_keys());
                shell_dirty_ = false;
                drawn_tick_ = m.tick_count();
            }
        } else {
            term_.draw(m);
        }
        shown_depth_ = m.pump_depth();
    }

    void wait(pc::machine& m, const pc::wait_info& info) override {
        start_screen();
        if (m.pump_depth() > 0) ++program_waits_;
        // The resident shell at rest wakes for its ticks about twice a second and takes the ones
        // that passed together (the machine catches up): a key or the shell's output still wakes
        // it at once, a picture not yet drawn is drawn at the next tick, and a program inside an
        // interrupt gets every tick as it comes.
        bool resting = shell_ && m.pump_depth() == 0 && info.kind == pc::wait_kind::idle && shell_keys_.empty() &&
                       !speaker_on_ && !shell_dirty_ && !mirror_stale_;
        int64_t ns = nanoseconds_to_next_tick(resting ? resting_ticks : 1);
        if (std::optional<int64_t> deadline = term_.input_deadline())
            ns = std::min<int64_t>(ns, std::max<int64_t>(*deadline - monotonic_ms(), 0) * 1'000'000 + 100'000);
        timespec timeout{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
        pollfd p[2] = {{STDIN_FILENO, POLLIN, 0}, {shell_ ? shell_->fd() : -1, POLLIN, 0}};
        int ready = ppoll(p, shell_ ? 2 : 1, &timeout, &wait_mask_);
        if (caught_signal) throw ended_by_signal{caught_signal};
        // The terminal is gone (its window closed): end as a hangup would, never spin on it.
        if (ready > 0 && (p[0].revents & (POLLHUP | POLLERR | POLLNVAL))) throw ended_by_signal{SIGHUP};
        if (shell_ && p[1].revents) take_shell_output();
        take_input(m);
        if (shell_) follow_terminal_size();
    }

    void poll_input(pc::machine& m) override {
        start_screen();
        take_input(m);
    }

    // One bell for each tone, however many cycles its pattern has.
    void speaker(bool on, unsigned, bool new_tone) override {
        speaker_on_ = on;
        if (new_tone) term_.bell();
    }
    void console_output(uint8_t ch) override {
        if (ch == 7) term_.bell();
    }

    void write_output(pc::output_stream s, std::string_view bytes) override {
        int fd = s == pc::output_stream::standard_output ? STDOUT_FILENO : STDERR_FILENO;
        std::string text = pc::cp437_text_to_utf8(bytes);
        if (term_.started()) {
            held_.emplace_back(fd, std::move(text));
        } else {
            write_all(fd, text);
            early_ += text;
        }
    }

    // The user's shell in a pseudo-terminal, shown while no program inside an interrupt owns the
    // screen; keys left in the BIOS buffer after the keyboard interrupt and DOS's idle call go to it.
    int host_shell(pc::machine& m) {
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
            if (mirror_stale_ && (m.tick_count() != mirrored_tick_ || !shell_keys_.empty())) {
                screen_->mirror(m);
                mirror_stale_ = false;
                mirrored_tick_ = m.tick_count();
            }
            if (shell_keys_.empty()) m.release_time_slice("the hosted shell");
            std::optional<terminal_key> typed;
            if (!shell_keys_.empty()) {
                typed = std::move(shell_keys_.front());
                shell_keys_.pop_front();
                if (!typed->stroke) {  // a key the PC keyboard does not have: the shell's alone
                    shell_->write_input(typed->bytes);
                    typed.reset();
                }
            }
            // A key as DOS takes it at its prompt: the keyboard interrupt, then the idle call (where the
            // hot key pops the planner up); what the BIOS then still holds is the shell's, and the key
            // typed goes with the bytes the terminal sent for it.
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
            int status;
            if (shell_->ended(status)) {
                screen_->feed(shell_->read_output());
                return status;
            }
        }
    }

    // The screen is down again: what was written meanwhile comes out now, in order.
    void end() {
        term_.stop();
        for (auto& [fd, text] : held_) write_all(fd, text);
        held_.clear();
    }

private:
    // The screen comes up when the program first needs it; without a terminal the run cannot go on.
    void start_screen() {
        if (!term_.started() && !term_.start()) throw no_terminal{};
    }

    void take_shell_output() {
        std::string out = shell_->read_output();
        if (out.empty()) return;
        screen_->feed(out);
        shell_dirty_ = mirror_stale_ = true;
    }

    void follow_terminal_size() {
        int columns, rows;
        term_.size(columns, rows);
        if (columns == shell_columns_ && rows == shell_rows_) return;
        shell_columns_ = columns, shell_rows_ = rows;
        shell_->resize(columns, rows);
        screen_->resize(columns, rows);
        shell_dirty_ = mirror_stale_ = true;
    }

    void take_input(pc::machine& m) {
        keys_.clear();
        term_.read_input(keys_, monotonic_ms());
        term_.expire_input(keys_, monotonic_ms());
        // While the shell owns the keyboard its keys go one at a time through the machine, so that a
        // quick typist (or a paste) never overflows the BIOS buffer on the way to the shell.
        if (shell_ && m.pump_depth() == 0) {
            for (terminal_key& k : keys_) shell_keys_.push_back(std::move(k));
            return;
        }
        if (term_.too_small()) return;  // keys typed while the screen cannot be shown are dropped
        for (const terminal_key& k : keys_)
            if (k.stroke) m.press_key(*k.stroke);
    }

    sigset_t wait_mask_;
    terminal term_;
    std::vector<std::pair<int, std::string>> held_;
    std::vector<terminal_key> keys_;
    std::string early_;
    std::deque<terminal_key> shell_keys_;
    std::unique_ptr<shell_process> shell_;
    std::unique_ptr<shell_screen> screen_;
    bool shell_dirty_ = false;   // the emulator changed since the shell was last drawn
    bool mirror_stale_ = false;  // and since video memory last had its picture
    uint32_t drawn_tick_ = ~0u, mirrored_tick_ = ~0u;
    int shown_depth_ = -1;
    bool speaker_on_ = false;
    uint64_t program_waits_ = 0;  // waits of programs inside an interrupt (a pop-up), counted
    int shell_columns_ = 0, shell_rows_ = 0;
};

terminal_platform* active_platform = nullptr;

}  // namespace

int run_program(const program_main& program) {
    sigset_t ending, previous;
    sigemptyset(&ending);
    for (int sig : ending_signals) {
        sigaddset(&ending, sig);
        struct sigaction sa {};
        sa.sa_handler = note_signal;
        sigemptyset(&sa.sa_mask);
        sigaction(sig, &sa, nullptr);
    }
    // The ending signals are taken only while the pump sleeps, so a run always ends at a wait.
    sigprocmask(SIG_BLOCK, &ending, &previous);
    sigset_t wait_mask = previous;
    for (int sig : ending_signals) sigdelset(&wait_mask, sig);

    terminal_platform platform(wait_mask);
    active_terminal = &platform.term();
    active_platform = &platform;
    static bool registered = false;
    if (!registered) registered = std::atexit(restore_at_exit) == 0;

    pc::machine_config config;
    config.video_mode = terminal::probe_colours() > 0 ? 3 : 7;
    int status = 0, signal_number = 0;
    try {
        pc::machine m(platform, config);
        status = program(m);
    } catch (const pc::program_exit& e) {
        status = e.status;
    } catch (const ended_by_signal& e) {
        signal_number = e.sig;
    } catch (const no_terminal&) {
        platform.write_output(pc::output_stream::standard_error,
                              "This program needs a terminal: its standard input and output must be one.\n");
        status = 1;
    } catch (const std::exception& e) {
        platform.write_output(pc::output_stream::standard_error, std::string("Kalend!: ") + e.what() + "\r\n");
        status = 3;
    }
    platform.end();
    active_terminal = nullptr;
    active_platform = nullptr;
    if (signal_number) {
        signal(signal_number, SIG_DFL);
        sigprocmask(SIG_SETMASK, &previous, nullptr);
        raise(signal_number);
    }
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    return status;
}

int host_shell(pc::machine& m) { return active_platform ? active_platform->host_shell(m) : 1; }

bool inside_hosted_shell() { return resident_copy_alive(std::getenv(resident_variable)); }

}  // namespace host
