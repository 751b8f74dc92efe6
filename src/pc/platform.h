// The platform: what binds a machine to the world (the terminal host, or the headless test machine).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pc/clock.h"

namespace pc {

enum class wait_kind {
    key,    // BIOS keyboard read with an empty buffer
    idle,   // the program released its time slice: it waits for a key or the next tick
    ticks,  // the program waits for the clock to move on
};

struct wait_info {
    wait_kind kind;
    std::string_view what;  // what the program was waiting for, in words
    // Ticks the wait may sleep before a tick must be delivered on time: 1 while the program works,
    // more while it rests (the owed ticks then come in order when it wakes).
    int rest_ticks = 1;
};

enum class output_stream { standard_output, standard_error };

class machine;

class platform {
public:
    virtual ~platform() = default;
    // The time source.
    virtual clock_reading now() = 0;
    // Milliseconds of a clock that only runs forwards, whatever is done to the time of day (and that
    // stands still while the machine sleeps).
    virtual int64_t monotonic_ms() = 0;
    // Follow changes that other programs make to these files of a directory: each one is told to the
    // machine (note_files_changed) within a moment.  False when the platform cannot follow them.
    virtual bool watch_files(const std::string& /*dir*/, const std::vector<std::string>& /*names*/) { return false; }
    // Show video memory: called when a program waits, before the wait.
    virtual void present(const machine&) {}
    // Block until something happens: input (given to the machine with press_key) or a later tick.
    virtual void wait(machine&, const wait_info&) = 0;
    // Take input that is already there, without blocking.
    virtual void poll_input(machine&) {}
    // The speaker: on or off, with the frequency of timer channel 2 in Hz.  new_tone marks the first
    // switch-on after channel 2 was programmed: a tone pattern's later cycles are the same tone.
    virtual void speaker(bool /*on*/, unsigned /*hz*/, bool /*new_tone*/) {}
    // DOS direct console output; the programs send only BEL (7).
    virtual void console_output(uint8_t /*ch*/) {}
    // Bytes (code page 437) a program writes to its standard output or error.
    virtual void write_output(output_stream, std::string_view /*bytes*/) {}
};

}  // namespace pc
