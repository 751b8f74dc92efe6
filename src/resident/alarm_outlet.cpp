#include "resident/alarm_outlet.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "pc/cp437.h"
#include "store/record_rules.h"

extern char** environ;

namespace resident {
namespace {

// The text as the planner shows it, glyph for glyph as klics lists it: a byte below 0x20 is the
// glyph of its cell (0x1B an arrow, 0x07 a bullet), never a control that could reach a terminal.
std::string field_text(const char* field, size_t size) {
    return pc::cp437_glyphs_to_utf8(std::string(field, strnlen(field, size)));
}

// A child of its own process group with the signals a fresh program expects, and /dev/null for its
// standard files: the resident copy blocks some signals and its terminal belongs to the shell.
pid_t spawn_quietly(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&files);
    posix_spawnattr_init(&attr);
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        posix_spawn_file_actions_addopen(&files, fd, "/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    posix_spawn_file_actions_addclosefrom_np(&files, 3);
#endif
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGCHLD}) sigaddset(&defaults, s);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], &files, &attr, args.data(), environ) != 0) pid = -1;
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&files);
    return pid;
}

}  // namespace

alarm_notice notice_of(const store::appt_record& r) {
    int minute = store::start_minute_of_hour(r);
    char time[16];
    std::snprintf(time, sizeof time, "%d:%02d", r.hour % 100, minute % 100);
    return {time, field_text(r.message.data(), r.message.size()), field_text(r.place.data(), r.place.size())};
}

std::vector<std::string> command_words(const char* setting) {
    std::vector<std::string> words;
    std::string word;
    for (const char* c = setting; c && *c; ++c) {
        if (*c == ' ' || *c == '\t') {
            if (!word.empty()) words.push_back(std::move(word));
            word.clear();
        } else {
            word += *c;
        }
    }
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

std::vector<std::string> alarm_command_argv(const std::vector<std::string>& words, const alarm_notice& n) {
    std::vector<std::string> argv = words;
    argv.insert(argv.end(), {n.time, n.message, n.place});
    return argv;
}

alarm_outlet::alarm_outlet(std::vector<std::string> command, terminal_routine tell_terminal)
    : command_(std::move(command)),
      tell_terminal_(std::move(tell_terminal)) {}

alarm_outlet::~alarm_outlet() { reap(); }

pid_t alarm_outlet::tell(const store::appt_record& r) {
    reap();
    alarm_notice n = notice_of(r);
    pid_t pid = -1;
    if (!command_.empty()) {
        pid = spawn_quietly(alarm_command_argv(command_, n));
        if (pid > 0) children_.push_back(pid);
    }
    if (tell_terminal_) {
        std::string body = n.time + " " + n.message;
        if (!n.place.empty()) body += ", " + n.place;
        tell_terminal_("Kalend!", body);
    }
    return pid;
}

void alarm_outlet::reap() {
    // Only our own children: the host waits for its shell by its process id.
    std::erase_if(children_, [](pid_t pid) { return waitpid(pid, nullptr, WNOHANG) != 0; });
}

}  // namespace resident
