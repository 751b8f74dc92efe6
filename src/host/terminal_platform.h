// The platform that binds a virtual PC to this process's terminal: its frames are drawn there, its
// waits sleep until a key, the shell's output, a tick or a signal, and the keys typed reach it one at a
// time from the host's own queue.  In resident mode it also hosts the user's shell.  What it decides
// (draw now or later, rest how long, where a key goes) is asked of platform_rules.h.
#pragma once

#include <signal.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/change_watch.h"
#include "host/key_decoder.h"
#include "host/platform_rules.h"
#include "host/private_modes.h"
#include "host/run.h"
#include "host/terminal.h"
#include "pc/pc.h"

namespace host {

class shell_process;
class shell_screen;

// Thrown when the program needs the screen or the keyboard and there is no terminal for them; why:
// the terminal's own refusal (one that cannot move its cursor), or empty when there is none at all.
struct no_terminal {
    std::string why;
};

class terminal_platform final : public pc::platform {
public:
    // ending: the signals that end the run, held off from a wait's look at caught to its sleep;
    // wait_mask: the signal mask while a wait sleeps; caught: where their handler notes them.
    terminal_platform(sigset_t ending, sigset_t wait_mask, const volatile sig_atomic_t& caught);
    ~terminal_platform() override;
    terminal_platform(const terminal_platform&) = delete;
    terminal_platform& operator=(const terminal_platform&) = delete;

    pc::clock_reading now() override;
    int64_t monotonic_ms() override { return elapsed_ms(); }
    bool watch_files(const std::string& dir, const std::vector<std::string>& names) override {
        return watch_.watch_files(dir, names);
    }
    void present(const pc::machine& m) override;
    void wait(pc::machine& m, const pc::wait_info& info) override;
    void poll_input(pc::machine& m) override;
    void speaker(bool on, unsigned hz, bool new_tone) override;
    void console_output(uint8_t ch) override;
    void write_output(pc::output_stream s, std::string_view bytes) override;

    // The user's shell in a pseudo-terminal until it ends; returns its exit status.
    int host_shell(pc::machine& m);
    // The screen is down again: what was written meanwhile comes out now, in order.
    void end();

private:
    void start_screen();
    pump_state state(const pc::machine& m, pc::wait_kind kind) const;
    void take_input(pc::machine& m);
    void hand_key(pc::machine& m, pc::wait_kind kind);
    void take_shell_output();
    void follow_terminal_size();
    void pass_key_to_shell(pc::machine& m);

    sigset_t ending_, wait_mask_;
    const volatile sig_atomic_t& caught_;
    terminal term_;
    change_watch watch_;
    std::vector<std::pair<int, std::string>> held_;
    std::vector<terminal_key> decoded_;  // one read's keys, on their way into the queue
    key_queue typed_;
    std::string early_;
    std::unique_ptr<shell_process> shell_;
    std::unique_ptr<shell_screen> screen_;
    private_modes modes_;        // of the shell's program, that the real terminal follows
    bool shell_gone_ = false;    // the shell's pseudo-terminal hung up: its end is near
    bool shell_dirty_ = false;   // the emulator changed since the shell was last drawn
    bool mirror_stale_ = false;  // and since video memory last had its picture
    uint32_t drawn_tick_ = ~0u, mirrored_tick_ = ~0u;
    size_t output_since_draw_ = 0;  // bytes of the shell's output taken since its picture was drawn
    int shown_depth_ = -1;
    int resumes_seen_ = 0;  // of the terminal's, the last one the shell's picture was drawn after
    bool speaker_on_ = false;
    uint64_t program_waits_ = 0;  // waits of programs inside an interrupt (a pop-up), counted
    int shell_columns_ = 0, shell_rows_ = 0;
};

}  // namespace host
