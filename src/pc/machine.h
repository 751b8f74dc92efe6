// The machine: memory, video pages, vectors, ports, the keyboard controller and ring, the pump.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pc/bios_data.h"
#include "pc/clock.h"
#include "pc/cpu.h"
#include "pc/dos.h"
#include "pc/keys.h"
#include "pc/platform.h"

namespace pc {

struct machine_config {
    uint8_t video_mode = 3;  // 3 colour, 7 monochrome
    dos_version version;
};

// A program ends (normally or abnormally) by exit_program, which unwinds to whoever runs it.
struct program_exit {
    int status;
};

class machine {
public:
    explicit machine(platform& p, const machine_config& cfg = {});
    machine(const machine&) = delete;
    machine& operator=(const machine&) = delete;
    ~machine();

    platform& host() { return platform_; }

    // Memory.  Unmapped addresses read as FFh (the vector table area as 0) and ignore writes; the video
    // page of each adapter is 4000 bytes at B000h and B800h, and nothing beyond it is memory.
    uint8_t peek8(uint16_t segment, uint16_t offset) const;
    uint16_t peek16(uint16_t segment, uint16_t offset) const;
    uint32_t peek32(uint16_t segment, uint16_t offset) const;
    void poke8(uint16_t segment, uint16_t offset, uint8_t v);
    void poke16(uint16_t segment, uint16_t offset, uint16_t v);
    void poke32(uint16_t segment, uint16_t offset, uint32_t v);
    uint8_t peek8(far_ptr p) const { return peek8(p.segment, p.offset); }
    void poke8(far_ptr p, uint8_t v) { poke8(p.segment, p.offset, v); }

    // The BIOS data area, named.
    uint8_t shift_state() const { return peek8(bda::segment, bda::shift_state); }
    uint8_t video_mode() const { return peek8(bda::segment, bda::video_mode); }
    uint32_t tick_count() const { return peek32(bda::segment, bda::tick_count); }
    uint8_t midnight_flag() const { return peek8(bda::segment, bda::midnight_flag); }
    // Row x 256 + column, the BIOS form (the data area keeps the column in the low byte).
    uint16_t cursor_position() const { return peek16(bda::segment, bda::cursor_position); }
    uint16_t cursor_shape() const { return peek16(bda::segment, bda::cursor_shape); }

    // The displayed page: the adapter the video mode selects.  Cells outside 25x80 read as 0 and are
    // never written.
    uint16_t video_segment() const { return video_mode() == 7 ? mono_segment : colour_segment; }
    uint16_t cell(int row, int col) const;
    void set_cell(int row, int col, uint16_t cell_word);
    bool cursor_visible() const { return !(cursor_shape() & cursor_hidden_bit); }
    // Changes whenever video memory, the mode, the cursor or its shape change: a host skips equal frames.
    uint64_t video_generation() const { return video_generation_; }

    // Vectors and interrupts.
    const interrupt_handler& vector(uint8_t n) const { return vectors_[n]; }
    void set_vector(uint8_t n, interrupt_handler h) { vectors_[n] = std::move(h); }
    // INT n: the interrupt flag is cleared for the handler and restored after, as by IRET.
    // A null vector returns at once.
    void interrupt(uint8_t n, cpu_regs& r);
    void disable_interrupts() { interrupt_flag_ = false; }
    void enable_interrupts() { interrupt_flag_ = true; }
    bool interrupts_enabled() const { return interrupt_flag_; }

    // I/O ports.
    uint8_t in(uint16_t port);
    void out(uint16_t port, uint8_t v);
    uint8_t pic_in_service() const { return pic_isr_; }
    uint8_t cga_mode_control() const { return cga_mode_control_; }
    bool speaker_on() const { return speaker_on_; }
    unsigned speaker_hz() const;

    // The keyboard controller: a key press with its modifiers becomes make and break codes, each a
    // keyboard interrupt with its scan code at port 60h.  Modifier keys stay down until a key with other
    // modifiers comes, or a tick after the last key, as a typist's fingers do.
    void press_key(const key_stroke& k);
    bool keyboard_busy() const { return !scan_queue_.empty() || !given_back_.empty(); }
    // Keys a program took and did not want (typed while the alarm box was up), given back in order to
    // whatever waits for a key next, ahead of keys typed since: one at each wait with an empty ring, as
    // the host hands typed keys on, so that a drain of stale keys does not find them.
    void give_back_keys(std::span<const uint16_t> words);
    bool keys_given_back() const { return !given_back_.empty(); }

    // The BIOS keyboard ring: what the keyboard handler stores and the keyboard services read.
    int keys_waiting() const;
    bool store_key(uint16_t key_word);  // false when the ring is full (15 keys)
    std::optional<uint16_t> peek_key() const;
    std::optional<uint16_t> take_key();
    // The key word of the scan code now at port 60h, as the keyboard translates it.
    uint16_t key_word_latch() const { return key_word_latch_; }

    // The pump.  release_time_slice and wait_for_tick block until something happens; poll delivers only
    // what is due.  Each blocking wait first shows the screen.
    void release_time_slice(std::string_view what = "a key or the next tick");
    void wait_for_tick();
    void wait_for_key();  // used by the BIOS keyboard read
    void poll();
    // Something is due `ticks` ticks after the last one delivered (a handler's next look, the minute a
    // clock line shows): a rest of the pump ends there.  Each says it again after its moment has come.
    void due_in_ticks(int64_t ticks);
    // The longest rest of a waiting program whose screen stands still, in ticks (about five seconds
    // unless a program that says every moment it is due asks for more).
    void set_longest_rest(int64_t ticks) { longest_rest_ = std::max<int64_t>(ticks, 1); }
    // The absolute tick being delivered (days since 1970 x ticks_per_day + tick of the day): what the
    // clock says now, as the handlers see it.
    int64_t now_tick() const { return clock_tick_seen_ - ticks_owed_; }
    // How many pump-delivered interrupts are in progress: 0 at a program's own waits (or the resident
    // shell's loop), 1 and more inside a handler that waits.
    int pump_depth() const { return pump_depth_; }

    // Bring the BIOS tick count into line with the time source (at start, or after the clock was set).
    void set_clock_from_source();
    clock_reading clock() { return platform_.now(); }
    int64_t monotonic_ms() { return platform_.monotonic_ms(); }

    // What happens outside the program: other programs change files it follows, the clock is set.
    // Each is counted, and the next tick comes on time so that a handler looking at the count sees it.
    bool watch_files(const std::string& dir, const std::vector<std::string>& names) {
        return platform_.watch_files(dir, names);
    }
    void note_files_changed();
    void note_clock_set();
    uint64_t files_changed() const { return files_changed_; }
    uint64_t clock_sets() const { return clock_sets_; }

    dos_state& dos() { return dos_; }
    const dos_state& dos() const { return dos_; }

    void write_output(output_stream s, std::string_view bytes) { platform_.write_output(s, bytes); }
    [[noreturn]] void exit_program(int status);

private:
    friend class dos_state;
    struct region {
        uint32_t base;
        uint32_t size;
        uint8_t* bytes;
        bool video;
    };
    struct scan_event {
        uint8_t code;
        uint16_t word;  // the key word this make code translates to, 0 for none
    };

    uint8_t* locate(uint16_t segment, uint16_t offset, bool& video) const;
    void wait(wait_kind kind, std::string_view what);
    int rest_allowed(wait_kind kind, bool screen_still) const;
    bool deliver_pending();
    bool hand_back_key();
    void deliver_irq(int irq, uint8_t vector_number);
    void sync_clock();
    void queue_modifier_change(uint8_t from, uint8_t to);
    void update_speaker();
    void idle_interrupt();

    platform& platform_;
    dos_state dos_;

    std::vector<uint8_t> conventional_;  // 00500h .. 9FFFFh (with the data area at 00400h)
    std::array<uint8_t, page_bytes> mono_page_{};
    std::array<uint8_t, page_bytes> colour_page_{};
    std::array<region, 3> regions_{};
    uint64_t video_generation_ = 0;

    std::array<interrupt_handler, 256> vectors_;
    bool interrupt_flag_ = true;
    uint8_t pic_isr_ = 0;
    bool pic_read_isr_ = false;
    int pump_depth_ = 0;

    // Clock: the absolute tick (days since 1970 x ticks_per_day + tick) last given to the timer.
    int64_t clock_tick_seen_ = 0;
    int64_t ticks_owed_ = 0;
    static constexpr int64_t no_tick_due = INT64_MAX;
    int64_t due_tick_ = no_tick_due;
    int64_t longest_rest_ = 91;
    uint64_t files_changed_ = 0, clock_sets_ = 0;  // the earliest absolute tick something said it is due at
    uint64_t generation_at_wait_ = ~uint64_t{0};   // video memory at the last wait: unchanged, a pass rests

    // Keyboard controller.
    std::deque<scan_event> scan_queue_;
    std::deque<uint16_t> given_back_;
    uint8_t modifiers_down_ = 0;  // modifiers held at the end of the queue
    int64_t modifiers_release_at_ = 0;
    uint8_t port60_ = 0;
    uint16_t key_word_latch_ = 0;

    // Speaker: timer channel 2 and the gate.
    uint16_t timer2_divisor_ = 0;
    bool timer2_low_next_ = true;
    bool timer2_programmed_ = false;
    uint8_t port61_ = 0;
    bool speaker_on_ = false;
    unsigned speaker_hz_reported_ = 0;

    uint8_t cga_mode_control_ = 0x29;
    uint8_t cga_status_ = 0;
};

}  // namespace pc
