// Small helpers that tests use to drive a program's side of the machine.
#pragma once

#include "pc/pc.h"

namespace test {

// Keyboard service 00h: wait for a key and take it.
inline uint16_t read_key(pc::machine& m) {
    pc::cpu_regs r;
    r.set_ah(0x00);
    m.interrupt(0x16, r);
    return r.ax;
}

// Wait until n ticks of the BIOS clock have passed.
inline void wait_ticks(pc::machine& m, uint32_t n) {
    uint32_t start = m.tick_count();
    while (m.tick_count() - start < n) m.wait_for_tick();
}

}  // namespace test
