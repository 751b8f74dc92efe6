#include "resident/resident_core.h"

#include "resident/alarm.h"

namespace resident {
namespace {

bool flag_beside_indos(uint16_t version) { return version >= 0x030A && (version >> 8) < 10; }

}  // namespace

resident_core::resident_core(kalend_state& k, store::appointment_store& s, std::function<void()> activate)
    : k_(k), store_(s), activate_(std::move(activate)) {}

hooked_vector& resident_core::entry(uint8_t vector) {
    for (hooked_vector& v : vectors)
        if (v.vector == vector) return v;
    return vectors[0];
}
const hooked_vector& resident_core::entry(uint8_t vector) const {
    for (const hooked_vector& v : vectors)
        if (v.vector == vector) return v;
    return vectors[0];
}

// The critical-error flag: beside InDOS on 3.10 to 9.x, else named by the code that waits for
// keyboard input (a compare or test of the flag before an int 28h).
bool resident_core::locate_dos_flags() {
    pc::machine& m = k_.machine;
    indos_ptr = m.dos().indos_address();
    if (flag_beside_indos(dos_version)) {
        criterr_ptr = {indos_ptr.segment, static_cast<uint16_t>(indos_ptr.offset - 1)};
        return true;
    }
    uint16_t seg = indos_ptr.segment;
    for (uint32_t p = 0; p + 1 < 0xFFFF; ++p) {
        if (m.peek8(seg, static_cast<uint16_t>(p)) != 0xCD || m.peek8(seg, static_cast<uint16_t>(p + 1)) != 0x28) continue;
        if (p >= 7 && m.peek16(seg, static_cast<uint16_t>(p - 7)) == 0x3E80) {
            criterr_ptr = {seg, m.peek16(seg, static_cast<uint16_t>(p - 5))};
            return true;
        }
        if (p >= 12 && m.peek16(seg, static_cast<uint16_t>(p - 12)) == 0x06F6) {
            criterr_ptr = {seg, m.peek16(seg, static_cast<uint16_t>(p - 10))};
            return true;
        }
    }
    return false;
}

int resident_core::install_resident(uint8_t shift, uint8_t scan, uint8_t id) {
    pc::machine& m = k_.machine;
    pc::dos_state& dos = m.dos();
    psp = dos.program_psp();
    hot_scan = scan, hot_shift = shift;
    popup_requested = 0;
    if (dos.version().major < 2) return 1;
    dos_version = dos.version().word();
    bool empty_multiplex = false;
    if (dos.version().major == 2) {
        if (!dos.get_vector(0x2F)) {
            empty_multiplex = true;  // no multiplex handler: no spooler, and no copy of us either
        } else {
            pc::cpu_regs r;
            r.ax = 0xFF00;
            m.interrupt(0x2F, r);
            if (r.ah() != 0xFF) return 2;
        }
    }
    if (!empty_multiplex) {
        pc::cpu_regs r;
        r.set_ah(id);
        r.set_al(0);
        m.interrupt(0x2F, r);
        if (r.al() != 0) return 3;
    }
    if (!locate_dos_flags()) return 4;
    if (empty_multiplex) dos.set_vector(0x2F, [](pc::cpu_regs&) {});

    for (hooked_vector& v : vectors) {
        v.previous = dos.get_vector(v.vector);
        v.in_service = 0;
    }
    auto counted = [this](uint8_t vec) {
        return [this, vec](pc::cpu_regs& r) {
            hooked_vector& e = entry(vec);
            ++e.in_service;
            if (e.previous) e.previous(r);
            --e.in_service;
        };
    };
    dos.set_vector(0x05, counted(0x05));
    dos.set_vector(0x08, [this](pc::cpu_regs& r) {
        hooked_vector& e = entry(0x08);
        if (e.previous) e.previous(r);  // the count first, and the controller acknowledged
        alarm_tick(k_, store_);
        if (e.in_service) return;
        ++e.in_service;
        if (k_.machine.midnight_flag() == 1) k_.pending_reasons |= 0x04;
        if (k_.pending_reasons) {
            k_.background_reasons = k_.pending_reasons;
            k_.pending_reasons = 0;
            popup_requested = 0xFF;
        }
        if (can_pop_up()) {
            popup_active = 0xFF;
            pop_up();
            popup_active = 0;
        }
        --e.in_service;
    });
    dos.set_vector(0x09, [this](pc::cpu_regs& r) {
        hooked_vector& e = entry(0x09);
        uint8_t scan_code = k_.machine.in(pc::port::keyboard_data);
        if (e.previous) e.previous(r);
        if (e.in_service || hotkey_seen) return;
        ++e.in_service;
        k_.machine.enable_interrupts();
        if (scan_code == hot_scan && (k_.machine.shift_state() & hot_key_shift_mask) == (hot_shift & hot_key_shift_mask))
            hotkey_seen = 0xFF;
        --e.in_service;
    });
    dos.set_vector(0x10, counted(0x10));
    dos.set_vector(0x13, counted(0x13));
    dos.set_vector(0x28, [this](pc::cpu_regs& r) {
        hooked_vector& e = entry(0x28);
        if (e.previous) e.previous(r);
        if (e.in_service) return;
        ++e.in_service;
        if (can_pop_up()) {
            popup_active = 0xFF;
            pop_up();
            popup_active = 0;
        }
        --e.in_service;
    });
    dos.set_vector(0x2F, [this, id](pc::cpu_regs& r) {
        if (r.ah() == id) {
            if (r.al() == 0) r.set_al(0xFF);
            return;
        }
        hooked_vector& e = entry(0x2F);
        if (e.previous) e.previous(r);
    });

    program_dta = dos.dta();
    dos.free_memory(m.peek16(psp, 0x2C));  // the environment; a failure is of no consequence
    // What stays: from the PSP up to 50 bytes past the resident stack, and 12000 bytes of heap.  The
    // program's stack is nominal here: the top of a 64 KiB segment after the PSP's.
    constexpr uint16_t stack_segment_after_psp = 0x1000, stack_offset = 0xFFF0;
    resident_paragraphs = static_cast<uint16_t>(stack_segment_after_psp + (stack_offset + 50) / 16 + 750);
    dos.keep_resident(resident_paragraphs, 0);
    return 0;
}

bool resident_core::dos_busy() const {
    pc::machine& m = k_.machine;
    unsigned c = m.peek8(criterr_ptr), i = m.peek8(indos_ptr);
    unsigned in_idle = entry(0x28).in_service ? 1 : 0;
    return static_cast<uint16_t>(c * 256 + i) > in_idle;
}

bool resident_core::hardware_busy() const {
    pc::machine& m = k_.machine;
    m.out(pc::port::pic_command, pc::pic::read_isr);
    if (m.in(pc::port::pic_command) != 0) return true;
    for (uint8_t v : {uint8_t{0x05}, uint8_t{0x09}, uint8_t{0x10}, uint8_t{0x13}})
        if (entry(v).in_service) return true;
    return false;
}

bool resident_core::can_pop_up() const {
    if (!popup_requested && !hotkey_seen) return false;
    if (popup_active || k_.monitor_busy) return false;
    return !dos_busy() && !hardware_busy();
}

void resident_core::safe_psp_call(const std::function<void()>& call) {
    bool guard = dos_version < 0x030A;  // old DOS keeps its own stacks straight only with the flag raised
    pc::machine& m = k_.machine;
    if (guard) m.poke8(criterr_ptr, static_cast<uint8_t>(m.peek8(criterr_ptr) + 1));
    call();
    if (guard) m.poke8(criterr_ptr, static_cast<uint8_t>(m.peek8(criterr_ptr) - 1));
}

void resident_core::pop_up() {
    pc::machine& m = k_.machine;
    pc::dos_state& dos = m.dos();
    // The pop-up's own Ctrl-Break, Ctrl-C and critical-error handlers.
    std::array<std::pair<uint8_t, pc::interrupt_handler>, 3> saved_vectors{{{0x1B, {}}, {0x23, {}}, {0x24, {}}}};
    bool dos2 = (dos_version >> 8) == 2;
    for (auto& [vec, handler] : saved_vectors) handler = dos.get_vector(vec);
    dos.set_vector(0x1B, [](pc::cpu_regs&) {});
    dos.set_vector(0x23, [](pc::cpu_regs&) {});
    dos.set_vector(0x24, [dos2](pc::cpu_regs& r) { r.set_al(dos2 ? 0 : 3); });
    bool ctrl_break = dos.ctrl_break();
    dos.set_ctrl_break(false);
    bool extended = flag_beside_indos(dos_version);
    pc::extended_error error = extended ? dos.get_extended_error() : pc::extended_error{};
    uint16_t interrupted_psp = 0;
    safe_psp_call([&] { interrupted_psp = dos.current_psp(); });
    safe_psp_call([&] { dos.set_current_psp(psp); });
    pc::far_ptr interrupted_dta = dos.dta();
    dos.set_dta(program_dta);

    struct restore {
        resident_core& core;
        std::function<void()> back;
        ~restore() { back(); }
    } guard{*this, [&] {
                dos.set_dta(interrupted_dta);
                safe_psp_call([&] { dos.set_current_psp(interrupted_psp); });
                if (extended) dos.set_extended_error(error);
                dos.set_ctrl_break(ctrl_break);
                for (auto& [vec, handler] : saved_vectors) dos.set_vector(vec, handler);
                hotkey_seen = 0;
                popup_requested = 0;
            }};
    m.enable_interrupts();  // the planner runs with ticks and keys arriving
    if (activate_) activate_();
}

}  // namespace resident
