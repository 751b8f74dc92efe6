// Real local time for the virtual PC's clock, and waits that sleep until something happens.
#pragma once

#include <cstdint>

#include "pc/pc.h"

namespace host {

// The local date and the BIOS tick of the day, now.
pc::clock_reading local_clock();
// Milliseconds of CLOCK_MONOTONIC.
int64_t monotonic_ms();
// Nanoseconds from now until the local clock reaches its next tick (or the one `ticks` ahead).
int64_t nanoseconds_to_next_tick(int ticks = 1);
// Sleep until the next tick, or until fd (when not -1) is readable.  Returns true when fd is readable.
bool sleep_until_next_tick(int fd);

// A machine on real time with no terminal: its waits sleep to the next tick, its output goes to this
// process's standard output and error (code page 437 converted to UTF-8).
class real_time_platform : public pc::platform {
public:
    pc::clock_reading now() override { return local_clock(); }
    int64_t monotonic_ms() override { return host::monotonic_ms(); }
    void wait(pc::machine&, const pc::wait_info&) override { sleep_until_next_tick(-1); }
    void write_output(pc::output_stream s, std::string_view bytes) override;
};

}  // namespace host
