/*
 * Draws framed boxes on a character display and puts back what they covered. Opening a window
 * stores its geometry and colours, copies the covered cells into the window's own buffer, and only
 * then paints the frame and the inside. Closing writes the cells back in the same row-by-row order
 * and frees the buffer. That buffer doubles as the open flag, so a box that was only initialised
 * and painted has nothing for a close to restore.
 */
#include "screen/window.h"

#include <new>

namespace screen {

const std::array<box_style, 13> box_styles = {{
    {0xC4, 0xB3, 0xDA, 0xBF, 0xC0, 0xD9, 0xB0},
    {0xC4, 0xBA, 0xD6, 0xB7, 0xD3, 0xBD, 0x20},
    {0xCD, 0xB3, 0xD5, 0xB8, 0xD4, 0xBE, 0xB2},
    {0xCD, 0xBA, 0xC9, 0xBB, 0xC8, 0xBC, 0xCE},
    {0xC4, 0xB3, 0xDA, 0xBF, 0xC0, 0xD9, 0x20},
    {0xC4, 0xB3, 0xDA, 0xBF, 0xC0, 0xD9, 0xC5},
    {0xC4, 0xBA, 0xD6, 0xB7, 0xD3, 0xBD, 0xCE},
    {0xCD, 0xB3, 0xD5, 0xB8, 0xD4, 0xBE, 0xD8},
    {0xCD, 0xBA, 0xC9, 0xBB, 0xC8, 0xBC, 0xB1},
    {0xC4, 0xB3, 0xDA, 0xBF, 0xC0, 0xD9, 0xB0},
    {0xCD, 0xBA, 0xC9, 0xBB, 0xC8, 0xBC, 0x20},
    {0xC4, 0xB3, 0xDA, 0xBF, 0xC0, 0xD9, 0x20},
    {0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20},
}};

void window_init(text_window& w, int row, int col, int style, int height, int width, uint8_t border_attr,
                 uint8_t fill_attr) {
    // A style outside 0 to 12 falls back to box_single, so -1 and 13 both pick row 4 instead of
    // reading past the table.
    w.chars = box_styles[static_cast<size_t>(style >= 0 && style < 13 ? style : box_single)];
    w.border_attr = border_attr;
    w.fill_attr = fill_attr;
    w.top = static_cast<uint8_t>(row);
    w.left = static_cast<uint8_t>(col);
    // Stored as offsets from the top left corner: height 7 at row 7 gives 6, so the bottom edge is
    // row 13. Height and width must be 1 to 256 to fit the byte.
    w.last_row = static_cast<uint8_t>(height - 1);
    w.last_column = static_cast<uint8_t>(width - 1);
    // Cells still held are dropped without being put back, so close an open window before
    // initialising it again.
    w.saved.reset();
}

uint16_t* window_save(display& d, text_window& w) {
    // A second copy would pick up the window's own frame in place of what lies beneath it.
    if (w.saved) return w.saved.get();
    size_t cells = static_cast<size_t>(w.height()) * static_cast<size_t>(w.width());
    w.saved.reset(new (std::nothrow) uint16_t[cells]);
    if (!w.saved) return nullptr;
    size_t i = 0;
    for (int r = 0; r < w.height(); ++r)
        for (int c = 0; c < w.width(); ++c) w.saved[i++] = d.peek_cell(w.top + r, w.left + c);
    return w.saved.get();
}

void window_border(display& d, const text_window& w) {
    int h = w.last_row, wd = w.last_column;
    d.draw_hline(w.top, w.left + 1, w.border_attr, w.chars.horizontal, wd - 1);
    d.draw_hline(w.top + h, w.left + 1, w.border_attr, w.chars.horizontal, wd - 1);
    d.draw_vline(w.top + 1, w.left, w.border_attr, w.chars.vertical, h - 1);
    d.draw_vline(w.top + 1, w.left + wd, w.border_attr, w.chars.vertical, h - 1);
    d.put_cell(w.top, w.left, w.border_attr, w.chars.top_left);
    d.put_cell(w.top, w.left + wd, w.border_attr, w.chars.top_right);
    d.put_cell(w.top + h, w.left, w.border_attr, w.chars.bottom_left);
    d.put_cell(w.top + h, w.left + wd, w.border_attr, w.chars.bottom_right);
}

void window_fill(display& d, const text_window& w) {
    if (w.chars.fill == 0) return;
    // Stays inside the frame: with height 7 it fills the five rows top + 1 to top + 5.
    for (int r = w.top + 1; r < w.top + w.last_row; ++r)
        d.draw_hline(r, w.left + 1, w.fill_attr, w.chars.fill, w.last_column - 1);
}

void window_open(display& d, text_window& w, int row, int col, int style, int height, int width, uint8_t border_attr,
                 uint8_t fill_attr) {
    window_init(w, row, col, style, height, width, border_attr, fill_attr);
    if (!window_save(d, w)) return;  // what it covers could not be put back: draw nothing
    window_border(d, w);
    window_fill(d, w);
}

void window_close(display& d, text_window& w) {
    if (!w.saved) return;
    size_t i = 0;
    for (int r = 0; r < w.height(); ++r)
        for (int c = 0; c < w.width(); ++c) d.poke_cell(w.top + r, w.left + c, w.saved[i++]);
    // Marks the window closed, so a second close cannot paint old cells over newer output.
    w.saved.reset();
}

}  // namespace screen
