/*
 * Drives a terminal by running tmux commands through the shell and reading back what they print.
 * Each session has its own server socket and temporary directory, made by the constructor and
 * removed by the destructor. The methods build an argument string, tmux() adds the socket, and
 * run() collects the output. tmux's error messages are dropped, so a failed command shows up as
 * empty output, and a wait for text then runs to its timeout. Process lookups read /proc and so
 * need Linux.
 */
#include "tmux_session.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace e2e {
namespace {

// Reads to the end of the output before closing the pipe. It throws only when the pipe cannot be
// opened; the command's exit status is ignored.
std::string run(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) throw std::runtime_error("cannot run " + command);
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

// Blank lines are kept, so an index is a screen row; the last newline adds no extra row, and empty
// input gives no rows.
std::vector<std::string> lines_of(const std::string& s) {
    std::vector<std::string> rows;
    std::istringstream in(s);
    std::string line;
    while (std::getline(in, line)) rows.push_back(line);
    return rows;
}

}  // namespace

// Inside single quotes only the quote itself is special. It closes the string, adds an escaped
// quote and opens it again: it's becomes 'it'\''s'.
std::string shell_quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

tmux_session::tmux_session(const std::string& command, int width, int height,
                           const std::vector<std::string>& environment) {
    static std::atomic<int> counter{0};
    // The process id keeps test programs running side by side apart, and the counter keeps the
    // sessions within one apart.
    socket_ = "kalend-e2e-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
    char tmpl[] = "/tmp/kalend-e2e-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so the template must be a writable array.
    dir_ = mkdtemp(tmpl);
    std::ofstream conf(dir_ + "/tmux.conf");
    // remain-on-exit keeps the last screen readable after the command ends. Without the status
    // line the program gets the full height asked for.
    conf << "set -g default-terminal tmux-256color\n"
            "set -g escape-time 10\n"
            "set -g remain-on-exit on\n"
            "set -g status off\n"
            "set -g history-limit 100\n";
    // Closed here so that the settings are on disk before tmux reads them.
    conf.close();
    std::string env;
    for (const std::string& e : environment) env += "-e " + shell_quote(e) + " ";
    // Quoted twice: the directory for the shell inside the pane, then the whole line for the shell
    // that starts tmux.
    tmux("-f " + shell_quote(dir_ + "/tmux.conf") + " new-session -d -s main -x " + std::to_string(width) + " -y " +
         std::to_string(height) + " " + env + shell_quote("cd " + shell_quote(dir_) + " && " + command));
}

tmux_session::~tmux_session() {
    // The server goes first, as its programs work in the directory. After close_terminal() this
    // finds no server and does no harm.
    tmux("kill-server");
    run("rm -rf " + shell_quote(dir_));
}

std::string tmux_session::tmux(const std::string& args) const {
    // The arguments go to the shell as they are, so callers must quote whatever needs it.
    return run("tmux -L " + socket_ + " " + args + " 2>/dev/null");
}

void tmux_session::send_keys(const std::vector<std::string>& keys) {
    std::string args;
    for (const std::string& k : keys) args += " " + shell_quote(k);
    tmux("send-keys -t main" + args);
}

// -l turns off the lookup of key names: "Enter" is typed as five letters.
void tmux_session::send_text(const std::string& text) { tmux("send-keys -t main -l " + shell_quote(text)); }

void tmux_session::paste(const std::string& text) {
    std::string file = dir_ + "/paste.txt";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // tmux loads it.
    std::ofstream(file, std::ios::binary) << text;
    tmux("load-buffer -b paste " + shell_quote(file));
    tmux("paste-buffer -d -p -b paste -t main");
}

void tmux_session::resize(int width, int height) {
    tmux("resize-window -t main -x " + std::to_string(width) + " -y " + std::to_string(height));
}

void tmux_session::close_terminal() { tmux("kill-server"); }

std::vector<std::string> tmux_session::screen(bool with_escapes) const {
    // -N keeps trailing blanks, so that rows have their drawn width; text() strips them.
    return lines_of(tmux(std::string("capture-pane -p -N -t main") + (with_escapes ? " -e" : "")));
}

std::string tmux_session::text() const {
    std::string all;
    for (std::string row : screen()) {
        while (!row.empty() && row.back() == ' ') row.pop_back();
        all += row + "\n";
    }
    return all;
}

bool tmux_session::wait_for(const std::function<bool(const std::vector<std::string>&)>& test,
                            std::chrono::milliseconds timeout) const {
    auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Tested before the clock is read, so the screen is looked at least once however short the
        // timeout.
        if (test(screen())) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool tmux_session::wait_for_text(const std::string& needle, std::chrono::milliseconds timeout) const {
    // The needle must lie within one row; text that wraps is not found.
    return wait_for(
        [&](const std::vector<std::string>& rows) {
            for (const std::string& r : rows)
                if (r.find(needle) != std::string::npos) return true;
            return false;
        },
        timeout);
}

std::string tmux_session::pane_format(const std::string& format) const {
    std::string out = tmux("display-message -p -t main " + shell_quote(format));
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

int tmux_session::pane_pid() const { return std::atoi(tmux("display-message -p -t main '#{pane_pid}'").c_str()); }

int tmux_session::child_pid() const {
    int pid = pane_pid();
    std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    int child = 0;
    // The file lists the children separated by spaces, and the first is taken. With no child or no
    // such file the result stays 0.
    children >> child;
    return child;
}

bool process_gone(int pid) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        // Signal 0 delivers nothing; it only asks whether the process can be signalled.
        if (!std::filesystem::exists("/proc/" + std::to_string(pid)) || kill(pid, 0) != 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

}  // namespace e2e
