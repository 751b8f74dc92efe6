#include "host/attributes.h"

namespace host {

int terminal_colour(int pc_colour) {
    static constexpr int order[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return order[pc_colour & 7] + (pc_colour & 8);
}

terminal_look colour_look(uint8_t attr, int terminal_colours) {
    terminal_look l;
    int fg = attr & 0x0F;
    l.bg = terminal_colour((attr >> 4) & 0x07);
    l.blink = attr & 0x80;
    if (terminal_colours >= 16 || fg < 8) {
        l.fg = terminal_colour(fg);
    } else {
        l.fg = terminal_colour(fg & 7);
        l.bold = true;
    }
    return l;
}

terminal_look mono_look(uint8_t attr) {
    terminal_look l;
    int fg = attr & 0x07, bg = (attr >> 4) & 0x07;
    l.bold = attr & 0x08;
    l.blink = attr & 0x80;
    if (bg == 7 && fg == 0) l.reverse = true;       // 70h: black on the green
    else if (fg == 0 && bg == 0) l.invisible = true; // 00h, 08h: nothing shows
    else if (fg == 1 && bg == 0) l.underline = true; // 01h: underlined
    return l;
}

}  // namespace host
