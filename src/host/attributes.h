// PC text attributes as a terminal shows them, without naming any terminal library: the colour
// adapter's sixteen colours and blink, or the monochrome adapter's underline, bright and reverse.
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
    friend bool operator==(const terminal_look&, const terminal_look&) = default;
};

// A colour attribute (mode 3): fg bits 0-3, bg bits 4-6, blink bit 7.  With fewer than 16 terminal
// colours the bright foregrounds become bold.
terminal_look colour_look(uint8_t attr, int terminal_colours);
// A monochrome attribute (mode 7), as the monochrome adapter draws it.
terminal_look mono_look(uint8_t attr);

// The PC's colour numbering (blue 1, red 4, brown 6) in the terminal's (red 1, blue 4, yellow 3).
int terminal_colour(int pc_colour);

}  // namespace host
