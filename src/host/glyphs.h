// A code page 437 character as the terminal can show it in the user's locale: its own glyph where the
// locale can write it; otherwise frames, blocks and arrows from the terminal's line-drawing set (the
// alternate character set of its terminfo entry, which the terminal library turns into ASCII where the
// entry has none), and plain ASCII for the rest, so that a picture stays readable in the C locale.
#pragma once

#include <cstdint>
#include <functional>

namespace host {

struct terminal_glyph {
    enum kind_t { unicode, line_drawing, ascii } kind = ascii;
    // unicode: the glyph; line_drawing: the VT100 line-drawing code ('q' a horizontal line, 'x' a
    // vertical one, 'l' a top-left corner ...); ascii: the character.
    char32_t ch = ' ';
    friend bool operator==(const terminal_glyph&, const terminal_glyph&) = default;
};

// encodable: whether the locale can write a Unicode character (always true for UTF-8).
terminal_glyph glyph_for(uint8_t cp437, const std::function<bool(char32_t)>& encodable);

}  // namespace host
