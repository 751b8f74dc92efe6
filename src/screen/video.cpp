/*
 * Drives the text screen, keyboard and speaker through BIOS calls, video memory and adapter ports.
 * video_init settles the mode, and with it the segment, attributes and cursor shape that later
 * calls rely on; video_restore puts back what the first video_init saved. Single cells are written
 * at a horizontal retrace, while strings and attribute runs go out in one batch with the display
 * switched off. Mode 7 skips both kinds of waiting.
 */
#include "screen/video.h"

#include <string>

namespace screen {
namespace {

// Indexed by video mode; bulk_end writes the entry to switch the display back on, 0x29 for mode 3.
constexpr uint8_t mode_control_values[8] = {0x2C, 0x28, 0x2D, 0x29, 0x2A, 0x2E, 0x1E, 0x29};
constexpr int page_cells = pc::screen_rows * pc::screen_columns;

}  // namespace

const std::array<uint8_t, 15> colour_attrs_default = {0x01, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                                                      0x16, 0x17, 0x13, 0x34, 0x64, 0x74, 0x75};
const std::array<uint8_t, 15> mono_attrs_default = {0x01, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07,
                                                    0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07};

void abnormal_end(pc::machine& m, std::string_view message) {
    m.write_output(pc::output_stream::standard_output, message);
    m.write_output(pc::output_stream::standard_error, "\nAbnormal program termination\n");
    m.exit_program(3);
}

// The buffer needs length + 1 bytes; a negative length gives an empty string.
void fill_string(char* buffer, char ch, int length) {
    for (int i = 0; i < length; ++i) buffer[i] = ch;
    buffer[length < 0 ? 0 : length] = 0;
}

// ---------------------------------------------------------------------------------------------------------
// Video state

uint8_t display::get_video_mode() {
    pc::cpu_regs r;
    r.set_ah(0x0F);
    m_.interrupt(0x10, r);
    return r.al();
}

void display::set_video_mode(uint8_t mode) {
    pc::cpu_regs r;
    // AH is 0 because the mode fills just the low byte of AX, and 0 is the BIOS service that sets
    // the mode.
    r.ax = mode;
    m_.interrupt(0x10, r);
}

void display::video_init(uint16_t mode) {
    // True until the first call completes, so a repeated call cannot overwrite the mode and cursor
    // shape the program started with.
    if (video_ready_ == 0xFF) {
        saved_mode_ = get_video_mode();
        saved_shape_ = get_cursor_shape();
    }
    auto wanted = static_cast<uint8_t>(mode);
    // Any value other than 2, 3 or 7 means to stay in the mode now in force.
    if (wanted != 2 && wanted != 3 && wanted != 7) wanted = get_video_mode();
    current_mode_ = wanted;
    // Never between the monochrome and the colour adapter, never a mode already in force.
    if (current_mode_ != saved_mode_ && current_mode_ != 7 && saved_mode_ != 7) set_video_mode(current_mode_);
    bool mono = current_mode_ == 7;
    default_shape_ = mono ? 0x0B0C : 0x0607;
    default_attrs_ = mono ? &mono_attrs_default : &colour_attrs_default;
    screen_segment_ = mono ? pc::mono_segment : pc::colour_segment;
    set_cursor_shape(default_shape_);
    video_ready_ = 0x55;
}

void display::video_restore() {
    // Comes before the check, so a hidden cursor reappears even if video_init never ran.
    show_cursor();
    if (video_ready_ != 0x55) return;
    if (current_mode_ != saved_mode_ && current_mode_ != 7 && saved_mode_ != 7) set_video_mode(saved_mode_);
    set_cursor_shape(saved_shape_);
}

// ---------------------------------------------------------------------------------------------------------
// Cursor

// Video service 03h gives both: the position in DX, the shape in CX.
pc::cpu_regs display::read_cursor() {
    pc::cpu_regs r;
    r.set_ah(0x03);
    m_.interrupt(0x10, r);
    return r;
}

uint16_t display::get_cursor() { return read_cursor().dx; }

// The row is in the high byte and the column in the low byte: row 3, column 1 is 0x0301.
void display::set_cursor(uint16_t position) {
    pc::cpu_regs r;
    r.set_ah(0x02);
    r.dx = position;
    m_.interrupt(0x10, r);
}

uint16_t display::get_cursor_shape() { return read_cursor().cx; }

void display::set_cursor_shape(uint16_t shape) {
    pc::cpu_regs r;
    r.set_ah(0x01);
    r.cx = shape;
    m_.interrupt(0x10, r);
}

void display::push_cursor() {
    // abnormal_end does not return, so the index below stays within the 20 slots. Each push needs
    // its pop, or nested boxes use the stack up.
    if (cursor_top_ >= stack_depth) abnormal_end(m_, "\nCursor stack overflow\n");
    cursor_stack_[static_cast<size_t>(cursor_top_++)] = get_cursor();
}

void display::pop_cursor() {
    if (cursor_top_ <= 0) abnormal_end(m_, "\nCursor stack underflow\n");
    set_cursor(cursor_stack_[static_cast<size_t>(--cursor_top_)]);
}

// The hidden bit is part of the shape, so a push and pop also bring back whether the cursor was
// visible.
void display::push_shape() {
    if (shape_top_ >= stack_depth) abnormal_end(m_, "\nShape stack overflow\n");
    shape_stack_[static_cast<size_t>(shape_top_++)] = get_cursor_shape();
}

void display::pop_shape() {
    if (shape_top_ <= 0) abnormal_end(m_, "\nShape stack underflow\n");
    set_cursor_shape(shape_stack_[static_cast<size_t>(--shape_top_)]);
}

// ---------------------------------------------------------------------------------------------------------
// Cells

void display::write_at(int offset, uint16_t cell_word) {
    // Checks the page as a whole, not the row: a column past the right edge lands in the next row.
    if (offset < 0 || offset >= page_cells * 2) return;
    m_.poke16(screen_segment_, static_cast<uint16_t>(offset), cell_word);
}

// The colour adapter shows snow when its memory is touched outside a retrace.
void display::wait_horizontal_retrace_start() {
    // Left alone: the formatter takes the port read "in(...) &" for a declaration and drops the spaces.
    // clang-format off
    while (m_.in(pc::port::cga_status) & 0x01) {
    }
    // The loop above lets a retrace in progress run out, so the one below catches a new one at its
    // start. Interrupts go off first, since a handler running in between could use up the short
    // gap. They are still off on return, and the caller must enable them again after its access.
    m_.disable_interrupts();
    while (!(m_.in(pc::port::cga_status) & 0x01)) {
    }
    // clang-format on
}

void display::bulk_begin() {
    if (current_mode_ == 7) return;
    // clang-format off
    while (m_.in(pc::port::cga_status) & 0x08) {
    }
    // Waits for a vertical retrace to begin, not merely to be under way, before the display goes
    // off. bulk_end must follow, or the screen stays dark.
    while (!(m_.in(pc::port::cga_status) & 0x08)) {
    }
    // clang-format on
    m_.out(pc::port::cga_mode_control, 0x01);  // display off while the cells are written
}

void display::bulk_end() {
    if (current_mode_ == 7) return;
    m_.out(pc::port::cga_mode_control, mode_control_values[current_mode_ & 7]);
}

void display::poke_cell(int row, int col, uint16_t cell_word) {
    // Two bytes a cell: with 80 columns, row 3, column 1 is 3 * 160 + 2 = 482.
    int offset = row * pc::screen_columns * 2 + col * 2;
    if (current_mode_ != 7) {
        wait_horizontal_retrace_start();
        write_at(offset, cell_word);
        m_.enable_interrupts();
    } else {
        write_at(offset, cell_word);
    }
}

void display::put_cell(int row, int col, uint8_t attr, uint8_t ch) {
    // Attribute in the high byte, character in the low: 0x17 and 'A' make 0x1741.
    poke_cell(row, col, static_cast<uint16_t>(attr << 8 | ch));
}

uint16_t display::peek_cell(int row, int col) {
    int offset = row * pc::screen_columns * 2 + col * 2;
    auto read = [&] {
        // A position off the page reads as 0, just as write_at ignores writes there.
        return offset < 0 || offset >= page_cells * 2 ? uint16_t{0}
                                                      : m_.peek16(screen_segment_, static_cast<uint16_t>(offset));
    };
    if (current_mode_ == 7) return read();
    wait_horizontal_retrace_start();
    uint16_t v = read();
    m_.enable_interrupts();
    return v;
}

// Text that runs past the right edge is not clipped but continues in the next row; a NUL ends it
// early.
void display::put_string(int row, int col, uint8_t attr, std::string_view text) {
    bulk_begin();
    int line_start = row * pc::screen_columns * 2 + col * 2;
    int offset = line_start;
    for (char ch : text) {
        if (ch == 0) break;
        if (ch == '\n') {  // the next row, at the starting column
            line_start += pc::screen_columns * 2;
            offset = line_start;
            continue;
        }
        write_at(offset, static_cast<uint16_t>(attr << 8 | static_cast<uint8_t>(ch)));
        offset += 2;
    }
    bulk_end();
}

void display::paint_attr(int row, int col, uint8_t attr, int count) {
    bulk_begin();
    int offset = row * pc::screen_columns * 2 + col * 2;
    for (int i = 0; i < count; ++i, offset += 2) {
        // Goes on instead of stopping, because a run that starts before the page may still reach
        // it.
        if (offset < 0 || offset >= page_cells * 2) continue;
        // The attribute is the odd byte of the cell, so the character stays as it is.
        m_.poke8(screen_segment_, static_cast<uint16_t>(offset + 1), attr);
    }
    bulk_end();
}

void display::draw_hline(int row, int col, uint8_t attr, uint8_t ch, int count) {
    for (int i = 0; i < count; ++i) put_cell(row, col + i, attr, ch);
}

void display::draw_vline(int row, int col, uint8_t attr, uint8_t ch, int count) {
    for (int i = 0; i < count; ++i) put_cell(row + i, col, attr, ch);
}

void display::clear_screen(uint8_t attr) {
    pc::cpu_regs r;
    // Service 06h scrolls a window up, and a count of 0 in AL blanks it entirely. CX and DX are
    // its corners, from row 0, column 0 to row 24, column 79.
    r.ax = 0x0600;
    r.set_bh(attr);
    r.cx = 0x0000;
    r.dx = 0x184F;
    m_.interrupt(0x10, r);
}

// ---------------------------------------------------------------------------------------------------------
// Keyboard, speaker, clock

uint16_t display::get_key() {
    // Waits until a key arrives and takes it from the buffer: scan code in AH, character in AL.
    pc::cpu_regs r;
    r.set_ah(0x00);
    m_.interrupt(0x16, r);
    return r.ax;
}

uint16_t display::key_ready() {
    pc::cpu_regs r;
    r.set_ah(0x01);
    m_.interrupt(0x16, r);
    // The BIOS sets the zero flag when no key waits. Otherwise the key is returned but stays in
    // the buffer for get_key.
    return r.zero() ? 0 : r.ax;
}

void display::beep() { m_.dos().console_output(7); }

void display::sound_tone(unsigned frequency, uint16_t cycles) {
    // The lower limit also keeps the divisor within the 16 bits the timer channel takes.
    if (frequency < 50 || frequency > 15000) return;
    unsigned divisor = pc::timer_input_hz / frequency;
    // Prepares channel 2 to take its divisor as low byte, then high byte, so the order of the next
    // two writes matters.
    m_.out(pc::port::timer_control, 0xB6);
    m_.out(pc::port::timer_channel2, static_cast<uint8_t>(divisor));
    m_.out(pc::port::timer_channel2, static_cast<uint8_t>(divisor >> 8));
    // 0 stands for 65536 cycles, not for silence.
    uint32_t count = cycles == 0 ? 65536u : cycles;
    for (uint32_t i = 0; i < count; ++i) {
        // Sets the two speaker bits and writes the port's other bits back as read. One cycle is 2
        // ticks of tone and 2 of silence, and a key is looked for after it, so at least one tone
        // sounds.
        m_.out(pc::port::speaker_gate, static_cast<uint8_t>(m_.in(pc::port::speaker_gate) | 0x03));
        wait_ticks(2);
        m_.out(pc::port::speaker_gate, static_cast<uint8_t>(m_.in(pc::port::speaker_gate) & ~0x03));
        wait_ticks(2);
        if (key_ready()) break;  // the key stays in the buffer for the caller
    }
    m_.out(pc::port::speaker_gate, static_cast<uint8_t>(m_.in(pc::port::speaker_gate) & ~0x03));
}

void display::wait_ticks(uint32_t n) {
    // Counted as ticks gone by, so a wait across midnight (the count starts again at 0) still ends.
    uint32_t last = m_.tick_count();
    uint32_t passed = 0;
    // The first tick may come almost at once, so waiting for 2 ticks lasts between one and two
    // full tick periods; n = 0 returns immediately.
    while (passed < n) {
        m_.wait_for_tick();
        uint32_t now = m_.tick_count();
        // With the last count at ticks_per_day - 1 and the new one at 0, this adds 1.
        passed += now >= last ? now - last : now + pc::ticks_per_day - last;
        last = now;
    }
}

}  // namespace screen
