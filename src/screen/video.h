// Video output, keyboard and cursor stacks: the lowest layer of the screen and dialog library.
// One `display` holds the library's state for a program (video state, the two cursor stacks, the
// help file) and reaches the machine only through `pc`.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string_view>
#include <vector>

#include "pc/pc.h"

namespace screen {

inline constexpr int stack_depth = 20;

// The default attribute tables: colour, and monochrome (mode 7).
extern const std::array<uint8_t, 15> colour_attrs_default;
extern const std::array<uint8_t, 15> mono_attrs_default;

// The two nibbles of an attribute swapped: the highlight or reverse colour.
constexpr uint8_t swap_nibbles(uint8_t attr) { return static_cast<uint8_t>(attr << 4 | attr >> 4); }

// The help file a program has open (see help.h).
// The help file, read whole when it is opened.
struct help_state {
    std::vector<uint8_t> bytes;
    bool is_open = false;
    bool damaged = false;  // read, but its index does not describe it
};

class display {
public:
    explicit display(pc::machine& m) : m_(m) {}
    pc::machine& machine() { return m_; }

    // Video state.
    void video_init(uint16_t mode);
    void video_restore();
    uint8_t get_video_mode();
    void set_video_mode(uint8_t mode);
    uint8_t current_mode() const { return current_mode_; }
    uint8_t saved_mode() const { return saved_mode_; }
    uint16_t screen_segment() const { return screen_segment_; }
    const std::array<uint8_t, 15>& default_attrs() const { return *default_attrs_; }
    uint16_t default_shape() const { return default_shape_; }

    // The cursor, through the video BIOS, and its two stacks.
    uint16_t get_cursor();
    void set_cursor(uint16_t position);
    void set_cursor_rc(int row, int col) { set_cursor(static_cast<uint16_t>(row * 256 + col)); }
    uint16_t get_cursor_shape();
    void set_cursor_shape(uint16_t shape);
    void hide_cursor() { set_cursor_shape(get_cursor_shape() | pc::cursor_hidden_bit); }
    void show_cursor() { set_cursor_shape(static_cast<uint16_t>(get_cursor_shape() & ~pc::cursor_hidden_bit)); }
    void push_cursor();
    void pop_cursor();
    void push_shape();
    void pop_shape();

    // Cells, straight into video memory (snow-free on the colour adapter).
    void put_cell(int row, int col, uint8_t attr, uint8_t ch);
    void poke_cell(int row, int col, uint16_t cell_word);
    uint16_t peek_cell(int row, int col);
    void put_string(int row, int col, uint8_t attr, std::string_view text);
    void paint_attr(int row, int col, uint8_t attr, int count);
    void draw_hline(int row, int col, uint8_t attr, uint8_t ch, int count);
    void draw_vline(int row, int col, uint8_t attr, uint8_t ch, int count);
    void clear_screen(uint8_t attr);

    // Keyboard, speaker, clock.
    uint16_t get_key();
    uint16_t key_ready();
    void beep();
    void sound_tone(unsigned frequency, uint16_t cycles);
    void wait_ticks(uint32_t n);

    help_state& help() { return help_; }

private:
    pc::cpu_regs read_cursor();
    // A cell at a byte offset of the screen; offsets off the page are left alone.
    void write_at(int offset, uint16_t cell_word);
    void wait_horizontal_retrace_start();
    void bulk_begin();
    void bulk_end();

    pc::machine& m_;
    uint8_t saved_mode_ = 0;
    uint8_t current_mode_ = 3;
    uint8_t video_ready_ = 0xFF;
    uint16_t screen_segment_ = pc::colour_segment;
    const std::array<uint8_t, 15>* default_attrs_ = &colour_attrs_default;
    uint16_t saved_shape_ = 0;
    uint16_t default_shape_ = 0x0607;
    std::array<uint16_t, stack_depth> cursor_stack_{};
    int cursor_top_ = 0;
    std::array<uint16_t, stack_depth> shape_stack_{};
    int shape_top_ = 0;
    help_state help_;
};

// buffer[0 .. length-1] = ch, buffer[length] = 0.
void fill_string(char* buffer, char ch, int length);

// An unrecoverable error: the message on standard output, then "Abnormal program termination" on
// standard error, and the program ends with status 3.
[[noreturn]] void abnormal_end(pc::machine& m, std::string_view message);

}  // namespace screen
