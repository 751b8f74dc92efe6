// PC text attributes and the PC's cursor as a terminal shows them, without naming any terminal library:
// the colour adapter's sixteen colours and blink, or the monochrome adapter's underline, bright and
// reverse; the cursor's visibility and shape as the terminfo entry can give them.
#pragma once

#include <cstdint>

namespace host {

// Colour numbers in the terminal's order (black, red, green, yellow, blue, magenta, cyan, white; +8
// bright), so they can be handed to the terminal as they are.
struct terminal_look {
    int fg = 7;
    int bg = 0;
    bool bold = false;  // bright foreground on terminals with 8 colours; intensity on the monochrome one
    bool blink = false;
    bool underline = false;
    bool reverse = false;
    bool invisible = false;
    bool exact = false;  // fg and bg are indexes of the terminal's own palette (-1 its default), not the PC's
    friend bool operator==(const terminal_look&, const terminal_look&) = default;
};

// The one mapping of a PC attribute to the terminal: in colour when the terminal has 8 colours or more
// (terminal_colours), else as the monochrome adapter shows it.  Callers pass 0 for a PC in mode 7.
terminal_look pc_look(uint8_t attr, int terminal_colours);

// A colour attribute (mode 3): fg bits 0-3, bg bits 4-6, blink bit 7.  With fewer than 16 terminal
// colours the bright foregrounds become bold.
terminal_look colour_look(uint8_t attr, int terminal_colours);
// A monochrome attribute (mode 7), as the monochrome adapter draws it: 00h and 08h blank, 01h and 09h
// underlined, bright bold, and reverse wherever the ground is lighter than the text, so that the colour
// attributes a program keeps in mode 7 (a bar of 71h over 17h, 30h over 03h) stay apart.
terminal_look mono_look(uint8_t attr);

// The PC's colour numbering (blue 1, red 4, brown 6) in the terminal's (red 1, blue 4, yellow 3).
int terminal_colour(int pc_colour);

// The terminal's cursor.  standard: visible in the terminal's own shape (the hosted shell's cursor).
enum class cursor_look { unknown, hidden, underline, block, standard };
// The PC's cursor as the terminal shows it: a shape of four scan lines or more (the field editor's
// overwrite cursor, 0x0007) is a block, a thinner one (insert, 0x0407; the usual 0x0607) an underline.
cursor_look cursor_look_of(bool visible, uint16_t shape);

// What to send to go from one cursor look to another.  Visibility always goes through the terminfo
// entry's normal cursor (cnorm, the library's level 1), since on some entries the very-visible one
// (cvvis, level 2) does not undo a hidden cursor (tmux, screen: civis is ?25l, cvvis only 34l).  The
// shape is then set with DECSCUSR where the entry has it (Ss), else with the very-visible cursor.
struct cursor_steps {
    int level_first = -1;  // the library's cursor level (0 hidden, 1 normal, 2 very visible), -1 none
    int level_then = -1;
    int style = -1;  // a DECSCUSR shape to send (1 blinking block, 3 blinking underline, 0 the
                     // terminal's own shape), -1 none
    friend bool operator==(const cursor_steps&, const cursor_steps&) = default;
};
cursor_steps cursor_change(cursor_look from, cursor_look to, bool has_style);

}  // namespace host
