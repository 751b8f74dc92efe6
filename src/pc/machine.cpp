/*
 * Emulates the memory, interrupts, keyboard, clock and ports of a PC in real mode, on top of a
 * platform that supplies time and input. The platform's clock becomes owed timer ticks and key
 * presses become scan events; deliver_pending hands both to the hooked vectors, one at a time, as
 * an interrupt controller would. A program's waits go through wait, which shows the screen,
 * delivers what is pending and sleeps in the platform if nothing was. The BIOS state, such as the
 * key ring and tick count, lives in emulated memory, so programs can read and change it there
 * directly.
 */
#include <algorithm>

#include "pc/bios.h"
#include "pc/pc.h"

namespace pc {
namespace {

// Memory below this has no bytes behind it: reads give 0 and writes are dropped, because vectors
// are kept in vectors_ instead.
constexpr uint32_t ivt_end = 0x00400;
constexpr uint32_t conventional_end = 0xA0000;
constexpr uint32_t linear(uint16_t segment, uint16_t offset) {
    // Addresses wrap at 1 MB: FFFF:0010 is 0xFFFF0 + 0x10, which becomes 0.
    return ((static_cast<uint32_t>(segment) << 4) + offset) & 0xFFFFF;
}
// Writes to these BIOS fields, up to the high byte of the cursor shape, count as screen changes
// just as writes to the video pages do.
constexpr uint32_t bda_video_first = linear(bda::segment, bda::video_mode);
constexpr uint32_t bda_video_last = linear(bda::segment, bda::cursor_shape + 1);

// More ticks than this behind the clock (a suspended laptop, a clock set forward or back) and the
// count is set from the clock instead of caught up one tick at a time.
constexpr int64_t max_catch_up = 182;

// Restores the interrupt flag and the pump depth however a handler is left (a program's end unwinds).
struct interrupt_frame {
    machine& m;
    bool flag;
    int& depth;
    // flag is read in the initializer list, before the body turns interrupts off. Nested frames
    // therefore each restore the state they found.
    interrupt_frame(machine& mm, int& d) : m(mm), flag(mm.interrupts_enabled()), depth(d) {
        m.disable_interrupts();
        ++depth;
    }
    ~interrupt_frame() {
        --depth;
        flag ? m.enable_interrupts() : m.disable_interrupts();
    }
    interrupt_frame(const interrupt_frame&) = delete;
    interrupt_frame& operator=(const interrupt_frame&) = delete;
};

// Expects a single bit; anything other than Shift or Ctrl comes out as Alt.
uint8_t modifier_make_code(uint8_t bit) {
    switch (bit) {
    case shift_right: return make_right_shift;
    case shift_left: return make_left_shift;
    case shift_ctrl: return make_ctrl;
    default: return make_alt;
    }
}

bool is_modifier_make(uint8_t code) {
    return code == make_ctrl || code == make_left_shift || code == make_right_shift || code == make_alt;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// Dates of the machine's clock (days from 1 January 1970, proleptic Gregorian).

int64_t absolute_tick(const clock_reading& r) {
    uint32_t tick = std::min(r.tick, ticks_per_day - 1);
    return days_from_civil(r.year, r.month, r.day) * ticks_per_day + tick;
}

int64_t days_from_civil(int year, int month, int day) {
    // Years are counted from March, so that 29 February is the last day of a year, and grouped in
    // 400-year eras of 146097 days. For 1 January 1970: y = 1969, era 4, yoe 369, doy 306, doe
    // 135080; 4 x 146097 + 135080 - 719468 = 0.
    int64_t y = year - (month <= 2);
    // Division truncates towards zero, so negative years are moved down first to land in the right
    // era.
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    int64_t mp = (month + 9) % 12;
    int64_t doy = (153 * mp + 2) / 5 + day - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

clock_reading civil_from_days(int64_t days, uint32_t tick) {
    // Undoes days_from_civil: day 0 becomes 719468, era 4 and doe 135080, which gives yoe 369, doy
    // 306 and mp 10, that is 1 January. January and February then add one to the year, making it
    // 1970.
    days += 719468;
    int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    int64_t doe = days - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    int y = static_cast<int>(yoe + era * 400 + (m <= 2));
    return {y, m, d, tick};
}

uint32_t ticks_from_time(int hour, int minute, int second, int milliseconds) {
    int64_t ms = ((hour * 60LL + minute) * 60 + second) * 1000 + milliseconds;
    // Rounds up, to the first tick at or after the given time: one second is about 18.2 ticks and
    // gives 19.
    int64_t ticks = (ms * timer_input_hz + 65536LL * 1000 - 1) / (65536LL * 1000);
    return static_cast<uint32_t>(std::clamp<int64_t>(ticks, 0, ticks_per_day - 1));
}

// ---------------------------------------------------------------------------------------------------------
// The machine

machine::machine(platform& p, const machine_config& cfg)
    : platform_(p),
      dos_(*this),
      conventional_(conventional_end, 0) {
    // The map must come before the pokes below, which find their bytes through it. It holds raw
    // pointers into this object's own buffers, so conventional_ must never be resized.
    regions_ = {{
        {0, conventional_end, conventional_.data(), false},
        {linear(mono_segment, 0), page_bytes, mono_page_.data(), true},
        {linear(colour_segment, 0), page_bytes, colour_page_.data(), true},
    }};
    for (size_t i = 0; i < page_bytes; i += 2) {
        mono_page_[i] = colour_page_[i] = ' ';
        mono_page_[i + 1] = colour_page_[i + 1] = 0x07;
    }
    // Any mode other than 7 becomes 3, the colour text mode.
    uint8_t mode = cfg.video_mode == 7 ? 7 : 3;
    poke8(bda::segment, bda::video_mode, mode);
    poke16(bda::segment, bda::video_columns, screen_columns);
    poke16(bda::segment, bda::cursor_shape, mode == 7 ? 0x0B0C : 0x0607);
    // Equal head and tail mean an empty ring.
    poke16(bda::segment, bda::keyboard_head, bda::keyboard_buffer);
    poke16(bda::segment, bda::keyboard_tail, bda::keyboard_buffer);
    dos_.lay_out(cfg.version);
    install_bios(*this);
    set_clock_from_source();
}

machine::~machine() = default;

// Gives the byte behind an address, or null where there is none. video tells the caller whether a
// write there can change what is shown.
uint8_t* machine::locate(uint16_t segment, uint16_t offset, bool& video) const {
    uint32_t a = linear(segment, offset);
    video = false;
    if (a < ivt_end) return nullptr;
    for (const region& r : regions_) {
        if (a >= r.base && a < r.base + r.size) {
            video = r.video || (a >= bda_video_first && a <= bda_video_last);
            return r.bytes + (a - r.base);
        }
    }
    return nullptr;
}

uint8_t machine::peek8(uint16_t segment, uint16_t offset) const {
    bool video;
    if (const uint8_t* p = locate(segment, offset, video)) return *p;
    // Without a byte behind it, an address reads 0 in the vector table and 0xFF elsewhere.
    return linear(segment, offset) < ivt_end ? 0x00 : 0xFF;
}

uint16_t machine::peek16(uint16_t segment, uint16_t offset) const {
    // The offset wraps within its segment: a word at offset 0xFFFF takes its high byte from offset
    // 0.
    return static_cast<uint16_t>(peek8(segment, offset) | peek8(segment, static_cast<uint16_t>(offset + 1)) << 8);
}

uint32_t machine::peek32(uint16_t segment, uint16_t offset) const {
    return peek16(segment, offset) | static_cast<uint32_t>(peek16(segment, static_cast<uint16_t>(offset + 2))) << 16;
}

void machine::poke8(uint16_t segment, uint16_t offset, uint8_t v) {
    bool video;
    if (uint8_t* p = locate(segment, offset, video)) {
        // Writing the value already there does not count, so a program that redraws the same
        // screen still passes for unchanged in wait and may rest longer.
        if (video && *p != v) ++video_generation_;
        *p = v;
    }
}

void machine::poke16(uint16_t segment, uint16_t offset, uint16_t v) {
    poke8(segment, offset, static_cast<uint8_t>(v));
    poke8(segment, static_cast<uint16_t>(offset + 1), static_cast<uint8_t>(v >> 8));
}

void machine::poke32(uint16_t segment, uint16_t offset, uint32_t v) {
    poke16(segment, offset, static_cast<uint16_t>(v));
    poke16(segment, static_cast<uint16_t>(offset + 2), static_cast<uint16_t>(v >> 16));
}

uint16_t machine::cell(int row, int col) const {
    // Outside the screen, reads give 0 and set_cell does nothing, so a bad column cannot touch the
    // next row.
    if (row < 0 || row >= screen_rows || col < 0 || col >= screen_columns) return 0;
    return peek16(video_segment(), static_cast<uint16_t>((row * screen_columns + col) * 2));
}

void machine::set_cell(int row, int col, uint16_t cell_word) {
    if (row < 0 || row >= screen_rows || col < 0 || col >= screen_columns) return;
    poke16(video_segment(), static_cast<uint16_t>((row * screen_columns + col) * 2), cell_word);
}

// ---------------------------------------------------------------------------------------------------------
// Interrupts

void machine::interrupt(uint8_t n, cpu_regs& r) {
    // A software interrupt with no handler leaves the registers as they were. The guard puts the
    // interrupt flag back even when the handler throws. Unlike deliver_irq, this leaves
    // pump_depth_ and the in-service bits alone.
    if (!vectors_[n]) return;
    bool flag = interrupt_flag_;
    interrupt_flag_ = false;
    struct restore {
        bool& f;
        bool v;
        ~restore() { f = v; }
    } guard{interrupt_flag_, flag};
    interrupt_handler h = vectors_[n];  // the handler may re-hook its own vector while it runs
    h(r);
}

void machine::deliver_irq(int irq, uint8_t vector_number) {
    // The bit stays set until the handler writes an end of interrupt to the controller's port.
    // Until then deliver_pending holds this line back, so a timer handler that never acknowledges
    // stops both further ticks and keys.
    pic_isr_ |= static_cast<uint8_t>(1 << irq);
    interrupt_frame frame(*this, pump_depth_);
    if (!vectors_[vector_number]) {  // nobody to acknowledge it: end of interrupt at once
        pic_isr_ &= static_cast<uint8_t>(~(1 << irq));
        return;
    }
    cpu_regs r;
    interrupt_handler h = vectors_[vector_number];
    h(r);
}

void machine::idle_interrupt() {
    // Int 28h does not come from the interrupt controller, so no in-service bit is set and nothing
    // has to be acknowledged.
    if (!vectors_[0x28]) return;
    interrupt_frame frame(*this, pump_depth_);
    cpu_regs r;
    interrupt_handler h = vectors_[0x28];
    h(r);
}

void machine::sync_clock() {
    clock_reading r = platform_.now();
    int64_t now = absolute_tick(r);
    int64_t behind = now - clock_tick_seen_;
    if (behind == 0) return;
    if (behind < 0 || behind > max_catch_up) {
        // The days are compared before set_clock_from_source overwrites clock_tick_seen_. A jump
        // forward over midnight raises the flag, since the skipped ticks will not be delivered to
        // do it; a jump back does not.
        bool new_day = now / ticks_per_day != clock_tick_seen_ / ticks_per_day;
        set_clock_from_source();
        if (new_day && behind > 0) poke8(bda::segment, bda::midnight_flag, 1);
        return;
    }
    // Small gaps are paid out as interrupts: last seen at 1000 and now at 1003, three timer ticks
    // are owed.
    ticks_owed_ += behind;
    clock_tick_seen_ = now;
}

void machine::set_clock_from_source() {
    clock_reading r = platform_.now();
    clock_tick_seen_ = absolute_tick(r);
    ticks_owed_ = 0;
    due_tick_ = clock_tick_seen_ + 1;  // what was due was said of the old time: each says it again
    poke32(bda::segment, bda::tick_count, std::min(r.tick, ticks_per_day - 1));
}

bool machine::deliver_pending() {
    bool delivered = false;
    sync_clock();
    // Each round delivers one event, and the loop also ends when a handler leaves interrupts off.
    // The result tells wait whether it can return without sleeping.
    while (interrupt_flag_) {
        // Modifiers are let go once their keys have left the queue and a tick has passed, so the
        // program has time to see them held.
        if (scan_queue_.empty() && modifiers_down_ && clock_tick_seen_ >= modifiers_release_at_) {
            queue_modifier_change(modifiers_down_, 0);
            modifiers_down_ = 0;
        }
        // The timer outranks the keyboard: owed ticks go first, and a key waits while either line
        // is in service.
        if (ticks_owed_ > 0 && !(pic_isr_ & pic::irq0_timer)) {
            --ticks_owed_;
            // clock_tick_seen_ - ticks_owed_ is the tick being delivered: with 1003 seen and 3
            // owed, it is 1001 after the decrement. due_tick_ is cleared before the interrupt so
            // that the handler can announce the next moment.
            if (due_tick_ <= clock_tick_seen_ - ticks_owed_) due_tick_ = no_tick_due;  // its moment is here
            deliver_irq(0, 0x08);
        } else if (!scan_queue_.empty() && !(pic_isr_ & (pic::irq0_timer | pic::irq1_keyboard))) {
            scan_event e = scan_queue_.front();
            scan_queue_.pop_front();
            // The port and the latch are filled before the interrupt because its handler reads
            // them.
            port60_ = e.code;
            key_word_latch_ = e.word;
            deliver_irq(1, 0x09);
        } else {
            break;
        }
        delivered = true;
    }
    return delivered;
}

void machine::due_in_ticks(int64_t ticks) {
    // Counted from the last tick delivered, not the last seen: with 1003 seen and 2 owed, 5 ticks
    // means 1006. The earliest request wins, and a request for 0 or less becomes the next tick.
    due_tick_ = std::min(due_tick_, clock_tick_seen_ - ticks_owed_ + std::max<int64_t>(ticks, 1));
}

void machine::note_files_changed() {
    ++files_changed_;
    due_in_ticks(1);
}

void machine::note_clock_set() {
    ++clock_sets_;
    due_in_ticks(1);
}

// A program waiting for a key, or giving its time away, whose screen did not change since its last wait
// rests: nothing it shows can change before the next moment something said it is due.  Ticks waits,
// tones and keys on their way get every tick.
int machine::rest_allowed(wait_kind kind, bool screen_still) const {
    if (kind == wait_kind::ticks || !screen_still || speaker_on_ || !scan_queue_.empty() || !interrupt_flag_) return 1;
    // The longest rest (about five seconds unless a program asked for more) is what a program that says
    // nothing of its moments may be late by.
    int64_t until = std::min(longest_rest_, due_tick_ - clock_tick_seen_);
    // Held modifiers must be released on time, so their moment limits the rest too.
    if (modifiers_down_) until = std::min(until, modifiers_release_at_ - clock_tick_seen_);
    return static_cast<int>(std::max<int64_t>(until, 1));
}

void machine::wait(wait_kind kind, std::string_view what) {
    // Shown before any return below, so the screen is up to date even when the wait does not
    // sleep.
    platform_.present(*this);
    bool screen_still = video_generation_ == generation_at_wait_;
    generation_at_wait_ = video_generation_;
    if (deliver_pending()) return;  // something came while the program worked: no need to sleep
    // A returned key is already in the ring, so there is no need to sleep. Waits for ticks leave
    // such keys alone.
    if (kind != wait_kind::ticks && hand_back_key()) return;
    // Whatever the platform queued or let pass while waiting is delivered before the program goes
    // on.
    platform_.wait(*this, {kind, what, rest_allowed(kind, screen_still)});
    deliver_pending();
}

void machine::release_time_slice(std::string_view what) { wait(wait_kind::idle, what); }
void machine::wait_for_tick() { wait(wait_kind::ticks, "the next clock tick"); }
void machine::wait_for_key() { wait(wait_kind::key, "a key (keyboard service 00h)"); }

void machine::poll() {
    platform_.poll_input(*this);
    deliver_pending();
}

// ---------------------------------------------------------------------------------------------------------
// Keyboard controller and BIOS keyboard ring

void machine::queue_modifier_change(uint8_t from, uint8_t to) {
    // Releases go before presses, and within each Alt, Ctrl, left Shift, right Shift. Going from
    // Ctrl to Alt queues 0x9D, then 0x38.
    for (uint8_t bit = 0x08; bit; bit >>= 1)
        if ((from & bit) && !(to & bit))
            scan_queue_.push_back({static_cast<uint8_t>(modifier_make_code(bit) | break_bit), 0});
    for (uint8_t bit = 0x08; bit; bit >>= 1)
        if (!(from & bit) && (to & bit)) scan_queue_.push_back({modifier_make_code(bit), 0});
}

void machine::press_key(const key_stroke& k) {
    uint8_t mods = k.modifiers & (shift_right | shift_left | shift_ctrl | shift_alt);
    // The difference from the modifiers still down is sent, so strokes that share Ctrl do not
    // release it in between. From none down, Ctrl+C queues 0x1D, 0x2E with word 0x2E03, and 0xAE;
    // the Ctrl release follows from deliver_pending.
    queue_modifier_change(modifiers_down_, mods);
    modifiers_down_ = mods;
    if (k.make_code == 0) {
        // A character without a key has no scan code to release, so it is a single event carrying
        // just its word.
        scan_queue_.push_back({0, k.word});
    } else {
        scan_queue_.push_back({k.make_code, is_modifier_make(k.make_code) ? uint16_t{0} : k.word});
        scan_queue_.push_back({static_cast<uint8_t>(k.make_code | break_bit), 0});
    }
    modifiers_release_at_ = clock_tick_seen_ + 1;
}

int machine::keys_waiting() const {
    int head = peek16(bda::segment, bda::keyboard_head);
    int tail = peek16(bda::segment, bda::keyboard_tail);
    // Two bytes a key. The difference is negative once the tail has wrapped: in a ring of 16
    // slots, head at slot 14 and tail at slot 2 give -12 + 16 = 4.
    int n = (tail - head) / 2;
    return n < 0 ? n + (bda::keyboard_buffer_end - bda::keyboard_buffer) / 2 : n;
}

void machine::give_back_keys(std::span<const uint16_t> words) {
    given_back_.insert(given_back_.end(), words.begin(), words.end());
}

bool machine::hand_back_key() {
    // Keys given back wait until the ring and the scan queue are both empty, then return one per
    // wait, in the order they were given.
    if (given_back_.empty() || keys_waiting() > 0 || !scan_queue_.empty()) return false;
    store_key(given_back_.front());
    given_back_.pop_front();
    return true;
}

bool machine::store_key(uint16_t key_word) {
    uint16_t tail = peek16(bda::segment, bda::keyboard_tail);
    uint16_t next = static_cast<uint16_t>(tail + 2);
    if (next >= bda::keyboard_buffer_end) next = bda::keyboard_buffer;
    // A full ring refuses the key and stays unchanged. Without the free slot, full and empty would
    // both show head equal to tail.
    if (next == peek16(bda::segment, bda::keyboard_head)) return false;  // one slot always stays free
    poke16(bda::segment, tail, key_word);
    poke16(bda::segment, bda::keyboard_tail, next);
    return true;
}

std::optional<uint16_t> machine::peek_key() const {
    uint16_t head = peek16(bda::segment, bda::keyboard_head);
    if (head == peek16(bda::segment, bda::keyboard_tail)) return std::nullopt;
    return peek16(bda::segment, head);
}

std::optional<uint16_t> machine::take_key() {
    std::optional<uint16_t> k = peek_key();
    if (!k) return k;
    uint16_t head = static_cast<uint16_t>(peek16(bda::segment, bda::keyboard_head) + 2);
    // The head wraps just as the tail does in store_key; both must use the same bounds or the ring
    // loses its place.
    if (head >= bda::keyboard_buffer_end) head = bda::keyboard_buffer;
    poke16(bda::segment, bda::keyboard_head, head);
    return k;
}

// ---------------------------------------------------------------------------------------------------------
// Ports

uint8_t machine::in(uint16_t p) {
    switch (p) {
    case port::pic_command: {
        // The last command written to this port chooses the register. The pending-request one is
        // not stored but worked out from the ticks owed and the scan queue.
        if (pic_read_isr_) return pic_isr_;
        return static_cast<uint8_t>((ticks_owed_ > 0 ? pic::irq0_timer : 0) |
                                    (scan_queue_.empty() ? 0 : pic::irq1_keyboard));
    }
    case port::keyboard_data: return port60_;
    case port::speaker_gate: return port61_;
    case port::cga_status:
        cga_status_ ^= cga_retrace_bits;  // retrace comes and goes at every read, so wait loops end
        return cga_status_;
    default: return 0xFF;
    }
}

void machine::out(uint16_t p, uint8_t v) {
    switch (p) {
    case port::pic_command:
        // Clears the lowest set bit: with timer and keyboard both in service, 3 & 2 leaves 2, the
        // keyboard. With nothing in service it stays 0.
        if (v == pic::end_of_interrupt) pic_isr_ &= static_cast<uint8_t>(pic_isr_ - 1);  // the highest priority bit
        else if (v == pic::read_isr) pic_read_isr_ = true;
        else if (v == pic::read_irr) pic_read_isr_ = false;
        break;
    case port::timer_control:
        if ((v & 0xF0) == timer_select_channel2) timer2_low_next_ = true;
        break;
    case port::timer_channel2:
        // The divisor arrives in two writes, low byte first, and the speaker is updated after the
        // second, so a half-written divisor makes no sound. 0xA9 then 0x04 gives 0x04A9 = 1193,
        // about 1000 Hz.
        if (timer2_low_next_) {
            timer2_divisor_ = static_cast<uint16_t>((timer2_divisor_ & 0xFF00) | v);
        } else {
            timer2_divisor_ = static_cast<uint16_t>((timer2_divisor_ & 0x00FF) | v << 8);
            timer2_programmed_ = true;
            update_speaker();
        }
        timer2_low_next_ = !timer2_low_next_;
        break;
    case port::speaker_gate:
        port61_ = v;
        update_speaker();
        break;
    case port::cga_mode_control: cga_mode_control_ = v; break;
    default: break;
    }
}

unsigned machine::speaker_hz() const {
    // A divisor of 0 counts as 65536, as in the timer chip, which also keeps the division valid.
    return static_cast<unsigned>(timer_input_hz / (timer2_divisor_ ? timer2_divisor_ : 65536u));
}

void machine::update_speaker() {
    bool on = (port61_ & speaker::on) == speaker::on;
    unsigned hz = speaker_hz();
    // Nothing is reported while the speaker stays off, whatever its divisor, or while it stays on
    // at the same frequency.
    if (on == speaker_on_ && (!on || hz == speaker_hz_reported_)) return;
    speaker_on_ = on;
    speaker_hz_reported_ = hz;
    // A new tone means the divisor was written since the last report with the speaker on. Closing
    // and reopening the gate without touching the timer reports the same tone going on.
    bool new_tone = on && timer2_programmed_;
    if (on) timer2_programmed_ = false;
    platform_.speaker(on, hz, new_tone);
}

// Leaves by exception, so the interrupt frames on the way out restore the flag and pump depth;
// whoever started the program must catch program_exit.
void machine::exit_program(int status) { throw program_exit{status}; }

}  // namespace pc
