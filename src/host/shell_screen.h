// The hosted shell's terminal: a libtsm emulator fed with what the shell prints, its picture read
// back cell by cell, and its top-left 80x25 mirrored into the PC's video memory in code page 437 so
// the programs can save and restore it like any screen.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "host/unseen_output.h"
#include "pc/pc.h"

struct tsm_screen;
struct tsm_vte;

namespace host {

struct shell_cell {
    char32_t ch = ' ';    // 0 or a blank: nothing there
    uint8_t attr = 0x07;  // as a PC attribute: colours mapped to the sixteen, blink in bit 7
    bool bold = false, underline = false, inverse = false, blink = false;
    // The colours as the shell's program gave them, for a terminal that can show them: an index of the
    // 256-colour palette, or -1 for the terminal's own foreground or background.  Not swapped by inverse.
    int fg = -1, bg = -1;
};

// The cursor shape a program asks its terminal for (DECSCUSR, "CSI Ps SP q"), which the emulator does
// not keep: read from the output as it passes, across reads.  0 is the terminal's own shape.
class cursor_style_reader {
public:
    void feed(std::string_view bytes);
    int style() const { return style_; }

private:
    enum { ground, escape, csi, csi_space } state_ = ground;
    int param_ = 0;
    int style_ = 0;
};

class shell_screen {
public:
    // reply: the bytes the emulator answers the shell with (cursor reports and the like).
    // skip_unseen: text that scrolls away before it could be seen is not parsed (see unseen_output.h).
    shell_screen(int columns, int rows, std::function<void(std::string_view)> reply, bool skip_unseen = true);
    ~shell_screen();
    shell_screen(const shell_screen&) = delete;
    shell_screen& operator=(const shell_screen&) = delete;

    void feed(std::string_view bytes);
    void resize(int columns, int rows);
    int columns() const;
    int rows() const;
    int cursor_column() const;
    int cursor_row() const;
    bool cursor_hidden() const;
    // The cursor shape the shell's program asked for: 0 the terminal's own, 1-6 as DECSCUSR numbers them.
    int cursor_style() const { return style_.style(); }

    // Every cell of the picture, row by row.
    void for_each_cell(const std::function<void(int column, int row, const shell_cell&)>& visit) const;
    // The top-left 80x25 into the displayed page (cells beyond the picture blank), and the cursor.
    void mirror(pc::machine& m) const;
    // A PC key word, as the shell's program expects it in the modes it set (cursor keys, keypad).
    void key(uint16_t key_word);
    // Bytes of output left out because they could never be seen.
    uint64_t unseen_bytes() const { return unseen_.skipped(); }
    // Whether the shell's program asked for the application form of the cursor keys.
    bool application_keys();

private:
    static void write_back(tsm_vte*, const char* bytes, size_t len, void* self);
    tsm_screen* screen_ = nullptr;
    tsm_vte* vte_ = nullptr;
    std::function<void(std::string_view)> reply_;
    std::string* capture_ = nullptr;
    bool skip_unseen_;
    cursor_style_reader style_;
    unseen_output unseen_;  // where the emulator's answer goes instead, while it is asked a question
};

// The PC colour (0-15) nearest to a terminal colour: a palette index 0-15, or red, green and blue.
uint8_t pc_colour_of(int code, uint8_t r, uint8_t g, uint8_t b);

}  // namespace host
