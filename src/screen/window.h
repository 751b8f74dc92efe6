// Framed boxes that save the cells under them and put them back when they close.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "screen/video.h"

namespace screen {

struct box_style {
    uint8_t horizontal, vertical;
    uint8_t top_left, top_right, bottom_left, bottom_right;
    uint8_t fill;  // 0: the inside is not filled
};

extern const std::array<box_style, 13> box_styles;
inline constexpr int box_single = 4;  // every box of the programs

struct text_window {
    box_style chars{};
    uint8_t border_attr = 0;
    uint8_t fill_attr = 0;
    uint8_t top = 0;
    uint8_t left = 0;
    uint8_t last_row = 0;     // height - 1
    uint8_t last_column = 0;  // width - 1
    // The cells under the window, row by row; null while the window is closed.  A caller may take it
    // (to keep the screen in a file) and put one back before window_close.
    std::unique_ptr<uint16_t[]> saved;

    int height() const { return last_row + 1; }
    int width() const { return last_column + 1; }
};

void window_init(text_window& w, int row, int col, int style, int height, int width, uint8_t border_attr,
                 uint8_t fill_attr);
// Saves once; a window whose cells cannot be saved stays closed and is not drawn by window_open.
uint16_t* window_save(display& d, text_window& w);
void window_border(display& d, const text_window& w);
void window_fill(display& d, const text_window& w);
void window_open(display& d, text_window& w, int row, int col, int style, int height, int width, uint8_t border_attr,
                 uint8_t fill_attr);
void window_close(display& d, text_window& w);

}  // namespace screen
