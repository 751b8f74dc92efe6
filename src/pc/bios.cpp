/*
 * Sets up the BIOS interrupt handlers of the emulated PC: timer, keyboard, video, disk and a few
 * that do nothing. The handlers share their state through the BIOS data area in the machine's
 * memory, so a program that reads this memory directly sees the same values as one that calls a
 * service. keyboard_interrupt puts keys in the buffer and keyboard_services takes them out. The
 * handlers hold the machine by reference, so it must outlive the vectors set here.
 */
#include "pc/bios.h"

#include <algorithm>

#include "pc/pc.h"

namespace pc {
namespace {

// The PC's interrupt controller holds back interrupts of the same and lower priority until it gets
// this command, so both hardware handlers end with it.
void end_of_interrupt(machine& m) { m.out(port::pic_command, pic::end_of_interrupt); }

void timer_tick(machine& m) {
    uint32_t count = m.tick_count() + 1;
    // The count runs from 0 to ticks_per_day - 1. The flag is set to 1, not counted up, so two
    // midnights that nobody asked about look like one.
    if (count >= ticks_per_day) {
        count = 0;
        m.poke8(bda::segment, bda::midnight_flag, 1);
    }
    // Stored before the hook is called, so a 1Ch handler reads the new count.
    m.poke32(bda::segment, bda::tick_count, count);
    cpu_regs r;
    m.interrupt(0x1C, r);  // the user timer hook, empty unless someone sets it
    end_of_interrupt(m);
}

void set_shift_bit(machine& m, uint8_t bit, bool on) {
    uint8_t s = m.shift_state();
    m.poke8(bda::segment, bda::shift_state, static_cast<uint8_t>(on ? s | bit : s & ~bit));
}

void toggle_shift_bit(machine& m, uint8_t bit) { set_shift_bit(m, bit, !(m.shift_state() & bit)); }

// The ring is full: the BIOS drops the key and beeps.
void full_buffer_beep(machine& m) {
    // Channel 2, low byte then high byte, square wave. The next two writes must keep that order:
    // they make 0x054D = 1357, and 1193182 / 1357 is about 879 Hz.
    m.out(port::timer_control, 0xB6);
    m.out(port::timer_channel2, 0x4D);  // about 900 Hz
    m.out(port::timer_channel2, 0x05);
    // The two low bits connect the timer to the speaker; the others belong to other hardware and
    // are kept.
    m.out(port::speaker_gate, static_cast<uint8_t>(m.in(port::speaker_gate) | 0x03));
    m.out(port::speaker_gate, static_cast<uint8_t>(m.in(port::speaker_gate) & ~0x03));
}

void keyboard_interrupt(machine& m) {
    uint8_t code = m.in(port::keyboard_data);
    // A key sends its code when pressed and the same code with break_bit when released. Shift,
    // Ctrl and Alt follow both; the lock keys act on the press alone, or the release would undo
    // it.
    bool released = code & break_bit;
    uint8_t make = code & static_cast<uint8_t>(~break_bit);
    switch (make) {
    case make_right_shift: set_shift_bit(m, shift_right, !released); break;
    case make_left_shift: set_shift_bit(m, shift_left, !released); break;
    case make_ctrl: set_shift_bit(m, shift_ctrl, !released); break;
    case make_alt: set_shift_bit(m, shift_alt, !released); break;
    case make_caps_lock:
        if (!released) toggle_shift_bit(m, shift_caps_lock);
        break;
    case make_num_lock:
        if (!released) toggle_shift_bit(m, shift_num_lock);
        break;
    case make_scroll_lock:
        if (!released) toggle_shift_bit(m, shift_scroll_lock);
        break;
    default:
        if (released) break;
        // Insert flips its state bit and is then stored as a key like the others.
        if (make == make_insert) toggle_shift_bit(m, shift_insert);
        // A word of 0 means the key has nothing to store; the test comes first, so it never
        // reaches the buffer. The beep is only for a word that store_key refuses.
        if (uint16_t word = m.key_word_latch(); word != 0 && !m.store_key(word)) full_buffer_beep(m);
        break;
    }
    end_of_interrupt(m);
}

void clear_rect(machine& m, int top, int left, int bottom, int right, uint8_t attr) {
    // Both ends are included. The attribute is the high byte of a cell and the character the low
    // one: 0x07 with a space is 0x0720.
    for (int r = top; r <= bottom; ++r)
        for (int c = left; c <= right; ++c) m.set_cell(r, c, static_cast<uint16_t>(attr << 8 | ' '));
}

// Services 06h (up) and 07h (down): scroll a window by AL lines, 0 blanking it, new lines in BH.
void scroll_window(machine& m, cpu_regs& r, bool up) {
    int top = r.ch(), left = r.cl();
    // Callers may pass a corner beyond the screen, such as DX = FFFFh, to mean the last cell. A
    // window starting off the screen ends up empty and is left alone.
    int bottom = std::min<int>(r.dh(), screen_rows - 1), right = std::min<int>(r.dl(), screen_columns - 1);
    if (top > bottom || left > right) return;
    int height = bottom - top + 1;
    // With rows 5 to 10 and AL = 2, scrolling up copies rows 7 to 10 onto 5 to 8 and blanks 9 and
    // 10. At AL = 0 or the full height nothing is copied and all is blanked.
    int lines = r.al() == 0 || r.al() >= height ? height : r.al();
    for (int i = 0; i < height - lines; ++i) {
        // Up works from the top row down and down from the bottom row up, so each row is read
        // before it is overwritten.
        int to = up ? top + i : bottom - i;
        int from = up ? to + lines : to - lines;
        for (int c = left; c <= right; ++c) m.set_cell(to, c, m.cell(from, c));
    }
    if (up) clear_rect(m, bottom - lines + 1, left, bottom, right, r.bh());
    else clear_rect(m, top, left, top + lines - 1, right, r.bh());
}

void video_services(machine& m, cpu_regs& r) {
    switch (r.ah()) {
    case 0x00: {  // set mode; bit 7 keeps the screen
        // Bit 7 is a request, not part of the mode, so it is not stored and service 0Fh never
        // reports it.
        uint8_t mode = r.al() & 0x7F;
        m.poke8(bda::segment, bda::video_mode, mode);
        m.poke16(bda::segment, bda::video_columns, screen_columns);
        if (!(r.al() & 0x80)) clear_rect(m, 0, 0, screen_rows - 1, screen_columns - 1, 0x07);
        m.poke16(bda::segment, bda::cursor_position, 0);
        m.poke16(bda::segment, bda::cursor_shape, mode == 7 ? 0x0B0C : 0x0607);
        break;
    }
    case 0x01: m.poke16(bda::segment, bda::cursor_shape, r.cx); break;
    case 0x02:
        // There is only page 0; a cursor set for another page must not move the visible one.
        if (r.bh() == 0) m.poke16(bda::segment, bda::cursor_position, r.dx);
        break;
    case 0x03:
        r.dx = m.cursor_position();
        r.cx = m.cursor_shape();
        break;
    case 0x06: scroll_window(m, r, true); break;
    case 0x07: scroll_window(m, r, false); break;
    case 0x0F:
        r.set_al(m.video_mode());
        r.set_ah(screen_columns);
        r.set_bh(0);
        break;
    default: break;
    }
}

void keyboard_services(machine& m, cpu_regs& r) {
    switch (r.ah()) {
    case 0x00:
    case 0x10: {  // read a key, waiting for one
        // The buffer is filled by interrupt 09h. A caller that came with interrupts off would
        // otherwise wait for a key that cannot arrive.
        m.enable_interrupts();
        std::optional<uint16_t> k;
        while (!(k = m.take_key())) m.wait_for_key();
        r.ax = *k;
        break;
    }
    case 0x01:
    case 0x11: {  // is a key waiting?  ZF set when none
        m.enable_interrupts();
        m.poll();
        // The key is only looked at and stays in the buffer for service 00h. With none waiting, AX
        // is left as it was.
        std::optional<uint16_t> k = m.peek_key();
        r.set_zero(!k);
        if (k) r.ax = *k;
        break;
    }
    case 0x02: r.set_al(m.shift_state()); break;
    default: break;
    }
}

void disk_services(cpu_regs& r) {
    bool reset = r.ah() == 0x00;  // there are no disks behind this BIOS: only a reset succeeds
    // Carry set means failure, and AH = 01h is the BIOS status for an invalid request.
    r.set_ah(reset ? 0x00 : 0x01);
    r.set_carry(!reset);
}

}  // namespace

void install_bios(machine& m) {
    // An empty handler returns at once, so a program that calls or chains to one of these vectors
    // finds something there.
    auto nothing = [](cpu_regs&) {};
    m.set_vector(0x05, nothing);  // print screen: no printer
    m.set_vector(0x08, [&m](cpu_regs&) { timer_tick(m); });
    m.set_vector(0x09, [&m](cpu_regs&) { keyboard_interrupt(m); });
    m.set_vector(0x10, [&m](cpu_regs& r) { video_services(m, r); });
    m.set_vector(0x13, [](cpu_regs& r) { disk_services(r); });
    m.set_vector(0x16, [&m](cpu_regs& r) { keyboard_services(m, r); });
    // 1Bh is Ctrl-Break and 23h Ctrl-C: both are ignored until a program sets its own handler.
    m.set_vector(0x1B, nothing);
    m.set_vector(0x23, nothing);
    // Critical error: fail the call on DOS 3 and later; DOS 2 knows only ignore.
    m.set_vector(0x24, [&m](cpu_regs& r) { r.set_al(m.dos().version().major >= 3 ? 3 : 0); });
    m.set_vector(0x28, nothing);
    // Multiplex: no one answers.  DOS 2 has no handler there at all.
    if (m.dos().version().major >= 3) m.set_vector(0x2F, nothing);
}

}  // namespace pc
