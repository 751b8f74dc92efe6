// What changes outside the program while it sleeps: files of a directory that other programs write
// (inotify, as file managers and editors follow them), and the time of day, which can be set or jump
// over a suspend.  A long rest sleeps on a timer of the real-time clock, so a suspend does not stretch
// it, and the kernel ends that sleep at once when the clock is set.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace host {

// Milliseconds of CLOCK_BOOTTIME: it only runs forwards, and on through a suspend.
int64_t elapsed_ms();

class change_watch {
public:
    change_watch();
    ~change_watch();
    change_watch(const change_watch&) = delete;
    change_watch& operator=(const change_watch&) = delete;

    // Follows these names in dir (a write closed, a file moved over one, made or removed); false when
    // the system cannot (no inotify, too many watches).
    bool watch_files(const std::string& dir, const std::vector<std::string>& names);
    int files_fd() const { return inotify_fd_; }
    int timer_fd() const { return timer_fd_; }

    // The next rest ends `ns` from now by the real-time clock (or sooner when the clock is set).
    void arm(int64_t ns);
    // After a wait: whether a followed file changed (the events are taken), and whether the time of day
    // moved against the elapsed clock since the last look (set, or a suspend).
    bool take_file_events();
    bool take_clock_set(bool timer_ready);

private:
    int inotify_fd_ = -1;
    int timer_fd_ = -1;
    std::vector<std::string> names_;
    int64_t offset_ms_ = 0;  // real time less elapsed time, at the last look
};

}  // namespace host
