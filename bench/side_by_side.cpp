// Kalend! beside its peers in one run, interleaved, each in a pseudo-terminal of 80x25 that this program
// reads as the terminal: `Kalend! -R` hosting /bin/sh beside the same shell in an attached tmux, and the
// planner run once beside calcurse, both with the same week of appointments.  Each figure is printed as
// Kalend!'s median [10th-90th percentile], the peer's, and the median of the rounds' ratios with their
// 10th-90th percentile.  bench/side_by_side.sh installs the peers and runs it.
//
//   bench_side_by_side [--klics] KALEND DIST_DIR [idle seconds] [cat MiB] [rounds]     (30, 100, 11)
//                         --klics: only klics next, list and export beside calcurse, at 0, 365 and 3,650 records
//   bench_side_by_side --printer FIFO     (inside a shell: for each letter read, a line of it on standard output)
//   bench_side_by_side --week FILE        (the week of appointments both planners get, as iCalendar)
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "process_stats.h"
#include "pty_child.h"
#include "text_file.h"

namespace {

using clock_type = std::chrono::steady_clock;
namespace fs = std::filesystem;

double ms_since(clock_type::time_point t) {
    return std::chrono::duration<double, std::milli>(clock_type::now() - t).count();
}

// A program in a pseudo-terminal, and when it was started.
struct child : bench::pty_child {
    clock_type::time_point started;
};

child start_in_pty(const std::string& dir, const std::vector<std::string>& argv) {
    child c;
    c.started = clock_type::now();
    static_cast<bench::pty_child&>(c) = bench::start_in_pty(dir, argv);
    return c;
}

void stop(child& c) {
    kill(c.pid, SIGTERM);
    char buf[65536];
    for (int i = 0; i < 40; ++i) {
        pollfd p{c.master, POLLIN, 0};
        if (poll(&p, 1, 5) > 0 && read(c.master, buf, sizeof buf) <= 0) break;
        if (waitpid(c.pid, nullptr, WNOHANG) == c.pid) {
            c.pid = -1;
            break;
        }
    }
    if (c.pid > 0) {
        kill(c.pid, SIGKILL);
        waitpid(c.pid, nullptr, 0);
    }
    close(c.master);
}

// What the terminal got: bytes read until `quiet_ms` passed with none, and when the last one came.
struct burst {
    size_t bytes = 0;
    clock_type::time_point last;
    std::string text;
};

burst read_until_quiet(int fd, int quiet_ms, int limit_ms = 10000) {
    burst b;
    b.last = clock_type::now();
    auto end = b.last + std::chrono::milliseconds(limit_ms);
    char buf[65536];
    while (clock_type::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, quiet_ms) <= 0) break;
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        b.bytes += static_cast<size_t>(n);
        b.last = clock_type::now();
        if (b.text.size() < 65536) b.text.append(buf, static_cast<size_t>(n));
    }
    return b;
}

// Reads until `text` came (true) or the time ran out.
bool read_for_text(int fd, const std::string& text, int limit_ms) {
    std::string seen;
    auto end = clock_type::now() + std::chrono::milliseconds(limit_ms);
    char buf[65536];
    while (clock_type::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0) continue;
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) return false;
        seen.append(buf, static_cast<size_t>(n));
        if (seen.find(text) != std::string::npos) return true;
        if (seen.size() > (1u << 20)) seen.erase(0, seen.size() - text.size());
    }
    return false;
}

// The text a terminal shows of what it was sent: escape sequences (CSI, OSC, two- and three-byte ones)
// left out, kept across reads.
struct plain_text {
    enum { text, escape, csi, osc, charset } state = text;
    std::string seen;
    void feed(const char* bytes, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            auto b = static_cast<unsigned char>(bytes[i]);
            switch (state) {
            case text:
                if (b == 0x1B) state = escape;
                else if (b >= 0x20) seen += static_cast<char>(b);
                break;
            case escape: state = b == '[' ? csi : b == ']' ? osc : (b == '(' || b == ')') ? charset : text; break;
            case csi:
                if (b >= 0x40 && b <= 0x7E) state = text;
                break;
            case osc:
                if (b == 0x07 || b == 0x1B) state = b == 0x1B ? escape : text;
                break;
            case charset: state = text; break;
            }
        }
    }
};

// Drops what the terminal has been sent so far, so that a reply is not taken for a late part of the last one.
void discard_pending(int fd) {
    char buf[65536];
    pollfd p{fd, POLLIN, 0};
    while (poll(&p, 1, 0) > 0 && (p.revents & POLLIN) && read(fd, buf, sizeof buf) > 0) {}
}

// Milliseconds from t0 (taken before the key or the print that asks for it: the write may run the whole
// chain before it returns) until the terminal shows `wanted` (-1: not within a second); the bytes sent
// until `until` are counted into `bytes`.
double shown_ms(int fd, clock_type::time_point t0, const std::string& wanted, clock_type::time_point until,
                size_t& bytes) {
    double ms = -1;
    char buf[65536];
    plain_text shown;
    bytes = 0;
    for (;;) {
        auto now = clock_type::now();
        auto limit = ms < 0 ? std::max(until, t0 + std::chrono::seconds(1)) : until;
        if (now >= limit) break;
        int wait = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(limit - now).count()) + 1;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, wait) <= 0) continue;
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        bytes += static_cast<size_t>(n);
        shown.feed(buf, static_cast<size_t>(n));
        if (ms < 0 && shown.seen.find(wanted) != std::string::npos) ms = ms_since(t0);
    }
    return ms;
}

void type(const child& c, const std::string& s) {
    if (write(c.master, s.data(), s.size()) < 0) std::perror("write");
}

// ---------------------------------------------------------------------------------------------------------
// Figures

double percentile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(q * static_cast<double>(v.size() - 1) + 0.5)];
}

// Samples of one figure for Kalend! and its peer, round by round.
struct figure {
    figure(std::string n, std::string p, std::string u) : name(std::move(n)), peer(std::move(p)), unit(std::move(u)) {}
    std::string name, peer, unit;
    std::vector<std::vector<double>> ours, theirs;  // per round
    void round() {
        ours.emplace_back();
        theirs.emplace_back();
    }
    void add(bool kalend, double v) { (kalend ? ours : theirs).back().push_back(v); }
};

std::vector<double> all(const std::vector<std::vector<double>>& rounds) {
    std::vector<double> v;
    for (const auto& r : rounds) v.insert(v.end(), r.begin(), r.end());
    return v;
}

std::string summary(const std::vector<double>& v) {
    char line[96];
    std::snprintf(line, sizeof line, "%.4g [%.4g-%.4g]", percentile(v, 0.5), percentile(v, 0.1), percentile(v, 0.9));
    return line;
}

// The ratio is the median of the rounds' own ratios (each round's medians, taken side by side), with
// their 10th-90th percentile and how many rounds there were: a figure that rests on few says so.
void print(const figure& f) {
    std::vector<double> ratios;
    for (size_t r = 0; r < f.ours.size() && r < f.theirs.size(); ++r) {
        double theirs = percentile(f.theirs[r], 0.5);
        if (!f.ours[r].empty() && !f.theirs[r].empty() && theirs > 0)
            ratios.push_back(percentile(f.ours[r], 0.5) / theirs);
    }
    std::vector<double> ours = all(f.ours), theirs = all(f.theirs);
    std::printf("%-46s %-24s %-8s %-24s %.3g [%.3g-%.3g] of %zu\n", (f.name + " (" + f.unit + ")").c_str(),
                summary(ours).c_str(), f.peer.c_str(), summary(theirs).c_str(), percentile(ratios, 0.5),
                percentile(ratios, 0.1), percentile(ratios, 0.9), ratios.size());
    std::fflush(stdout);
}

// Context switches of a process's threads: each one a wake-up or a preemption.
long switches(pid_t pid) {
    long total = 0;
    std::error_code ec;
    for (const auto& t : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream in(t.path() / "status");
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                total += std::atol(line.c_str() + line.find(':') + 1);
    }
    return total;
}

// ---------------------------------------------------------------------------------------------------------
// Set-up

// A week of appointments from today, three to six a day at times and with texts that differ from day to
// day, as an iCalendar file both planners import.
void write_week(const std::string& path) {
    std::ofstream out(path);
    out << "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//bench//side by side//EN\r\n";
    // clang-format off
    const char* what[] = {"Team meeting",   "Call with the bank", "Lunch with Anna", "Review of the plans",
                          "Dentist",        "Train to Leeds",     "Budget 2027",     "Interview: new hire",
                          "Gym",            "School play",        "Car service",     "Dinner at Marco's"};
    // clang-format on
    const char* where[] = {"Room 4", "Phone", "Cafe Nord", "Main office", "Dr. Lee", "Station", "", "Room 2"};
    std::mt19937 random(7);
    time_t now = std::time(nullptr);
    for (int d = 0; d < 7; ++d) {
        time_t t = now + d * 86400;
        tm day{};
        localtime_r(&t, &day);
        int count = 3 + static_cast<int>(random() % 4), quarter = 32 + static_cast<int>(random() % 4);  // from 8:00
        for (int i = 0; i < count; ++i) {
            int length = 1 + static_cast<int>(random() % 6);
            char start[64], end[64];
            std::snprintf(start, sizeof start, "%04d%02d%02dT%02d%02d00", day.tm_year + 1900, day.tm_mon + 1,
                          day.tm_mday, quarter / 4, quarter % 4 * 15);
            std::snprintf(end, sizeof end, "%04d%02d%02dT%02d%02d00", day.tm_year + 1900, day.tm_mon + 1, day.tm_mday,
                          (quarter + length) / 4, (quarter + length) % 4 * 15);
            out << "BEGIN:VEVENT\r\nUID:" << d << "-" << i << "@bench\r\nDTSTAMP:20260101T000000Z\r\nDTSTART:" << start
                << "\r\nDTEND:" << end << "\r\nSUMMARY:" << what[random() % 12]
                << "\r\nLOCATION:" << where[random() % 8] << "\r\nEND:VEVENT\r\n";
            quarter += length + static_cast<int>(random() % 5);
        }
    }
    out << "END:VCALENDAR\r\n";
}

int run(const std::string& command) {
    int status = std::system(command.c_str());
    if (status != 0) std::fprintf(stderr, "failed (%d): %s\n", status, command.c_str());
    return status;
}

struct setting {
    std::string self, kalend, dist, dir;
    double idle_seconds = 30;
    size_t cat_mib = 100;
    int rounds = 11;  // no ratio rests on two rounds
};

child start_kalend_shell(const setting& s) { return start_in_pty(s.dir, {s.kalend, "-R"}); }
child start_tmux(const setting& s) {
    return start_in_pty(s.dir, {"tmux", "-S", s.dir + "/tmux.sock", "-f", "/dev/null", "new-session", "/bin/sh"});
}

// ---------------------------------------------------------------------------------------------------------
// The runs

void start_to_prompt(const setting& s, figure& f) {
    for (int r = 0; r < s.rounds; ++r) {
        f.round();
        for (bool kalend : {r % 2 == 0, r % 2 != 0}) {
            child c = kalend ? start_kalend_shell(s) : start_tmux(s);
            if (read_for_text(c.master, "prompt> ", 10000)) f.add(kalend, ms_since(c.started));
            read_until_quiet(c.master, 100);
            if (!kalend) run("tmux -S " + s.dir + "/tmux.sock kill-server 2>/dev/null");
            stop(c);
        }
    }
}

// Letters typed at the prompt at a pace, half of the rounds Kalend! first; the line is killed after each.
void key_echo(const setting& s, child& k, child& t, int low_ms, int high_ms, figure& f, figure* bytes) {
    std::mt19937 random(static_cast<unsigned>(low_ms));
    for (int r = 0; r < s.rounds; ++r) {
        f.round();
        if (bytes) bytes->round();
        for (bool kalend : {r % 2 == 0, r % 2 != 0}) {
            child& c = kalend ? k : t;
            for (int i = 0; i < 30; ++i) {
                auto next = clock_type::now() +
                            std::chrono::milliseconds(
                                low_ms + static_cast<int>(random() % static_cast<unsigned>(high_ms - low_ms + 1)));
                std::string key(1, "wxyz"[i % 4]);  // letters no escape sequence of these terminals ends with
                discard_pending(c.master);
                auto t0 = clock_type::now();
                type(c, key);
                size_t n = 0;
                double ms = shown_ms(c.master, t0, key, next, n);
                if (ms >= 0) f.add(kalend, ms);
                if (bytes) bytes->add(kalend, static_cast<double>(n));
                std::this_thread::sleep_until(next);
            }
            type(c, "\x15");  // Ctrl+U: the line is gone
            read_until_quiet(c.master, 150);
        }
    }
}

void print_to_screen(const setting& s, child& k, child& t, figure& f) {
    for (int r = 0; r < s.rounds; ++r) {
        f.round();
        for (bool kalend : {r % 2 == 0, r % 2 != 0}) {
            child& c = kalend ? k : t;
            std::string fifo = s.dir + "/print.fifo";
            fs::remove(fifo);
            mkfifo(fifo.c_str(), 0600);
            type(c, s.self + " --printer " + fifo + "\r");
            int w = -1;  // the printer opens its end once the shell has started it
            for (auto t0 = clock_type::now(); w < 0 && ms_since(t0) < 5000;
                 std::this_thread::sleep_for(std::chrono::milliseconds(5)))
                w = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            read_until_quiet(c.master, 150);
            for (int i = 0; i < 40; ++i) {
                auto next = clock_type::now() + std::chrono::milliseconds(22);
                char letter = static_cast<char>('a' + i % 26);  // the line the printer prints now
                discard_pending(c.master);
                auto t0 = clock_type::now();
                if (write(w, &letter, 1) != 1) break;
                size_t n = 0;
                double ms = shown_ms(c.master, t0, std::string(8, letter), next, n);
                if (ms >= 0) f.add(kalend, ms);
                std::this_thread::sleep_until(next);
            }
            close(w);
            read_until_quiet(c.master, 200);
        }
    }
}

void cat_big_file(const setting& s, child& k, child& t, figure& f) {
    std::string big = s.dir + "/big.txt", marker = s.dir + "/cat.done";
    bench::write_text_file(big, s.cat_mib << 20);
    int rounds = std::max(2, s.rounds / 2);
    for (int r = 0; r < rounds; ++r) {
        f.round();
        for (bool kalend : {r % 2 == 0, r % 2 != 0}) {
            child& c = kalend ? k : t;
            fs::remove(marker);
            auto t0 = clock_type::now();
            type(c, "cat " + big + "; touch " + marker + "\r");
            char buf[65536];
            while (!fs::exists(marker) && ms_since(t0) < 600000) {
                pollfd p{c.master, POLLIN, 0};
                if (poll(&p, 1, 5) > 0 && read(c.master, buf, sizeof buf) <= 0) break;
            }
            f.add(kalend, ms_since(t0) / 1000);
            read_until_quiet(c.master, 300);
        }
    }
    fs::remove(big);
}

// The planner run once and calcurse with the same week: the first screen, then the next day six times.
void planners(const setting& s, figure& first, figure& next_day, child& planner_left, child& calcurse_left) {
    std::string ours = s.dir + "/planner", theirs = s.dir + "/calcurse", week = s.dir + "/week.ics";
    fs::create_directories(ours);
    fs::create_directories(theirs);
    fs::copy_file(s.dist + "/klconfig.fle", ours + "/klconfig.fle", fs::copy_options::overwrite_existing);
    fs::copy_file(s.dist + "/klhelp.idx", ours + "/klhelp.idx", fs::copy_options::overwrite_existing);
    write_week(week);
    run("cd " + ours + " && " + s.dist + "/klics import " + week + " >/dev/null");
    run("calcurse -D " + theirs + " -i " + week + " >/dev/null");
    for (int r = 0; r < s.rounds; ++r) {
        first.round();
        next_day.round();
        for (bool kalend : {r % 2 == 0, r % 2 != 0}) {
            child c = kalend ? start_in_pty(ours, {s.kalend}) : start_in_pty(theirs, {"calcurse", "-D", theirs});
            burst b = read_until_quiet(c.master, 300);
            first.add(kalend, std::chrono::duration<double, std::milli>(b.last - c.started).count());
            for (int d = 0; d < 6; ++d) {
                type(c, kalend ? "\x1b[6~" : "L");  // PgDn; calcurse's own key for the next day
                next_day.add(kalend, static_cast<double>(read_until_quiet(c.master, 200).bytes));
            }
            if (r == s.rounds - 1) {
                (kalend ? planner_left : calcurse_left) = c;
            } else {
                stop(c);
            }
        }
    }
}

// CPU and wake-ups of each waiting program over the same seconds, in windows for the spread.
void idle(const setting& s, const std::vector<std::pair<child*, std::vector<pid_t>>>& watched, figure& cpu_shell,
          figure& wake_shell, figure& cpu_planner, figure& wake_planner) {
    const int windows = 3;
    for (auto& [c, pids] : watched) read_until_quiet(c->master, 100, 2000);
    for (int w = 0; w < windows; ++w) {
        for (figure* f : {&cpu_shell, &wake_shell, &cpu_planner, &wake_planner}) f->round();
        std::vector<double> cpu0;
        std::vector<long> sw0;
        for (auto& [c, pids] : watched) {
            double cpu = 0;
            long sw = 0;
            for (pid_t p : pids) cpu += bench::cpu_seconds(p), sw += switches(p);
            cpu0.push_back(cpu);
            sw0.push_back(sw);
        }
        auto t0 = clock_type::now();
        auto end = t0 + std::chrono::duration<double>(s.idle_seconds / windows);
        char buf[65536];
        while (clock_type::now() < end) {
            std::vector<pollfd> p;
            for (auto& [c, pids] : watched) p.push_back({c->master, POLLIN, 0});
            if (poll(p.data(), p.size(), 100) > 0)
                for (const pollfd& q : p)
                    if (q.revents & POLLIN) (void)!read(q.fd, buf, sizeof buf);
        }
        double wall = ms_since(t0) / 1000;
        for (size_t i = 0; i < watched.size(); ++i) {
            double cpu = 0;
            long sw = 0;
            for (pid_t p : watched[i].second) cpu += bench::cpu_seconds(p), sw += switches(p);
            bool kalend = i % 2 == 0, shell = i < 2;
            (shell ? cpu_shell : cpu_planner).add(kalend, 100.0 * (cpu - cpu0[i]) / wall);
            (shell ? wake_shell : wake_planner).add(kalend, static_cast<double>(sw - sw0[i]) / wall);
        }
    }
}

int printer(const char* fifo) {
    int fd = open(fifo, O_RDONLY);
    if (fd < 0) return 1;
    char c;
    while (read(fd, &c, 1) == 1) {  // a line of the letter read: each line unlike the 25 before it
        std::string line = std::string(40, c) + "\n";
        if (write(STDOUT_FILENO, line.data(), line.size()) < 0) return 1;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------------------
// The day on the command line: klics beside calcurse on the same records

// Runs a program to its end, its output thrown away; its wall time in ms.
double timed_run(const std::vector<std::string>& argv) {
    auto t = clock_type::now();
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0), dup2(null, 1), dup2(null, 2);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return ms_since(t);
}

// n events from today on, ten a day (one a day for fewer than 3,650), each with an alarm.
std::string calendar_of(int n) {
    std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//bench//EN\r\n";
    time_t now = time(nullptr);
    int per_day = n >= 3650 ? 10 : 1;
    for (int i = 0; i < n; ++i) {
        time_t day = now + static_cast<time_t>(i / per_day) * 86400;
        tm t{};
        localtime_r(&day, &t);
        char b[512];
        std::snprintf(
            b, sizeof b,
            "BEGIN:VEVENT\r\nUID:bench-%d\r\nDTSTAMP:20260101T000000Z\r\nDTSTART:%04d%02d%02dT%02d0000\r\n"
            "DURATION:PT30M\r\nSUMMARY:Appointment %d\r\nLOCATION:Room %d\r\nBEGIN:VALARM\r\nACTION:DISPLAY\r\n"
            "TRIGGER:-PT10M\r\nDESCRIPTION:Appointment\r\nEND:VALARM\r\nEND:VEVENT\r\n",
            i, t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, 8 + i % per_day, i, i % 7);
        text += b;
    }
    return text + "END:VCALENDAR\r\n";
}

void klics_beside_calcurse(const setting& s) {
    std::string klics = s.dist + "/klics";
    // The floor: what starting any program costs here, beside calcurse's smallest run.
    figure floor{"/bin/true (starting a program)", "calcurse -n", "ms"};
    std::string empty = s.dir + "/calcurse-floor";
    fs::create_directories(empty);
    run("calcurse -D " + empty + " -Q >/dev/null 2>&1");
    for (int r = 0; r < s.rounds; ++r) {
        floor.round();
        for (int i = 0; i < 10; ++i) {
            floor.add(true, timed_run({"/bin/true"}));
            floor.add(false, timed_run({"calcurse", "-D", empty, "-n"}));
        }
    }
    print(floor);
    for (int n : {0, 365, 3650}) {
        std::string k = s.dir + "/klics-" + std::to_string(n), c = s.dir + "/calcurse-" + std::to_string(n);
        fs::create_directories(k), fs::create_directories(c);
        fs::copy_file(s.dist + "/klconfig.fle", k + "/klconfig.fle", fs::copy_options::overwrite_existing);
        fs::copy_file(s.dist + "/klhelp.idx", k + "/klhelp.idx", fs::copy_options::overwrite_existing);
        std::string ics = s.dir + "/records-" + std::to_string(n) + ".ics";
        std::ofstream(ics) << calendar_of(n);
        run(klics + " -d " + k + " import " + ics + " >/dev/null");
        if (n > 0) run("calcurse -D " + c + " -q -i " + ics + " >/dev/null 2>&1");
        else run("calcurse -D " + c + " -Q >/dev/null 2>&1");
        std::string at = " (" + std::to_string(n) + " records)";
        figure next{"klics next" + at, "calcurse -n", "ms"}, list{"klics list, one day" + at, "calcurse -Q", "ms"},
            out{"klics export" + at, "calcurse --export", "ms"};
        struct pair {
            figure* f;
            std::vector<std::string> ours, theirs;
        } pairs[] = {
            {&next, {klics, "-d", k, "next"}, {"calcurse", "-D", c, "-n"}},
            {&list, {klics, "-d", k, "list"}, {"calcurse", "-D", c, "-Q"}},
            {&out, {klics, "-d", k, "export"}, {"calcurse", "-D", c, "--export"}},
        };
        for (int r = 0; r < s.rounds; ++r)
            for (pair& p : pairs) {
                p.f->round();
                for (int i = 0; i < 10; ++i) {  // interleaved, each going first in turn
                    bool ours_first = (r + i) % 2 == 0;
                    double a = timed_run(ours_first ? p.ours : p.theirs), b = timed_run(ours_first ? p.theirs : p.ours);
                    p.f->add(true, ours_first ? a : b);
                    p.f->add(false, ours_first ? b : a);
                }
            }
        for (pair& p : pairs) print(*p.f);
    }
}

pid_t tmux_server(const setting& s) {
    std::string command = "tmux -S " + s.dir + "/tmux.sock display-message -p '#{pid}'";
    FILE* p = popen(command.c_str(), "r");
    long pid = 0;
    if (p) {
        if (std::fscanf(p, "%ld", &pid) != 1) pid = 0;
        pclose(p);
    }
    return static_cast<pid_t>(pid);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--printer") == 0) return printer(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "--week") == 0) return write_week(argv[2]), 0;
    bool only_klics = argc > 1 && std::strcmp(argv[1], "--klics") == 0;
    if (only_klics) --argc, ++argv;
    if (argc < 3) {
        std::fputs("usage: bench_side_by_side KALEND DIST_DIR [idle seconds] [cat MiB] [rounds]\n", stderr);
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    setting s;
    s.self = fs::canonical("/proc/self/exe");
    s.kalend = fs::absolute(argv[1]);
    s.dist = fs::absolute(argv[2]);
    if (argc > 3) s.idle_seconds = std::atof(argv[3]);
    if (argc > 4) s.cat_mib = std::strtoul(argv[4], nullptr, 10);
    if (argc > 5) s.rounds = std::max(2, std::atoi(argv[5]));
    char tmpl[] = "/tmp/kalend-side-XXXXXX";
    s.dir = mkdtemp(tmpl);
    fs::copy_file(s.dist + "/klconfig.fle", s.dir + "/klconfig.fle");
    fs::copy_file(s.dist + "/klhelp.idx", s.dir + "/klhelp.idx");

    std::printf("%-46s %-24s %-8s %-24s %s\n", "figure", "Kalend! median [p10-p90]", "peer", "peer median [p10-p90]",
                "ratio median [p10-p90] of rounds");
    klics_beside_calcurse(s);
    if (only_klics) {
        fs::remove_all(s.dir);
        return 0;
    }
    figure prompt{"start to the shell's prompt", "tmux", "ms"};
    start_to_prompt(s, prompt);
    print(prompt);

    child k = start_kalend_shell(s), t = start_tmux(s);
    read_for_text(k.master, "prompt> ", 10000);
    read_for_text(t.master, "prompt> ", 10000);
    read_until_quiet(k.master, 300);
    read_until_quiet(t.master, 300);
    figure slow{"key echo, keys 100-200 ms apart", "tmux", "ms"}, middle{"key echo, keys 35-55 ms apart", "tmux", "ms"},
        fast{"key echo, keys 8-16 ms apart", "tmux", "ms"}, bytes{"bytes sent per echoed key", "tmux", "bytes"};
    key_echo(s, k, t, 100, 200, slow, &bytes);
    print(slow);
    key_echo(s, k, t, 35, 55, middle, nullptr);
    print(middle);
    key_echo(s, k, t, 8, 16, fast, nullptr);
    print(fast);
    print(bytes);
    figure printed{"a line printed every 22 ms: print to screen", "tmux", "ms"};
    print_to_screen(s, k, t, printed);
    print(printed);
    figure cat{"cat of " + std::to_string(s.cat_mib) + " MiB through the shell", "tmux", "s"};
    cat_big_file(s, k, t, cat);
    print(cat);

    figure first{"fork to the planner's first screen", "calcurse", "ms"},
        next_day{"next day, bytes sent", "calcurse", "bytes"};
    child planner, calcurse;
    planners(s, first, next_day, planner, calcurse);
    print(first);
    print(next_day);

    figure cpu_shell{"idle resident shell, CPU", "tmux", "% core"},
        wake_shell{"idle resident shell, wake-ups", "tmux", "1/s"},
        cpu_planner{"idle planner run once, CPU", "calcurse", "% core"},
        wake_planner{"idle planner run once, wake-ups", "calcurse", "1/s"};
    pid_t server = tmux_server(s);
    std::vector<std::pair<child*, std::vector<pid_t>>> watched = {
        {&k, {k.pid}}, {&t, {t.pid, server}}, {&planner, {planner.pid}}, {&calcurse, {calcurse.pid}}};
    idle(s, watched, cpu_shell, wake_shell, cpu_planner, wake_planner);
    print(cpu_shell);
    print(wake_shell);
    print(cpu_planner);
    print(wake_planner);

    run("tmux -S " + s.dir + "/tmux.sock kill-server 2>/dev/null");
    for (child* c : {&k, &t, &planner, &calcurse}) stop(*c);
    fs::remove_all(s.dir);
    return 0;
}
