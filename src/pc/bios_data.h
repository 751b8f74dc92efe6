// Fixed addresses of the PC: the BIOS data area, the video pages, the shift-state bits, the I/O ports
// and their bits.
#pragma once

#include <cstdint>

namespace pc {

namespace bda {  // BIOS data area, segment 0040h
inline constexpr uint16_t segment = 0x0040;
inline constexpr uint16_t shift_state = 0x17;      // byte: shift and lock keys
inline constexpr uint16_t keyboard_head = 0x1A;    // word: offset of the next key word to read
inline constexpr uint16_t keyboard_tail = 0x1C;    // word: offset where the next key word goes
inline constexpr uint16_t keyboard_buffer = 0x1E;  // 16 words, 1Eh..3Dh
inline constexpr uint16_t keyboard_buffer_end = 0x3E;
inline constexpr uint16_t video_mode = 0x49;       // byte: BIOS video mode
inline constexpr uint16_t video_columns = 0x4A;    // word: 80
inline constexpr uint16_t cursor_position = 0x50;  // word, page 0: column in the low byte, row in the high
inline constexpr uint16_t cursor_shape = 0x60;     // word: end line in the low byte, start line in the high
inline constexpr uint16_t tick_count = 0x6C;       // dword: ticks since midnight
inline constexpr uint16_t midnight_flag = 0x70;    // byte: 1 once the tick count has wrapped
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
inline constexpr uint16_t pic_command = 0x20;    // write 0Bh then read: in-service bits; write 20h: end of interrupt
inline constexpr uint16_t keyboard_data = 0x60;  // last scan code
inline constexpr uint16_t speaker_gate = 0x61;   // bits 0 and 1: timer gate and speaker data
inline constexpr uint16_t timer_channel2 = 0x42;
inline constexpr uint16_t timer_control = 0x43;
inline constexpr uint16_t cga_mode_control = 0x3D8;
inline constexpr uint16_t cga_status = 0x3DA;  // bit 0 horizontal, bit 3 vertical retrace
}  // namespace port

// Bits and commands of those ports.
namespace pic {
inline constexpr uint8_t irq0_timer = 0x01;     // in-service and request bit of the timer
inline constexpr uint8_t irq1_keyboard = 0x02;  // ... of the keyboard
inline constexpr uint8_t end_of_interrupt = 0x20;
inline constexpr uint8_t read_isr = 0x0B;  // the next read of the command port gives the in-service bits
inline constexpr uint8_t read_irr = 0x0A;  // ... the request bits
}  // namespace pic
namespace speaker {
inline constexpr uint8_t timer_gate = 0x01;
inline constexpr uint8_t data = 0x02;
inline constexpr uint8_t on = timer_gate | data;  // both: the tone of timer channel 2 sounds
}  // namespace speaker
inline constexpr uint8_t timer_select_channel2 = 0xB0;  // control word: channel 2, low byte then high byte
inline constexpr uint8_t cga_retrace_bits = 0x09;       // horizontal and vertical retrace of the status port

inline constexpr uint32_t timer_input_hz = 1193180;

}  // namespace pc
