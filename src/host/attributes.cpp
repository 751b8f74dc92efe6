#include "host/attributes.h"

namespace host {
namespace {

// How light each PC colour looks (its luminance on the colour adapter, 0-255): what decides, on a
// screen without colours, which of an attribute's two colours is the text and which the ground.
constexpr int lightness[16] = {0, 19, 100, 119, 51, 70, 101, 170, 85, 104, 185, 204, 136, 155, 236, 255};

}  // namespace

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
    int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
    l.bold = fg & 0x08;
    l.blink = attr & 0x80;
    if (bg == 0 && (fg & 7) == 0) l.invisible = true;          // 00h, 08h: nothing shows
    else if (bg == 0 && (fg & 7) == 1) l.underline = true;     // 01h, 09h: underlined
    else if (lightness[bg] > lightness[fg]) l.reverse = true;  // 70h, and a colour bar such as 71h or 30h
    return l;
}

terminal_look pc_look(uint8_t attr, int terminal_colours) {
    return terminal_colours >= 8 ? colour_look(attr, terminal_colours) : mono_look(attr);
}

cursor_look cursor_look_of(bool visible, uint16_t shape) {
    if (!visible) return cursor_look::hidden;
    int start = (shape >> 8) & 0x1F, end = shape & 0x1F;
    return end - start >= 4 ? cursor_look::block : cursor_look::underline;
}

cursor_steps cursor_change(cursor_look from, cursor_look to, bool has_style) {
    cursor_steps s;
    if (from == to) return s;
    if (to == cursor_look::hidden) {
        s.level_first = 0;
        return s;
    }
    bool was_shown = from != cursor_look::hidden && from != cursor_look::unknown;
    if (has_style) {
        if (!was_shown) s.level_first = 1;
        s.style = to == cursor_look::block ? 1 : to == cursor_look::underline ? 3 : 0;
        return s;
    }
    // Without DECSCUSR: level 2 for the block, level 1 for the rest, a hidden cursor shown at level 1 first.
    int level = to == cursor_look::block ? 2 : 1;
    int from_level = !was_shown ? 0 : from == cursor_look::block ? 2 : 1;
    if (from_level == level) return s;
    s.level_first = from_level == 0 ? 1 : level;
    if (from_level == 0 && level == 2) s.level_then = 2;
    return s;
}

}  // namespace host
