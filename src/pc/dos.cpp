#include <algorithm>
#include <cstring>

#include "pc/pc.h"

namespace pc {
namespace {

constexpr uint16_t indos_offset = 0x0321;
constexpr uint16_t environment_segment = 0x1180;
constexpr uint16_t psp_segment = 0x1200;

// DOS versions whose critical-error flag lies just before InDOS.
bool flag_beside_indos(dos_version v) { return v.word() >= 0x030A && v.major < 10; }

}  // namespace

void dos_state::lay_out(dos_version v) {
    version_ = v;
    for (uint32_t off = 0; off < 0x10000; ++off) m_.poke8(dos_segment_, static_cast<uint16_t>(off), 0);
    indos_offset_ = indos_offset;
    auto put = [this](uint16_t at, std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes) m_.poke8(dos_segment_, at++, b);
    };
    if (flag_beside_indos(v)) {
        criterr_offset_ = indos_offset - 1;
    } else {
        // The flag sits elsewhere; the code that waits for keyboard input names it before its int 28h.
        criterr_offset_ = 0x0240;
        auto lo = static_cast<uint8_t>(criterr_offset_ & 0xFF), hi = static_cast<uint8_t>(criterr_offset_ >> 8);
        put(0x1800, {0x3C, 0x01, 0x75, 0x02, 0xCD, 0x28});  // an int 28h behind other code: no match
        if (v.major == 2)  // test byte ptr ss:[flag], 0FFh / jnz / push ax / mov ah,0 / nop / int 28h
            put(0x2400, {0xF6, 0x06, lo, hi, 0xFF, 0x75, 0x07, 0x50, 0xB4, 0x00, 0x90, 0x90, 0xCD, 0x28});
        else  // cmp byte ptr ss:[flag], 0 / jnz / int 28h
            put(0x2400, {0x80, 0x3E, lo, hi, 0x00, 0x75, 0xF9, 0xCD, 0x28});
    }
    // The program's PSP: int 20h at 0, the environment's segment at 2Ch, the command tail at 80h.
    program_psp_ = current_psp_ = psp_segment;
    m_.poke16(psp_segment, 0x00, 0x20CD);
    m_.poke16(psp_segment, 0x2C, environment_segment);
    dta_ = {psp_segment, 0x0080};
    const char env[] = "PATH=\0\0";
    for (size_t i = 0; i < sizeof env; ++i)
        m_.poke8(environment_segment, static_cast<uint16_t>(i), static_cast<uint8_t>(env[i]));
    allocated_ = {environment_segment, psp_segment};
}

uint8_t dos_state::indos() const { return m_.peek8(indos_address()); }
void dos_state::set_indos(uint8_t v) { m_.poke8(indos_address(), v); }
void dos_state::set_critical_error(uint8_t v) { m_.poke8(critical_error_address(), v); }

const interrupt_handler& dos_state::get_vector(uint8_t n) const { return m_.vector(n); }
void dos_state::set_vector(uint8_t n, interrupt_handler h) { m_.set_vector(n, std::move(h)); }

bool dos_state::free_memory(uint16_t segment) {
    auto it = std::find(allocated_.begin(), allocated_.end(), segment);
    if (it == allocated_.end()) return false;
    allocated_.erase(it);
    return true;
}

bool dos_state::is_allocated(uint16_t segment) const {
    return std::find(allocated_.begin(), allocated_.end(), segment) != allocated_.end();
}

void dos_state::console_output(uint8_t ch) {
    if (ch == 0x07) {
        m_.host().console_output(ch);
    } else {
        char c = static_cast<char>(ch);
        m_.write_output(output_stream::standard_output, std::string_view(&c, 1));
    }
}

dos_date dos_state::get_date() {
    clock_reading r = m_.clock();
    m_.poke8(bda::segment, bda::midnight_flag, 0);
    int64_t days = days_from_civil(r.year, r.month, r.day);
    int weekday = static_cast<int>(((days + 4) % 7 + 7) % 7);  // 1 January 1970 was a Thursday
    return {r.year, r.month, r.day, weekday};
}

dos_time dos_state::get_time() {
    clock_reading r = m_.clock();
    m_.poke8(bda::segment, bda::midnight_flag, 0);
    uint64_t ms = static_cast<uint64_t>(r.tick) * 65536 * 1000 / timer_input_hz;
    return {static_cast<int>(ms / 3600000), static_cast<int>(ms / 60000 % 60), static_cast<int>(ms / 1000 % 60),
            static_cast<int>(ms % 1000 / 10)};
}

void dos_state::idle_call() {
    uint8_t saved = indos();
    set_indos(1);
    struct restore {
        dos_state& d;
        uint8_t v;
        ~restore() { d.set_indos(v); }
    } guard{*this, saved};
    m_.idle_interrupt();
}

}  // namespace pc
