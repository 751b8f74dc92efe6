#include "host/shell_process.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "host/platform_rules.h"

namespace host {

bool resident_copy_alive(const char* value) {
    if (!value || !*value) return false;
    char* end = nullptr;
    errno = 0;
    long pid = std::strtol(value, &end, 10);
    if (errno || *end || pid <= 0 || pid > INT_MAX) return false;
    if (kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) return false;
    // A process id taken over by another program is stale too; where /proc cannot say, trust it.
    auto program = [](const std::string& link) {
        std::error_code e;
        std::string path = std::filesystem::read_symlink(link, e).filename().string();
        if (path.ends_with(" (deleted)")) path.resize(path.size() - 10);  // rebuilt since it started
        return path;
    };
    std::string theirs = program("/proc/" + std::to_string(pid) + "/exe"), ours = program("/proc/self/exe");
    return theirs.empty() || ours.empty() || theirs == ours;
}

shell_process::shell_process(int columns, int rows, const std::vector<std::string>& command) {
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(columns > 0 ? columns : 80);
    ws.ws_row = static_cast<unsigned short>(rows > 0 ? rows : 25);
    std::vector<std::string> argv = command;
    if (argv.empty()) {
        const char* shell = std::getenv("SHELL");
        argv.push_back(shell && *shell ? shell : "/bin/sh");
    }
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    std::string me = std::to_string(getpid());
    pid_ = forkpty(&master_, nullptr, nullptr, &ws);
    if (pid_ < 0) throw std::runtime_error("cannot start a shell: no pseudo-terminal");
    if (pid_ == 0) {
        setenv(resident_variable, me.c_str(), 1);
        // The shell talks to the emulator, not to the terminal outside: its programs ask that one's entry.
        setenv("TERM", shell_terminal_type, 1);
        signal(SIGINT, SIG_DFL);
        signal(SIGTERM, SIG_DFL);
        signal(SIGHUP, SIG_DFL);
        signal(SIGQUIT, SIG_DFL);
        signal(SIGALRM, SIG_DFL);
        alarm(0);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    fcntl(master_, F_SETFD, FD_CLOEXEC);
}

shell_process::~shell_process() {
    if (master_ >= 0) ::close(master_);
    if (pid_ > 0 && !reaped_) {
        kill(pid_, SIGHUP);
        waitpid(pid_, nullptr, 0);
    }
}

std::string shell_process::read_output(size_t limit) {
    std::string out;
    char buf[shell_read_bytes];
    while (out.size() < limit) {
        ssize_t n = ::read(master_, buf, std::min(sizeof buf, limit - out.size()));
        if (n > 0) {
            out.append(buf, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;  // EAGAIN: nothing more for now; EIO or 0: the shell has gone
    }
    return out;
}

void shell_process::write_input(std::string_view bytes) { input_.append(bytes); }

void shell_process::flush_input() {
    while (input_taken_ < input_.size()) {
        ssize_t n = ::write(master_, input_.data() + input_taken_, input_.size() - input_taken_);
        if (n > 0) {
            input_taken_ += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;  // the shell reads slower than it is given: the rest waits for the next turn
        } else {
            input_taken_ = input_.size();  // the shell has gone: no one will read it
        }
    }
    // What was taken is let go once it is most of the buffer, so the buffer never grows past the backlog.
    if (input_taken_ == input_.size()) {
        input_.clear();
        input_taken_ = 0;
    } else if (input_taken_ >= shell_input_flush && input_taken_ >= input_.size() / 2) {
        input_.erase(0, input_taken_);
        input_taken_ = 0;
    }
}

void shell_process::resize(int columns, int rows) {
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(columns > 0 ? columns : 1);
    ws.ws_row = static_cast<unsigned short>(rows > 0 ? rows : 1);
    ioctl(master_, TIOCSWINSZ, &ws);
}

bool shell_process::ended(int& status) {
    if (!reaped_) {
        int raw = 0;
        if (waitpid(pid_, &raw, WNOHANG) != pid_) return false;
        reaped_ = true;
        status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : 1;
    }
    status = status_;
    return true;
}

}  // namespace host
