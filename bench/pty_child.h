// A program in a pseudo-terminal of 80x25 with this benchmark as its terminal, and reading what it sends.
#pragma once

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace bench {

struct pty_child {
    pid_t pid = -1;
    int master = -1;
};

// Runs argv in dir with TERM (BENCH_TERM, else tmux-256color), SHELL=/bin/sh and PS1="prompt> ".
inline pty_child start_in_pty(const std::string& dir, const std::vector<std::string>& argv) {
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    pty_child c;
    c.pid = forkpty(&c.master, nullptr, nullptr, &ws);
    if (c.pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(127);
        setenv("TERM", getenv("BENCH_TERM") ? getenv("BENCH_TERM") : "tmux-256color", 1);
        setenv("SHELL", "/bin/sh", 1);
        setenv("PS1", "prompt> ", 1);
        unsetenv("TMUX");
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    return c;
}

// What the program sends until it has been quiet for quiet_ms (or limit_ms passed).
inline std::string read_until_quiet(int fd, int quiet_ms, int limit_ms = 5000) {
    std::string got;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    char buf[65536];
    while (std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, quiet_ms) <= 0) break;
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
    }
    return got;
}

inline void stop(pty_child& c) {
    kill(c.pid, SIGTERM);
    read_until_quiet(c.master, 100, 300);
    kill(c.pid, SIGKILL);
    waitpid(c.pid, nullptr, 0);
    close(c.master);
}

}  // namespace bench
