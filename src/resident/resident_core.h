// The resident core: the installation that hooks seven interrupt vectors, the handlers that watch
// for the hot key and for a moment when DOS and the BIOS may be used, and the pop-up that runs the
// planner inside the interrupt with the program's own PSP, DTA and error handlers.
//
// Each handler is a member a test can call on its own, with the registers an interrupt would pass:
//
//     resident_core core(k, store, activate);
//     core.install_resident(0x08, 0x25);  // Alt+K
//     pc::cpu_regs r;
//     r.ax = 0xEE00;
//     core.multiplex_handler(r);          // r.al() == 0xFF: installed
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "pc/pc.h"
#include "resident/kalend_state.h"
#include "store/database.h"

namespace resident {

inline constexpr uint8_t multiplex_id = 0xEE;
inline constexpr uint8_t hot_key_shift_mask = 0x0F;   // right shift, left shift, Ctrl, Alt
inline constexpr uint8_t flag_set = 0xFF;             // every flag of the core holds 0 or this
inline constexpr uint8_t multiplex_installed = 0xFF;  // the answer to the installation check (AL)
inline constexpr uint16_t spooler_probe = 0xFF00;     // DOS 2's print spooler changes AH on this call

// Refusals of install_resident.
enum install_refusal : int {
    refused_dos_1 = 1,
    refused_print_spooler = 2,
    refused_resident = 3,
    refused_no_error_flag = 4
};

// The slots of the vector table, in its order.
enum vector_slot : size_t {
    print_screen_slot,
    timer_slot,
    keyboard_slot,
    video_slot,
    disk_slot,
    idle_slot,
    multiplex_slot
};

struct hooked_vector {
    uint8_t vector;
    uint8_t in_service = 0;          // the handler's re-entry counter
    pc::interrupt_handler previous;  // the handler that was there before
};

class resident_core {
public:
    resident_core(kalend_state& k, store::appointment_store& s, std::function<void()> activate);

    // Returns only on refusal (an install_refusal); on success the process is kept resident (DOS 31h)
    // and it returns 0.
    int install_resident(uint8_t hot_shift, uint8_t hot_scan, uint8_t id = multiplex_id);

    // The handlers of the vector table.
    void print_screen_handler(pc::cpu_regs& r);  // 05h: counted busy around the BIOS
    void timer_handler(pc::cpu_regs& r);         // 08h: alarm tick, background requests, pop-up
    void keyboard_handler(pc::cpu_regs& r);      // 09h: hot key detection
    void video_handler(pc::cpu_regs& r);         // 10h: counted busy
    void disk_handler(pc::cpu_regs& r);          // 13h: counted busy
    void idle_handler(pc::cpu_regs& r);          // 28h: pop-up while DOS waits for a key
    void multiplex_handler(pc::cpu_regs& r);     // 2Fh: the installation check

    bool can_pop_up() const;
    bool dos_busy() const;
    bool hardware_busy() const;
    void pop_up();

    // In vector_slot order: 05h, 08h, 09h, 10h, 13h, 28h, 2Fh.
    std::array<hooked_vector, 7> vectors{
        {{0x05, 0, {}}, {0x08, 0, {}}, {0x09, 0, {}}, {0x10, 0, {}}, {0x13, 0, {}}, {0x28, 0, {}}, {0x2F, 0, {}}}};
    uint8_t hotkey_seen = 0, popup_requested = 0, popup_active = 0;
    // The hot key came while the alarm box was up over the interrupted program: the background
    // activation that records the answer leaves it standing, so the planner comes up next.
    uint8_t hotkey_kept = 0;
    uint8_t hot_scan = 0, hot_shift = 0, id = multiplex_id;
    uint16_t dos_version = 0;
    pc::far_ptr indos_ptr, criterr_ptr, program_dta;
    uint16_t psp = 0;
    uint16_t resident_paragraphs = 0;

private:
    void counted(vector_slot slot, pc::cpu_regs& r);
    void previous(vector_slot slot, pc::cpu_regs& r);
    void pop_up_if_safe();
    bool locate_dos_flags();
    void safe_psp_call(const std::function<void()>& call);

    kalend_state& k_;
    store::appointment_store& store_;
    std::function<void()> activate_;
};

}  // namespace resident
