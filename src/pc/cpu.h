// The registers that interrupt handlers exchange, handlers, and far pointers.
#pragma once

#include <cstdint>
#include <functional>

namespace pc {

// Carry is bit 0 and zero is bit 6, as in the processor's own flags register.
inline constexpr uint16_t flag_carry = 0x0001;
inline constexpr uint16_t flag_zero = 0x0040;

// The registers that interrupt handlers exchange.
struct cpu_regs {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, ds = 0, es = 0;
    uint16_t flags = 0;

    // For 0x1234, hi gives 0x12 and lo gives 0x34; the cast in lo drops the upper byte.
    static uint8_t hi(uint16_t r) { return static_cast<uint8_t>(r >> 8); }
    static uint8_t lo(uint16_t r) { return static_cast<uint8_t>(r); }
    // Replaces one half and keeps the other: 0x1234 with a high byte of 0xAB becomes 0xAB34.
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
    // Changes its own bit alone, so a handler can report carry and zero independently and leave
    // the other flags as they came.
    void set_carry(bool on) { flags = static_cast<uint16_t>(on ? flags | flag_carry : flags & ~flag_carry); }
    void set_zero(bool on) { flags = static_cast<uint16_t>(on ? flags | flag_zero : flags & ~flag_zero); }
};

// An interrupt handler.  Chaining to "the previous handler" is calling the entry saved before hooking.
using interrupt_handler = std::function<void(cpu_regs&)>;

struct far_ptr {
    // Equality compares the two words, not the address they form: 0040:0017 and 0000:0417 name the
    // same real-mode byte but are unequal here.
    uint16_t segment = 0;
    uint16_t offset = 0;
    friend bool operator==(const far_ptr&, const far_ptr&) = default;
};

}  // namespace pc
