// The planner in a pseudo-terminal, as a user meets it: bytes and time to its first screen, bytes
// for a page down and a cursor move, CPU while it waits, and its resident set.  Runs any other
// full-screen program the same way for a comparison.
//
//   bench_planner_pty DIR PROGRAM [ARGS...]     (runs PROGRAM in DIR, TERM=tmux-256color, 80x25)
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "process_stats.h"
#include "pty_child.h"

namespace {

using clock_type = std::chrono::steady_clock;

// Bytes the program sends until it has been quiet for `quiet_ms`.
size_t read_until_quiet(int fd, int quiet_ms, int limit_ms = 5000) {
    return bench::read_until_quiet(fd, quiet_ms, limit_ms).size();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("usage: bench_planner_pty DIR PROGRAM [ARGS...]\n", stderr);
        return 2;
    }
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    int master = -1;
    auto start = clock_type::now();
    pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
    if (pid == 0) {
        if (chdir(argv[1]) != 0) _exit(127);
        setenv("TERM", "tmux-256color", 1);
        execvp(argv[2], argv + 2);
        _exit(127);
    }
    size_t first = read_until_quiet(master, 150);
    double first_ms = std::chrono::duration<double, std::milli>(clock_type::now() - start).count() - 150;
    std::printf("%s: first screen %zu bytes in %.1f ms\n", argv[2], first, first_ms);

    auto key = [&](const char* bytes, const char* what) {
        if (write(master, bytes, std::strlen(bytes)) < 0) return;
        std::printf("  %s: %zu bytes\n", what, read_until_quiet(master, 150));
    };
    key("\x1b[6~", "PgDn");
    key("\x1bOB", "cursor down");  // the keypad form, as the terminal sends it once the program asks
    key("\x1bOC", "cursor right");

    double cpu0 = bench::cpu_seconds(pid);
    auto t0 = clock_type::now();
    size_t idle_bytes = read_until_quiet(master, 20000, 20000);
    double wall = std::chrono::duration<double>(clock_type::now() - t0).count();
    double cpu = bench::cpu_seconds(pid) - cpu0;
    std::printf("  waiting %.0f s: %.4f s CPU = %.4f %% of a core, %zu bytes sent\n", wall, cpu, 100.0 * cpu / wall,
                idle_bytes);
    std::printf("  resident set: %ld KiB\n", bench::rss_kib(pid));
    kill(pid, SIGTERM);
    read_until_quiet(master, 200);
    waitpid(pid, nullptr, 0);
    return 0;
}
