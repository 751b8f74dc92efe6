#include "resident/resident_core.h"

#include <stdexcept>
#include <string>

#include "pc/keys.h"
#include "resident/alarm.h"

namespace resident {
namespace {

constexpr uint16_t dos_3_10 = 0x030A;
bool flag_beside_indos(uint16_t version) { return version >= dos_3_10 && (version >> 8) < 10; }

// The code DOS runs while it waits for a key: a compare (80h 3Eh) or test (F6h 06h) of the critical-
// error flag, a jump back, and the int 28h (CDh 28h); the flag's offset is the operand of the first.
constexpr uint8_t int_opcode = 0xCD, idle_vector = 0x28;
constexpr uint16_t compare_with_zero = 0x3E80, test_against_ff = 0x06F6;

// The pop-up's critical-error answer: ignore on DOS 2, fail from DOS 3 on.
constexpr uint8_t criterr_ignore = 0, criterr_fail = 3;

}  // namespace

resident_core::resident_core(kalend_state& k, store::appointment_store& s, std::function<void()> activate)
    : k_(k),
      store_(s),
      activate_(std::move(activate)) {}

// A handler reached before install_resident saved what it chains to is a fault of the program, not
// something to paper over by calling another entry.
void resident_core::previous(vector_slot slot, pc::cpu_regs& r) {
    hooked_vector& e = vectors[slot];
    if (!e.previous) throw std::logic_error("interrupt " + std::to_string(e.vector) + " has no previous handler");
    e.previous(r);
}

void resident_core::counted(vector_slot slot, pc::cpu_regs& r) {
    hooked_vector& e = vectors[slot];
    ++e.in_service;
    struct leave {
        uint8_t& count;
        ~leave() { --count; }
    } done{e.in_service};
    previous(slot, r);
}

void resident_core::print_screen_handler(pc::cpu_regs& r) { counted(print_screen_slot, r); }
void resident_core::video_handler(pc::cpu_regs& r) { counted(video_slot, r); }
void resident_core::disk_handler(pc::cpu_regs& r) { counted(disk_slot, r); }

void resident_core::pop_up_if_safe() {
    if (!can_pop_up()) return;
    popup_active = flag_set;
    struct leave {
        uint8_t& active;
        ~leave() { active = 0; }
    } done{popup_active};
    pop_up();
}

void resident_core::timer_handler(pc::cpu_regs& r) {
    hooked_vector& e = vectors[timer_slot];
    previous(timer_slot, r);  // the count first, and the controller acknowledged
    alarm_tick(k_, store_);
    if (e.in_service) return;
    ++e.in_service;
    if (k_.machine.midnight_flag() == 1) k_.pending_reasons |= reason_midnight;
    if (k_.pending_reasons) {
        k_.background_reasons = k_.pending_reasons;
        k_.pending_reasons = 0;
        popup_requested = flag_set;
    }
    pop_up_if_safe();
    --e.in_service;
}

void resident_core::keyboard_handler(pc::cpu_regs& r) {
    hooked_vector& e = vectors[keyboard_slot];
    uint8_t scan_code = k_.machine.in(pc::port::keyboard_data);  // before the BIOS takes it
    previous(keyboard_slot, r);
    if (e.in_service || hotkey_seen) return;
    ++e.in_service;
    k_.machine.enable_interrupts();
    if (scan_code == hot_scan && (k_.machine.shift_state() & hot_key_shift_mask) == (hot_shift & hot_key_shift_mask)) {
        hotkey_seen = flag_set;
        if (k_.monitor_busy && !popup_active) hotkey_kept = flag_set;
    }
    --e.in_service;
}

void resident_core::idle_handler(pc::cpu_regs& r) {
    hooked_vector& e = vectors[idle_slot];
    previous(idle_slot, r);
    if (e.in_service) return;
    ++e.in_service;
    pop_up_if_safe();
    --e.in_service;
}

void resident_core::multiplex_handler(pc::cpu_regs& r) {
    if (r.ah() != id) return previous(multiplex_slot, r);
    if (r.al() == 0) r.set_al(multiplex_installed);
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
        if (m.peek8(seg, static_cast<uint16_t>(p)) != int_opcode ||
            m.peek8(seg, static_cast<uint16_t>(p + 1)) != idle_vector)
            continue;
        if (p >= 7 && m.peek16(seg, static_cast<uint16_t>(p - 7)) == compare_with_zero) {
            criterr_ptr = {seg, m.peek16(seg, static_cast<uint16_t>(p - 5))};
            return true;
        }
        if (p >= 12 && m.peek16(seg, static_cast<uint16_t>(p - 12)) == test_against_ff) {
            criterr_ptr = {seg, m.peek16(seg, static_cast<uint16_t>(p - 10))};
            return true;
        }
    }
    return false;
}

int resident_core::install_resident(uint8_t shift, uint8_t scan, uint8_t multiplex) {
    pc::machine& m = k_.machine;
    pc::dos_state& dos = m.dos();
    psp = dos.program_psp();
    hot_scan = scan, hot_shift = shift, id = multiplex;
    if (const pc::key_def* key = pc::key_by_make_code(scan))
        k_.hot_key_word = pc::key_word_for(*key, static_cast<uint8_t>(shift & hot_key_shift_mask));
    popup_requested = 0;
    if (dos.version().major < 2) return refused_dos_1;
    dos_version = dos.version().word();
    bool empty_multiplex = false;
    if (dos.version().major == 2) {
        if (!dos.get_vector(0x2F)) {
            empty_multiplex = true;  // no multiplex handler: no spooler, and no copy of us either
        } else {
            pc::cpu_regs r;
            r.ax = spooler_probe;
            m.interrupt(0x2F, r);
            if (r.ah() != spooler_probe >> 8) return refused_print_spooler;
        }
    }
    if (!empty_multiplex) {
        pc::cpu_regs r;
        r.set_ah(id);
        r.set_al(0);
        m.interrupt(0x2F, r);
        if (r.al() != 0) return refused_resident;
    }
    if (!locate_dos_flags()) return refused_no_error_flag;
    if (empty_multiplex) dos.set_vector(0x2F, [](pc::cpu_regs&) {});

    using handler = void (resident_core::*)(pc::cpu_regs&);
    constexpr std::array<handler, 7> handlers{&resident_core::print_screen_handler, &resident_core::timer_handler,
                                              &resident_core::keyboard_handler,     &resident_core::video_handler,
                                              &resident_core::disk_handler,         &resident_core::idle_handler,
                                              &resident_core::multiplex_handler};
    for (size_t slot = 0; slot < vectors.size(); ++slot) {
        hooked_vector& v = vectors[slot];
        v.previous = dos.get_vector(v.vector);
        v.in_service = 0;
        dos.set_vector(v.vector, [this, h = handlers[slot]](pc::cpu_regs& r) { (this->*h)(r); });
    }

    k_.clock_now = clock_from_ticks(m.tick_count());  // the planner's clock, before the first alarm check
    // Where the machine tells of files other programs change, the monitor rests until something is due
    // (up to an hour: the host wakes at each half hour anyway); else it looks at them every 91 ticks.
    k_.files_followed = m.watch_files(k_.startup_dir, {"kalend.idx", "kalend.idx.jnl", "klconfig.fle"});
    if (k_.files_followed) m.set_longest_rest(int64_t{pc::ticks_per_day} / 24);
    k_.files_seen = m.files_changed();
    k_.clock_sets_seen = m.clock_sets();
    // The first look comes 91 ticks on, once the shell is up: alarms missed before the start ring then.
    k_.last_look_tick = m.now_tick();
    k_.next_look_tick = k_.last_look_tick + alarm_check_ticks;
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
    unsigned in_idle = vectors[idle_slot].in_service ? 1 : 0;
    return static_cast<uint16_t>(c * 256 + i) > in_idle;
}

bool resident_core::hardware_busy() const {
    pc::machine& m = k_.machine;
    m.out(pc::port::pic_command, pc::pic::read_isr);
    if (m.in(pc::port::pic_command) != 0) return true;
    for (vector_slot slot : {print_screen_slot, keyboard_slot, video_slot, disk_slot})
        if (vectors[slot].in_service) return true;
    return false;
}

bool resident_core::can_pop_up() const {
    if (!popup_requested && !hotkey_seen) return false;
    if (popup_active || k_.monitor_busy) return false;
    return !dos_busy() && !hardware_busy();
}

void resident_core::safe_psp_call(const std::function<void()>& call) {
    bool guard = dos_version < dos_3_10;  // old DOS keeps its own stacks straight only with the flag raised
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
    dos.set_vector(0x24, [dos2](pc::cpu_regs& r) { r.set_al(dos2 ? criterr_ignore : criterr_fail); });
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
                hotkey_seen = hotkey_kept;
                hotkey_kept = 0;
                popup_requested = 0;
            }};
    m.enable_interrupts();  // the planner runs with ticks and keys arriving
    k_.hotkey_pressed = hotkey_seen != 0;
    if (activate_) activate_();
}

}  // namespace resident
