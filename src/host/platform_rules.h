// The terminal host's decisions, as functions of a small state: what a frame shows, how long a wait may
// sleep, and where a typed key goes at each depth of the pump.  The terminal platform asks them; the
// tests check them against a table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pc/pc.h"

namespace host {

// ---------------------------------------------------------------------------------------------------------
// Speed settings.  Rest and read sizes trade idle CPU and latency against throughput and memory.

// One read of the terminal, and the reads a turn may take (64 KiB), so that a huge paste is taken in
// pieces between the other work and the decoded keys of one read stay few.
inline constexpr size_t terminal_read_bytes = 4096;
inline constexpr int terminal_reads_per_turn = 16;
// One read of the hosted shell's output, and what a turn takes at most: the rest comes next turn.
inline constexpr size_t shell_read_bytes = 65536;
inline constexpr size_t shell_output_per_turn = 256u << 10;
// Typed keys the host holds before it stops reading the terminal (the terminal and the kernel hold the
// rest, as they do for any program), and input the shell's pseudo-terminal has not yet taken.
inline constexpr size_t typed_keys_bound = 16384;
inline constexpr size_t shell_input_bound = 64u << 10;
// Output of the shell taken since its picture was last drawn, past which the output counts as streaming:
// an echo, a prompt or a line now and then is drawn at once, a stream only once a tick.
inline constexpr size_t shell_streaming_bytes = 16u << 10;
// Input for the shell is written to its pseudo-terminal once this much has gathered, or sooner when no
// typed key is left to go through the machine.
inline constexpr size_t shell_input_flush = 4096;

// ---------------------------------------------------------------------------------------------------------
// Decisions

// What the host knows when it decides.
struct pump_state {
    int depth = 0;            // pump depth: 0 at a program's own waits or the resident shell's loop
    bool shell = false;       // a hosted shell runs (resident mode)
    bool shell_gone = false;  // its pseudo-terminal hung up: it is ending
    pc::wait_kind kind = pc::wait_kind::idle;
    bool keys_queued = false;    // typed keys wait in the host's queue
    bool keyboard_busy = false;  // the BIOS ring holds keys, or the keyboard controller is still sending
    bool speaker_on = false;
    int rest = 1;               // ticks the machine lets this wait sleep: more while the program rests
    bool shell_dirty = false;   // the emulator changed since the shell was last drawn
    bool mirror_stale = false;  // and since video memory last had its picture
    bool tick_moved = false;    // the tick count moved since the shell was last drawn
    bool streaming = false;     // the shell's output keeps coming: more waits, or much came since the draw
    int shown_depth = -1;       // the depth of the last frame (-1: none yet)
};

// The shell's picture is shown at depth 0; anything inside an interrupt shows the PC's page.
bool shows_shell(const pump_state& s);
// Whether a frame draws now: the PC's page always (only changed cells go out); the shell's picture when
// it comes back, as soon as its output has been taken, and only once a tick while the output streams.
bool draw_now(const pump_state& s);

// Whether the real terminal sends pastes bracketed: as the shell's program asked, while its picture is
// shown; never while a program of the PC is up (it would take the brackets for keys).
bool bracketed_paste_on(const pump_state& s, bool program_asked);

// Where a key the terminal sent goes.
enum class key_route {
    queue,  // into the host's queue, handed on one at a time
    drop,   // typed while the screen cannot be shown
};
key_route route_key(const pump_state& s, bool screen_too_small);

// Whether a waiting program is handed the next queued key now: only when it waits (never at a poll, so
// that a drain of stale keys finds none), the BIOS ring is empty and the keyboard controller idle.  The
// hosted shell's loop takes its keys itself, one at a time, at depth 0.
bool hand_key_now(const pump_state& s);

// Ticks a wait may sleep before it looks again (0: it must not sleep at all): as long as the machine
// lets it, unless a key, a tone or the shell's picture is still on its way.  A key, the shell's output,
// a signal or a resize wakes it at once whatever it was given.
int rest_ticks(const pump_state& s);

// Whether the terminal is read, given what waits already: past a bound the host stops reading it.
bool read_terminal(size_t keys_queued, size_t shell_input_waiting);

// A message in lines of at most `width` characters, broken between words (a word longer than a line
// is cut), and no more than `rows` of them: what a terminal too small for the PC's screen shows.
std::vector<std::string> wrapped_lines(std::string_view text, int width, int rows);

}  // namespace host
