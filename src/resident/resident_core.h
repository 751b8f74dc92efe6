// The resident core: the installation that hooks seven interrupt vectors, the handlers that watch
// for the hot key and for a moment when DOS and the BIOS may be used, and the pop-up that runs the
// planner inside the interrupt with the program's own PSP, DTA and error handlers.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "pc/pc.h"
#include "resident/kalend_state.h"
#include "store/database.h"

namespace resident {

inline constexpr uint8_t multiplex_id = 0xEE;
inline constexpr uint8_t hot_key_shift_mask = 0x0F;

struct hooked_vector {
    uint8_t vector;
    uint8_t in_service = 0;        // the handler's re-entry counter
    pc::interrupt_handler previous;  // the handler that was there before
};

class resident_core {
public:
    resident_core(kalend_state& k, store::appointment_store& s, std::function<void()> activate);

    // Returns only on refusal (1 DOS 1, 2 the DOS 2 print spooler, 3 already resident, 4 no
    // critical-error flag); on success the process is kept resident (DOS 31h) and it returns 0.
    int install_resident(uint8_t hot_shift, uint8_t hot_scan, uint8_t id = multiplex_id);

    bool can_pop_up() const;
    bool dos_busy() const;
    bool hardware_busy() const;
    void pop_up();

    // In vector_table order: 05h, 08h, 09h, 10h, 13h, 28h, 2Fh.
    std::array<hooked_vector, 7> vectors{{{0x05, 0, {}}, {0x08, 0, {}}, {0x09, 0, {}}, {0x10, 0, {}}, {0x13, 0, {}},
                                          {0x28, 0, {}}, {0x2F, 0, {}}}};
    uint8_t hotkey_seen = 0, popup_requested = 0, popup_active = 0;
    uint8_t hot_scan = 0, hot_shift = 0;
    uint16_t dos_version = 0;
    pc::far_ptr indos_ptr, criterr_ptr, program_dta;
    uint16_t psp = 0;
    uint16_t resident_paragraphs = 0;

private:
    hooked_vector& entry(uint8_t vector);
    const hooked_vector& entry(uint8_t vector) const;
    bool locate_dos_flags();
    void safe_psp_call(const std::function<void()>& call);

    kalend_state& k_;
    store::appointment_store& store_;
    std::function<void()> activate_;
};

}  // namespace resident
