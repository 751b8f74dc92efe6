// Bytes the terminal gets for each key echoed by the hosted shell: Kalend! -R against the same shell in
// an attached tmux, in one run.  Keys are typed one at a time, each after the last echo has settled,
// so every count is one echo's drawing alone.
//
//   bench_shell_echo KALEND DIST_DIR [keys]     (default 40 keys)
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;
namespace fs = std::filesystem;

struct child {
    pid_t pid = -1;
    int master = -1;
};

child start_in_pty(const std::string& dir, const std::vector<std::string>& argv) {
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    child c;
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

// What the terminal gets until it has been quiet for quiet_ms (or limit_ms passed).
std::string read_until_quiet(int fd, int quiet_ms, int limit_ms) {
    std::string got;
    auto end = clock_type::now() + std::chrono::milliseconds(limit_ms);
    char buf[65536];
    while (clock_type::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, quiet_ms) <= 0) break;
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
    }
    return got;
}

bool read_until_text(int fd, const std::string& text, int limit_ms) {
    std::string seen;
    auto end = clock_type::now() + std::chrono::milliseconds(limit_ms);
    while (clock_type::now() < end && seen.find(text) == std::string::npos) seen += read_until_quiet(fd, 50, 100);
    return seen.find(text) != std::string::npos;
}

void stop(child& c) {
    kill(c.pid, SIGTERM);
    read_until_quiet(c.master, 100, 300);
    kill(c.pid, SIGKILL);
    waitpid(c.pid, nullptr, 0);
    close(c.master);
}

std::string visible(const std::string& bytes) {
    std::string s;
    for (char c : bytes) s += c == 27 ? std::string("\\e") : c < 32 ? "^" + std::string(1, static_cast<char>(c + 64)) : std::string(1, c);
    return s;
}

// Types `keys` letters into the shell, one at a time, and reports the bytes of each echo.
void measure(const char* name, child c, int keys) {
    if (!read_until_text(c.master, "prompt> ", 10000)) {
        std::printf("%s: no prompt\n", name);
        stop(c);
        return;
    }
    read_until_quiet(c.master, 300, 3000);  // the start-up's last draws
    std::vector<size_t> counts;
    std::string sample;
    for (int i = 0; i < keys; ++i) {
        char key = static_cast<char>('a' + i % 26);
        if (write(c.master, &key, 1) != 1) break;
        std::string echo = read_until_quiet(c.master, 150, 1000);
        counts.push_back(echo.size());
        if (i == keys / 2) sample = echo;
    }
    if (counts.empty()) return;
    std::vector<size_t> sorted = counts;
    std::sort(sorted.begin(), sorted.end());
    double mean = 0;
    for (size_t n : counts) mean += static_cast<double>(n);
    mean /= static_cast<double>(counts.size());
    std::printf("%-11s bytes per echoed key: median %zu, mean %.2f, min %zu, max %zu (%zu keys); one echo: \"%s\"\n", name,
                sorted[sorted.size() / 2], mean, sorted.front(), sorted.back(), counts.size(), visible(sample).c_str());
    stop(c);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("usage: bench_shell_echo KALEND DIST_DIR [keys]\n", stderr);
        return 2;
    }
    std::string kalend = fs::absolute(argv[1]), dist = fs::absolute(argv[2]);
    int keys = argc > 3 ? std::max(1, std::atoi(argv[3])) : 40;
    char tmpl[] = "/tmp/kalend-bench-XXXXXX";
    std::string dir = mkdtemp(tmpl);
    fs::copy_file(dist + "/klconfig.fle", dir + "/klconfig.fle");
    fs::copy_file(dist + "/klhelp.idx", dir + "/klhelp.idx");
    std::ofstream(dir + "/tmux.conf") << "set -g status off\n";

    measure("Kalend! -R", start_in_pty(dir, {kalend, "-R"}), keys);
    std::string socket = dir + "/tmux.sock";
    measure("tmux", start_in_pty(dir, {"tmux", "-S", socket, "-f", dir + "/tmux.conf", "new-session", "/bin/sh"}), keys);
    std::system(("tmux -S " + socket + " kill-server 2>/dev/null").c_str());
    fs::remove_all(dir);
    return 0;
}
