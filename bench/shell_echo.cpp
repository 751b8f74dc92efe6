// Bytes the terminal gets for each key echoed by the hosted shell: Kalend! -R against the same shell in
// an attached tmux, in one run.  Keys are typed one at a time, each after the last echo has settled,
// so every count is one echo's drawing alone.
//
//   bench_shell_echo KALEND DIST_DIR [keys]     (default 40 keys)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pty_child.h"

namespace {

using bench::read_until_quiet;
using bench::start_in_pty;
using bench::stop;
using clock_type = std::chrono::steady_clock;
namespace fs = std::filesystem;

bool read_until_text(int fd, const std::string& text, int limit_ms) {
    std::string seen;
    auto end = clock_type::now() + std::chrono::milliseconds(limit_ms);
    while (clock_type::now() < end && seen.find(text) == std::string::npos) seen += read_until_quiet(fd, 50, 100);
    return seen.find(text) != std::string::npos;
}

std::string visible(const std::string& bytes) {
    std::string s;
    for (char c : bytes)
        s += c == 27  ? std::string("\\e")
             : c < 32 ? "^" + std::string(1, static_cast<char>(c + 64))
                      : std::string(1, c);
    return s;
}

// Types `keys` letters into the shell, one at a time, and reports the bytes of each echo.
void measure(const char* name, bench::pty_child c, int keys) {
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
    std::printf("%-11s bytes per echoed key: median %zu, mean %.2f, min %zu, max %zu (%zu keys); one echo: \"%s\"\n",
                name, sorted[sorted.size() / 2], mean, sorted.front(), sorted.back(), counts.size(),
                visible(sample).c_str());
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
    measure("tmux", start_in_pty(dir, {"tmux", "-S", socket, "-f", dir + "/tmux.conf", "new-session", "/bin/sh"}),
            keys);
    if (std::system(("tmux -S " + socket + " kill-server 2>/dev/null").c_str()) != 0) {
        // the server may have ended with its session
    }
    fs::remove_all(dir);
    return 0;
}
