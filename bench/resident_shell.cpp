// Kalend! -R in a pseudo-terminal, with this program as the terminal: CPU of the resident shell while
// it waits, its resident set, and the time to cat a big file through it against the same cat in an
// attached tmux, in one run.
//
// It also times a paste into a shell loop that reads it byte by byte, and the echo of typed keys at three
// paces, through each.
//
//   bench_resident_shell KALEND DIST_DIR [megabytes] [idle seconds] [paste megabytes]  (100, 20, 4)
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "process_stats.h"
#include "pty_child.h"
#include "text_file.h"

namespace {

using clock_type = std::chrono::steady_clock;
namespace fs = std::filesystem;

using bench::start_in_pty;
using bench::stop;
using child = bench::pty_child;

// Bytes the terminal got in the drains so far.
size_t terminal_bytes = 0;

// Reads (and drops) what the terminal gets until `done` holds or the time runs out.
template <class Done>
bool drain_until(int fd, Done done, int limit_ms) {
    auto end = clock_type::now() + std::chrono::milliseconds(limit_ms);
    char buf[65536];
    while (clock_type::now() < end) {
        if (done()) return true;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 5) <= 0) continue;
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) return done();
        terminal_bytes += static_cast<size_t>(n);
    }
    return done();
}

// A drain that only waits out its time.
constexpr auto never = [] { return false; };

std::string shell_quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

bool drain_for_text(int fd, const std::string& text, int limit_ms) {
    std::string seen;
    auto end = clock_type::now() + std::chrono::milliseconds(limit_ms);
    char buf[65536];
    while (clock_type::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) return false;
        seen.append(buf, static_cast<size_t>(n));
        if (seen.find(text) != std::string::npos) return true;
    }
    return false;
}

// Seconds from typing the command until the marker file appears, the terminal drained all along.
double time_command(int master, const std::string& marker, const std::function<void()>& type, size_t& bytes) {
    fs::remove(marker);
    auto t0 = clock_type::now();
    size_t bytes0 = terminal_bytes;
    type();
    auto marker_made = [&] { return fs::exists(marker); };
    if (!drain_until(master, marker_made, 600000)) return -1;
    bytes = terminal_bytes - bytes0;
    return std::chrono::duration<double>(clock_type::now() - t0).count();
}

// Seconds from the start of a paste of `data` into the terminal until the marker file appears; what the
// program shows meanwhile is drained, so neither side waits on the other.
double time_paste(int master, const std::string& data, const std::string& marker) {
    fs::remove(marker);
    int flags = fcntl(master, F_GETFL);
    fcntl(master, F_SETFL, flags | O_NONBLOCK);
    auto t0 = clock_type::now(), end = t0 + std::chrono::seconds(600);
    size_t done = 0;
    char buf[65536];
    bool finished = false;
    while (!finished && clock_type::now() < end) {
        pollfd p{master, static_cast<short>(POLLIN | (done < data.size() ? POLLOUT : 0)), 0};
        if (poll(&p, 1, 5) > 0) {
            if (p.revents & POLLIN) (void)!read(master, buf, sizeof buf);
            if (p.revents & POLLOUT) {
                ssize_t n = write(master, data.data() + done, std::min<size_t>(data.size() - done, 4096));
                if (n > 0) done += static_cast<size_t>(n);
            }
        }
        finished = done == data.size() && fs::exists(marker);
    }
    fcntl(master, F_SETFL, flags);
    return finished ? std::chrono::duration<double>(clock_type::now() - t0).count() : -1;
}

// The paste: the text file's lines as a terminal sends them (CR for each line feed), and an end line.
std::string paste_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (char& c : text)
        if (c == '\n') c = '\r';
    return text + "END\r";
}

// The shell's command that takes a paste (without echo) into a file and then touches the marker.
std::string paste_command(const std::string& dir, const std::string& marker) {
    return "stty -echo; while IFS= read -r l && [ \"$l\" != END ]; do printf '%s\\n' \"$l\"; done > " + dir +
           "/pasted.txt; stty echo; touch " + marker;
}

// Median milliseconds from a typed key to the first bytes the terminal gets back, keys `gap_ms` apart
// (each gap drawn from [gap_ms, 2 gap_ms)); a letter and a Backspace in turn, so the line stays short.
double key_echo_ms(int master, int gap_ms, int keys) {
    std::mt19937 random(7);
    std::vector<double> times;
    char buf[65536];
    for (int i = 0; i < keys; ++i) {
        drain_until(master, never, gap_ms + static_cast<int>(random() % static_cast<unsigned>(gap_ms)));
        char key = i % 2 == 0 ? 'x' : 0x7F;
        auto t0 = clock_type::now();
        if (write(master, &key, 1) != 1) return -1;
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 1000) <= 0 || read(master, buf, sizeof buf) <= 0) return -1;
        times.push_back(std::chrono::duration<double, std::milli>(clock_type::now() - t0).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void print_key_echo(const char* who, int master) {
    std::printf("%s key echo, median ms: keys 100-200 ms apart %.2f, 35-70 ms %.2f, 8-16 ms %.2f\n", who,
                key_echo_ms(master, 100, 20), key_echo_ms(master, 35, 40), key_echo_ms(master, 8, 60));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("usage: bench_resident_shell KALEND DIST_DIR [megabytes] [idle seconds] [paste megabytes]\n",
                   stderr);
        return 2;
    }
    std::string kalend = fs::absolute(argv[1]), dist = fs::absolute(argv[2]);
    size_t megabytes = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 100;
    double idle_seconds = argc > 4 ? std::atof(argv[4]) : 20.0;
    size_t paste_megabytes = argc > 5 ? std::strtoul(argv[5], nullptr, 10) : 4;

    char tmpl[] = "/tmp/kalend-bench-XXXXXX";
    std::string dir = mkdtemp(tmpl);
    fs::copy_file(dist + "/klconfig.fle", dir + "/klconfig.fle");
    fs::copy_file(dist + "/klhelp.idx", dir + "/klhelp.idx");
    std::string big = dir + "/big.txt";
    bench::write_text_file(big, megabytes * 1000 * 1000);
    std::printf("file: %zu bytes of text lines\n", static_cast<size_t>(fs::file_size(big)));

    child k = start_in_pty(dir, {kalend, "-R"});
    if (!drain_for_text(k.master, "prompt> ", 10000)) {
        std::fputs("Kalend! -R showed no prompt\n", stderr);
        return 1;
    }
    drain_until(k.master, never, 1000);  // the start-up's last draws and the first alarm check

    double cpu0 = bench::cpu_seconds(k.pid);
    auto t0 = clock_type::now();
    size_t idle_bytes = 0;
    {
        auto end = t0 + std::chrono::duration<double>(idle_seconds);
        char buf[4096];
        while (clock_type::now() < end) {
            pollfd p{k.master, POLLIN, 0};
            if (poll(&p, 1, 100) > 0) {
                ssize_t n = read(k.master, buf, sizeof buf);
                if (n > 0) idle_bytes += static_cast<size_t>(n);
            }
        }
    }
    double wall = std::chrono::duration<double>(clock_type::now() - t0).count();
    double cpu = bench::cpu_seconds(k.pid) - cpu0;
    std::printf("Kalend! -R idle %.0f s: %.4f s CPU = %.4f %% of a core, %zu bytes to the terminal\n", wall, cpu,
                100.0 * cpu / wall, idle_bytes);
    std::printf("  resident set: %ld KiB\n", bench::rss_kib(k.pid));

    print_key_echo("Kalend! -R", k.master);
    std::string marker = dir + "/done";
    std::string command = "cat " + big + "; touch " + marker + "\r";
    size_t kalend_bytes = 0, tmux_bytes = 0;
    double kalend_s = time_command(
        k.master, marker,
        [&] {
            if (write(k.master, command.data(), command.size()) < 0) std::perror("write");
        },
        kalend_bytes);
    std::printf("  cat: %.2f s (%.1f MB/s), %zu bytes to the terminal\n", kalend_s,
                static_cast<double>(megabytes) / kalend_s, kalend_bytes);
    std::printf("  resident set after: %ld KiB\n", bench::rss_kib(k.pid));
    std::string paste = paste_of(big);
    size_t paste_bytes = std::min<size_t>(paste.size(), paste_megabytes * 1000 * 1000);
    paste = paste.substr(0, paste.rfind('\r', paste_bytes) + 1) + "END\r";
    std::string take_paste = paste_command(dir, marker) + "\r";
    if (write(k.master, take_paste.data(), take_paste.size()) < 0) std::perror("write");
    drain_until(k.master, never, 500);
    double kalend_paste_s = time_paste(k.master, paste, marker);
    std::printf("  paste of %zu bytes into a shell loop: %.2f s (%.2f MB/s), resident set %ld KiB\n", paste.size(),
                kalend_paste_s, static_cast<double>(paste.size()) / 1e6 / kalend_paste_s, bench::rss_kib(k.pid));
    stop(k);

    std::string socket = dir + "/tmux.sock";
    child t = start_in_pty(dir, {"tmux", "-S", socket, "-f", "/dev/null", "new-session", "/bin/sh"});
    drain_until(t.master, never, 1000);
    print_key_echo("tmux", t.master);
    double tmux_s = time_command(
        t.master, marker,
        [&] {
            std::string send = "tmux -S " + socket + " send-keys 'cat " + big + "; touch " + marker + "' Enter";
            if (std::system(send.c_str()) != 0) std::fputs("tmux send-keys failed\n", stderr);
        },
        tmux_bytes);
    std::printf("tmux: cat %.2f s (%.1f MB/s), %zu bytes to the terminal\n", tmux_s,
                static_cast<double>(megabytes) / tmux_s, tmux_bytes);
    std::string send = "tmux -S " + socket + " send-keys " + shell_quote(paste_command(dir, marker)) + " Enter";
    if (std::system(send.c_str()) != 0) std::fputs("tmux send-keys failed\n", stderr);
    drain_until(t.master, never, 500);
    double tmux_paste_s = time_paste(t.master, paste, marker);
    std::printf("tmux: paste %.2f s (%.2f MB/s)\n", tmux_paste_s,
                static_cast<double>(paste.size()) / 1e6 / tmux_paste_s);
    if (std::system(("tmux -S " + socket + " kill-server 2>/dev/null").c_str()) != 0) {
        // the server may have ended already
    }
    stop(t);
    fs::remove_all(dir);
    return 0;
}
