#include "host/run.h"

#include <signal.h>

#include <cstdlib>
#include <exception>
#include <string>

#include "host/shell_process.h"
#include "host/terminal_platform.h"

namespace host {
namespace {

// The handler only notes the signal; the run ends at the next wait, in the normal flow.
volatile sig_atomic_t caught_signal = 0;
void note_signal(int sig) { caught_signal = sig; }
constexpr int ending_signals[] = {SIGTERM, SIGHUP, SIGINT};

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

    terminal_platform platform(wait_mask, caught_signal);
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
    } catch (const no_terminal& e) {
        platform.write_output(pc::output_stream::standard_error,
                              e.why.empty()
                                  ? "This program needs a terminal: its standard input and output must be one.\n"
                                  : e.why + "\n");
        status = 1;
    } catch (const std::exception& e) {
        platform.write_output(pc::output_stream::standard_error, std::string("Kalend!: ") + e.what() + "\r\n");
        status = 3;
    }
    platform.end();
    if (signal_number) {
        signal(signal_number, SIG_DFL);
        sigprocmask(SIG_SETMASK, &previous, nullptr);
        raise(signal_number);
    }
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    return status;
}

int host_shell(pc::machine& m) {
    auto* platform = dynamic_cast<terminal_platform*>(&m.host());
    return platform ? platform->host_shell(m) : 1;
}

bool inside_hosted_shell() { return resident_copy_alive(std::getenv(resident_variable)); }

}  // namespace host
