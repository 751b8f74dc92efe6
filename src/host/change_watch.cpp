#include "host/change_watch.h"

#include <sys/inotify.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace host {
namespace {

int64_t clock_ms(clockid_t id) {
    timespec ts{};
    clock_gettime(id, &ts);
    return ts.tv_sec * 1000LL + ts.tv_nsec / 1'000'000;
}

// A time of day moved by more than this against the elapsed clock was set (or the machine slept).
constexpr int64_t clock_set_ms = 1000;

}  // namespace

int64_t elapsed_ms() { return clock_ms(CLOCK_BOOTTIME); }

change_watch::change_watch()
    : timer_fd_(timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC)),
      offset_ms_(clock_ms(CLOCK_REALTIME) - elapsed_ms()) {}

change_watch::~change_watch() {
    if (inotify_fd_ >= 0) ::close(inotify_fd_);
    if (timer_fd_ >= 0) ::close(timer_fd_);
}

bool change_watch::watch_files(const std::string& dir, const std::vector<std::string>& names) {
    if (inotify_fd_ < 0) inotify_fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify_fd_ < 0) return false;
    // The directory, not the files: a file replaced by a rename (as the settings are saved) keeps
    // being followed, and one that does not exist yet is seen when it comes.
    uint32_t events = IN_CLOSE_WRITE | IN_MODIFY | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE;
    if (inotify_add_watch(inotify_fd_, dir.c_str(), events | IN_ONLYDIR) < 0) return false;
    names_.insert(names_.end(), names.begin(), names.end());
    return true;
}

void change_watch::arm(int64_t ns) {
    if (timer_fd_ < 0) return;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    int64_t at = now.tv_sec * 1'000'000'000LL + now.tv_nsec + std::max<int64_t>(ns, 1);
    itimerspec when{};
    when.it_value = {static_cast<time_t>(at / 1'000'000'000), static_cast<long>(at % 1'000'000'000)};
    timerfd_settime(timer_fd_, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &when, nullptr);
}

bool change_watch::take_file_events() {
    if (inotify_fd_ < 0) return false;
    bool changed = false;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        ssize_t n = ::read(inotify_fd_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
            // A full queue lost events: something may have changed.
            if (e->mask & IN_Q_OVERFLOW) changed = true;
            if (e->len > 0) {
                std::string name(e->name, strnlen(e->name, e->len));
                if (std::find(names_.begin(), names_.end(), name) != names_.end()) changed = true;
            }
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        }
    }
    return changed;
}

bool change_watch::take_clock_set(bool timer_ready) {
    if (timer_ready && timer_fd_ >= 0) {
        uint64_t expirations;
        while (::read(timer_fd_, &expirations, sizeof expirations) < 0 && errno == EINTR) {}
    }
    int64_t offset = clock_ms(CLOCK_REALTIME) - elapsed_ms();
    bool set = offset - offset_ms_ > clock_set_ms || offset_ms_ - offset > clock_set_ms;
    offset_ms_ = offset;
    return set;
}

}  // namespace host
