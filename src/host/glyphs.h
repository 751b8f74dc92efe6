// A code page 437 character as the terminal can show it in the user's locale: its own glyph where the
// locale can write it; otherwise frames, blocks and arrows from the terminal's line-drawing set (the
// alternate character set of its terminfo entry, which the terminal library turns into ASCII where the
// entry has none), and plain ASCII for the rest, so that a picture stays readable in the C locale.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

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

// Whether the user's locale (LANG, LC_ALL, LC_CTYPE) writes UTF-8, whatever locale the program is in.
bool user_locale_is_utf8();

// A program's text for a stream (standard output or error, not the screen) in the user's locale: UTF-8
// where the locale is, else each character outside ASCII as its plain ASCII stand-in.  Control
// characters stay as they are.
std::string stream_text(std::string_view cp437);

}  // namespace host
