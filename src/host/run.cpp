#include "host/run.h"

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <string>

#include "host/shell_process.h"
#include "host/terminal_platform.h"

namespace host {
namespace {

// The handler notes the signal; the run ends at the next wait, in the normal flow, where the program
// puts its files in order.  A program that reaches no wait (a call that does not return) is ended
// anyway once the grace has passed: the terminal is given back and the signal ends the process.
volatile sig_atomic_t caught_signal = 0;
constexpr unsigned grace_seconds = 2;
void note_signal(int sig) {
    if (!caught_signal) alarm(grace_seconds);
    caught_signal = sig;
}
void end_at_once(int) {
    int sig = caught_signal ? caught_signal : SIGTERM;
    terminal::give_back_from_handler();
    if (sig == SIGQUIT) {  // an end asked for, not a core to keep
        struct rlimit none {};
        setrlimit(RLIMIT_CORE, &none);
    }
    signal(sig, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(sig);
    _exit(128 + sig);
}
// SIGQUIT (Ctrl+\ where the terminal sends it) ends the program as SIGTERM does.
constexpr int ending_signals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};

}  // namespace

int run_program(const program_main& program) {
    sigset_t ending, previous;
    sigemptyset(&ending);
    for (int sig : ending_signals) sigaddset(&ending, sig);
    // Calls under way go on after the handler (SA_RESTART); the pump's wait still wakes.
    for (int sig : ending_signals) {
        struct sigaction sa {};
        sa.sa_handler = note_signal;
        sa.sa_flags = SA_RESTART;
        sa.sa_mask = ending;
        sigaction(sig, &sa, nullptr);
    }
    struct sigaction at_once {};
    at_once.sa_handler = end_at_once;
    at_once.sa_mask = ending;
    sigaction(SIGALRM, &at_once, nullptr);
    sigprocmask(SIG_UNBLOCK, &ending, &previous);
    sigset_t wait_mask = previous;
    for (int sig : ending_signals) sigdelset(&wait_mask, sig);

    terminal_platform platform(ending, wait_mask, caught_signal);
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
        if (signal_number == SIGQUIT) {  // an end asked for, not a core to keep
            struct rlimit none {};
            setrlimit(RLIMIT_CORE, &none);
        }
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

std::string terminal_name() {
    const char* name = ttyname(STDIN_FILENO);
    return name ? name : "";
}

bool inside_hosted_shell() { return resident_copy_alive(std::getenv(resident_variable)); }

}  // namespace host
