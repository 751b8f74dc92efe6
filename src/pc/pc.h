// The virtual PC: what the programs believe they run on.
//
// One machine holds text video memory for both adapters, the BIOS data area as real bytes, 640 KiB of
// conventional memory, the 256-entry interrupt vector table, a few I/O ports (interrupt controller,
// keyboard, speaker, CGA status), the keyboard controller and the DOS state.  It knows nothing of Linux
// terminals: a `platform` binds it to the world (the terminal host, or the headless test machine).
//
// Hardware interrupts (timer 08h, keyboard 09h) are delivered only inside the pump, which runs when a
// program waits: reading a key, asking whether one is ready, waiting for ticks, releasing its time slice.
// A handler may wait too; the pump then runs nested and ticks and keys keep arriving.
#pragma once

#include <array>
#include <deque>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "pc/keys.h"

namespace pc {

// ---------------------------------------------------------------------------------------------------------
// Registers and vectors

inline constexpr uint16_t flag_carry = 0x0001;
inline constexpr uint16_t flag_zero = 0x0040;

// The registers that interrupt handlers exchange.
struct cpu_regs {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, ds = 0, es = 0;
    uint16_t flags = 0;

    static uint8_t hi(uint16_t r) { return static_cast<uint8_t>(r >> 8); }
    static uint8_t lo(uint16_t r) { return static_cast<uint8_t>(r); }
    static void set_hi(uint16_t& r, uint8_t v) { r = static_cast<uint16_t>((r & 0x00FF) | (v << 8)); }
    static void set_lo(uint16_t& r, uint8_t v) { r = static_cast<uint16_t>((r & 0xFF00) | v); }

    uint8_t ah() const { return hi(ax); }
    uint8_t al() const { return lo(ax); }
    uint8_t bh() const { return hi(bx); }
    uint8_t bl() const { return lo(bx); }
    uint8_t ch() const { return hi(cx); }
    uint8_t cl() const { return lo(cx); }
    uint8_t dh() const { return hi(dx); }
    uint8_t dl() const { return lo(dx); }
    void set_ah(uint8_t v) { set_hi(ax, v); }
    void set_al(uint8_t v) { set_lo(ax, v); }
    void set_bh(uint8_t v) { set_hi(bx, v); }
    void set_bl(uint8_t v) { set_lo(bx, v); }
    void set_ch(uint8_t v) { set_hi(cx, v); }
    void set_cl(uint8_t v) { set_lo(cx, v); }
    void set_dh(uint8_t v) { set_hi(dx, v); }
    void set_dl(uint8_t v) { set_lo(dx, v); }

    bool carry() const { return flags & flag_carry; }
    bool zero() const { return flags & flag_zero; }
    void set_carry(bool on) { flags = static_cast<uint16_t>(on ? flags | flag_carry : flags & ~flag_carry); }
    void set_zero(bool on) { flags = static_cast<uint16_t>(on ? flags | flag_zero : flags & ~flag_zero); }
};

// An interrupt handler.  Chaining to "the previous handler" is calling the entry saved before hooking.
using interrupt_handler = std::function<void(cpu_regs&)>;

struct far_ptr {
    uint16_t segment = 0;
    uint16_t offset = 0;
    friend bool operator==(const far_ptr&, const far_ptr&) = default;
};

// ---------------------------------------------------------------------------------------------------------
// Fixed addresses

namespace bda {  // BIOS data area, segment 0040h
inline constexpr uint16_t segment = 0x0040;
inline constexpr uint16_t shift_state = 0x17;     // byte: shift and lock keys
inline constexpr uint16_t keyboard_head = 0x1A;   // word: offset of the next key word to read
inline constexpr uint16_t keyboard_tail = 0x1C;   // word: offset where the next key word goes
inline constexpr uint16_t keyboard_buffer = 0x1E; // 16 words, 1Eh..3Dh
inline constexpr uint16_t keyboard_buffer_end = 0x3E;
inline constexpr uint16_t video_mode = 0x49;      // byte: BIOS video mode
inline constexpr uint16_t video_columns = 0x4A;   // word: 80
inline constexpr uint16_t cursor_position = 0x50; // word, page 0: column in the low byte, row in the high
inline constexpr uint16_t cursor_shape = 0x60;    // word: end line in the low byte, start line in the high
inline constexpr uint16_t tick_count = 0x6C;      // dword: ticks since midnight
inline constexpr uint16_t midnight_flag = 0x70;   // byte: 1 once the tick count has wrapped
}  // namespace bda

inline constexpr uint32_t ticks_per_day = 0x1800B0;  // 18.2 ticks a second
inline constexpr uint16_t mono_segment = 0xB000;
inline constexpr uint16_t colour_segment = 0xB800;
inline constexpr int screen_rows = 25;
inline constexpr int screen_columns = 80;
inline constexpr uint16_t page_bytes = screen_rows * screen_columns * 2;
inline constexpr uint16_t cursor_hidden_bit = 0x2000;

// Shift-state byte bits (BIOS data area 17h).
inline constexpr uint8_t shift_right = 0x01;
inline constexpr uint8_t shift_left = 0x02;
inline constexpr uint8_t shift_ctrl = 0x04;
inline constexpr uint8_t shift_alt = 0x08;
inline constexpr uint8_t shift_scroll_lock = 0x10;
inline constexpr uint8_t shift_num_lock = 0x20;
inline constexpr uint8_t shift_caps_lock = 0x40;
inline constexpr uint8_t shift_insert = 0x80;

// Ports the machine answers.
namespace port {
inline constexpr uint16_t pic_command = 0x20;   // write 0Bh then read: in-service bits; write 20h: end of interrupt
inline constexpr uint16_t keyboard_data = 0x60; // last scan code
inline constexpr uint16_t speaker_gate = 0x61;  // bits 0 and 1: timer gate and speaker data
inline constexpr uint16_t timer_channel2 = 0x42;
inline constexpr uint16_t timer_control = 0x43;
inline constexpr uint16_t cga_mode_control = 0x3D8;
inline constexpr uint16_t cga_status = 0x3DA;   // bit 0 horizontal, bit 3 vertical retrace
}  // namespace port

// Bits and commands of those ports.
namespace pic {
inline constexpr uint8_t irq0_timer = 0x01;     // in-service and request bit of the timer
inline constexpr uint8_t irq1_keyboard = 0x02;  // ... of the keyboard
inline constexpr uint8_t end_of_interrupt = 0x20;
inline constexpr uint8_t read_isr = 0x0B;       // the next read of the command port gives the in-service bits
inline constexpr uint8_t read_irr = 0x0A;       // ... the request bits
}  // namespace pic
namespace speaker {
inline constexpr uint8_t timer_gate = 0x01;
inline constexpr uint8_t data = 0x02;
inline constexpr uint8_t on = timer_gate | data;  // both: the tone of timer channel 2 sounds
}  // namespace speaker
inline constexpr uint8_t timer_select_channel2 = 0xB0;  // control word: channel 2, low byte then high byte
inline constexpr uint8_t cga_retrace_bits = 0x09;         // horizontal and vertical retrace of the status port

inline constexpr uint32_t timer_input_hz = 1193180;

// ---------------------------------------------------------------------------------------------------------
// The clock

// What a time source reports: a civil date and the tick of that day (0 .. ticks_per_day - 1).
struct clock_reading {
    int year = 1900;  // four digits
    int month = 1;
    int day = 1;
    uint32_t tick = 0;
};

struct dos_date {
    int year, month, day;  // four-digit year
    int weekday;           // 0 = Sunday
};
struct dos_time {
    int hour, minute, second, hundredths;
};

// Days from 1 January 1970 of a proleptic Gregorian date, and back.  The machine's own clock arithmetic.
int64_t days_from_civil(int year, int month, int day);
clock_reading civil_from_days(int64_t days, uint32_t tick = 0);
// The first BIOS tick at or after a time of day (18.2065 ticks a second), so the time read back from
// it is that time.
uint32_t ticks_from_time(int hour, int minute, int second, int milliseconds = 0);

// ---------------------------------------------------------------------------------------------------------
// The platform: what binds a machine to the world

enum class wait_kind {
    key,    // BIOS keyboard read with an empty buffer
    idle,   // the program released its time slice: it waits for a key or the next tick
    ticks,  // the program waits for the clock to move on
};

struct wait_info {
    wait_kind kind;
    std::string_view what;  // what the program was waiting for, in words
};

enum class output_stream { standard_output, standard_error };

class machine;

class platform {
public:
    virtual ~platform() = default;
    // The time source.
    virtual clock_reading now() = 0;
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

// ---------------------------------------------------------------------------------------------------------
// DOS

struct dos_version {
    uint8_t major = 3;
    uint8_t minor = 30;
    uint16_t word() const { return static_cast<uint16_t>(major * 256 + minor); }
    friend bool operator==(const dos_version&, const dos_version&) = default;
};

// The 11-word block of DOS services 59h (get) and 5D0Ah (set).
struct extended_error {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, ds = 0, es = 0;
    uint16_t reserved = 0, computer_id = 0, process_id = 0;
    friend bool operator==(const extended_error&, const extended_error&) = default;
};

struct resident_record {
    uint16_t paragraphs;
    uint8_t return_code;
};

// The DOS state and the services the programs use, as typed calls.
class dos_state {
public:
    explicit dos_state(machine& m) : m_(m) {}

    dos_version version() const { return version_; }

    // The DOS segment (64 KiB) holds the InDOS and critical-error flags; on 2.x, 3.0 and 10+ the latter
    // is found only through the code that waits for input (a compare or test of it before an int 28h).
    uint16_t dos_segment() const { return dos_segment_; }
    far_ptr indos_address() const { return {dos_segment_, indos_offset_}; }
    far_ptr critical_error_address() const { return {dos_segment_, criterr_offset_}; }
    uint8_t indos() const;
    void set_indos(uint8_t v);
    void set_critical_error(uint8_t v);

    const interrupt_handler& get_vector(uint8_t n) const;  // 35h
    void set_vector(uint8_t n, interrupt_handler h);        // 25h

    uint16_t program_psp() const { return program_psp_; }  // the running program's own PSP
    uint16_t current_psp() const { return current_psp_; }  // 51h
    void set_current_psp(uint16_t segment) { current_psp_ = segment; }  // 50h
    far_ptr dta() const { return dta_; }                    // 2Fh
    void set_dta(far_ptr p) { dta_ = p; }                   // 1Ah
    bool ctrl_break() const { return ctrl_break_; }         // 3300h
    void set_ctrl_break(bool on) { ctrl_break_ = on; }      // 3301h
    extended_error get_extended_error() const { return ext_error_; }     // 59h
    void set_extended_error(const extended_error& e) { ext_error_ = e; } // 5D0Ah

    // 49h: give back a memory block; false (error 9) when the segment holds no block.
    bool free_memory(uint16_t segment);
    bool is_allocated(uint16_t segment) const;

    // 31h: keep the process resident.  Records the size; the process goes on serving interrupts.
    void keep_resident(uint16_t paragraphs, uint8_t return_code) { resident_ = {paragraphs, return_code}; }
    std::optional<resident_record> resident() const { return resident_; }

    // 06h with a character: direct console output (the programs' beep).
    void console_output(uint8_t ch);

    // 2Ah and 2Ch.  Reading the clock resets the BIOS midnight flag, as DOS's clock driver does.
    dos_date get_date();
    dos_time get_time();

    // What DOS does while it waits at its prompt: int 28h with InDOS = 1, run by the pump.
    void idle_call();

private:
    friend class machine;
    void lay_out(dos_version v);

    machine& m_;
    dos_version version_;
    uint16_t dos_segment_ = 0x0100;
    uint16_t indos_offset_ = 0;
    uint16_t criterr_offset_ = 0;
    uint16_t program_psp_ = 0x1200;
    uint16_t current_psp_ = 0x1200;
    far_ptr dta_{0x1200, 0x0080};
    bool ctrl_break_ = false;
    extended_error ext_error_;
    std::optional<resident_record> resident_;
    std::vector<uint16_t> allocated_;
};

// ---------------------------------------------------------------------------------------------------------
// The machine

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
    bool keyboard_busy() const { return !scan_queue_.empty(); }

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
    // How many pump-delivered interrupts are in progress: 0 at a program's own waits (or the resident
    // shell's loop), 1 and more inside a handler that waits.
    int pump_depth() const { return pump_depth_; }

    // Bring the BIOS tick count into line with the time source (at start, or after the clock was set).
    void set_clock_from_source();
    clock_reading clock() { return platform_.now(); }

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
    bool deliver_pending();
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

    // Keyboard controller.
    std::deque<scan_event> scan_queue_;
    uint8_t modifiers_down_ = 0;     // modifiers held at the end of the queue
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
