/*
 * Turns the system clocks into the PC's date and timer ticks, and sleeps until a tick begins. The
 * local time of day goes from nanoseconds to ticks in tick_of and back in start_of_tick; the waits
 * take the difference between the two. Program output is converted and written straight to the
 * process's own descriptors.
 */
#include "host/real_time.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "host/glyphs.h"

namespace host {
namespace {

constexpr int64_t ns_per_second = 1'000'000'000;

struct local_instant {
    pc::clock_reading date;     // tick left at 0
    int64_t ns_since_midnight;  // local
};

local_instant local_now() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm lt{};
    localtime_r(&ts.tv_sec, &lt);
    // A leap second can read 60; held at 59, the count stays inside the day.
    int64_t seconds = (lt.tm_hour * 60LL + lt.tm_min) * 60 + std::min(lt.tm_sec, 59);
    return {{lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday, 0}, seconds * ns_per_second + ts.tv_nsec};
}

// 1193180 / 65536 ticks a second: count the timer's input pulses, split to stay within 64 bits.
int64_t tick_of(int64_t ns) {
    // One second gives 1193180 pulses, and 1193180 / 65536 is tick 18.
    int64_t pulses = ns / ns_per_second * pc::timer_input_hz + ns % ns_per_second * pc::timer_input_hz / ns_per_second;
    return pulses / 65536;
}
// Rounded up, so that tick_of of the result gives this tick again and not the one before.
int64_t start_of_tick(int64_t tick) {
    int64_t pulses = tick * 65536;
    int64_t rest = pulses % pc::timer_input_hz;
    return pulses / pc::timer_input_hz * ns_per_second +
           (rest * ns_per_second + pc::timer_input_hz - 1) / pc::timer_input_hz;
}

}  // namespace

pc::clock_reading local_clock() {
    local_instant now = local_now();
    // The tick stays below ticks_per_day up to midnight.
    now.date.tick = static_cast<uint32_t>(std::min<int64_t>(tick_of(now.ns_since_midnight), pc::ticks_per_day - 1));
    return now.date;
}

int64_t monotonic_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000LL + ts.tv_nsec / 1'000'000;
}

int64_t nanoseconds_to_next_tick(int ticks) {
    int64_t ns = local_now().ns_since_midnight;
    // Zero or a negative count waits for the next tick too.
    int64_t next = start_of_tick(tick_of(ns) + std::max(ticks, 1));
    return std::max<int64_t>(next - ns, 0) + 20'000;  // a little past the edge, so the tick is there
}

bool sleep_until_next_tick(int fd) {
    int64_t ns = nanoseconds_to_next_tick();
    timespec timeout{static_cast<time_t>(ns / ns_per_second), static_cast<long>(ns % ns_per_second)};
    pollfd p{fd, POLLIN, 0};
    // With no fd the poll is a plain sleep. A signal ends it early, which returns false just as a
    // timeout does.
    int n = ppoll(&p, fd >= 0 ? 1 : 0, &timeout, nullptr);
    return n > 0 && (p.revents & (POLLIN | POLLHUP));
}

void real_time_platform::write_output(pc::output_stream s, std::string_view bytes) {
    std::string text = stream_text(bytes);  // in the user's locale
    int fd = s == pc::output_stream::standard_output ? STDOUT_FILENO : STDERR_FILENO;
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // nowhere to write to: the output is lost, the program goes on
        done += static_cast<size_t>(n);
    }
}

}  // namespace host
