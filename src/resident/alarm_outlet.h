// What an alarm tells the world outside the PC when its box comes up: a command the user named
// (KALEND_ALARM_COMMAND), started with the alarm's time, message and place as separate arguments and
// never through a shell, and a routine of the host that tells the terminal (KALEND_NOTIFY).
//
//     resident::alarm_outlet outlet(resident::command_words("kalend-notify --urgent"), tell_terminal);
//     k.alarm_shown = [&outlet](const store::appt_record& r) { outlet.tell(r); };
//
// Nothing here waits: the command's output goes nowhere, it is reaped when it has ended, and a command
// that cannot be started changes nothing else.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "store/database.h"

namespace resident {

// An alarm as text for the outside, in UTF-8: its time ("9:30", 24-hour), its message and its place.
struct alarm_notice {
    std::string time, message, place;
};
alarm_notice notice_of(const store::appt_record& r);

// The command's words: the setting split at blanks, nothing else interpreted (no quotes, no variables).
std::vector<std::string> command_words(const char* setting);
// The command's argument vector for one alarm: its words, then the time, the message and the place.
std::vector<std::string> alarm_command_argv(const std::vector<std::string>& words, const alarm_notice& n);

class alarm_outlet {
public:
    using terminal_routine = std::function<void(std::string_view title, std::string_view body)>;
    explicit alarm_outlet(std::vector<std::string> command = {}, terminal_routine tell_terminal = {});
    ~alarm_outlet();
    alarm_outlet(const alarm_outlet&) = delete;
    alarm_outlet& operator=(const alarm_outlet&) = delete;

    // Starts the command (when one is named) and tells the terminal (when asked to); gives the
    // command's process id, or -1 when none was started.
    pid_t tell(const store::appt_record& r);
    // Takes every command that has ended, without waiting for one that runs.
    void reap();
    size_t running() const { return children_.size(); }

private:
    std::vector<std::string> command_;
    terminal_routine tell_terminal_;
    std::vector<pid_t> children_;
};

}  // namespace resident
