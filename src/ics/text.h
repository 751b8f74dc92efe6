// Record texts are code page 437; iCalendar texts are UTF-8.  Going out every byte becomes the glyph
// the planner shows for it, so that coming back gives the same byte.  Coming in, characters code page
// 437 lacks are written as their nearest plain letters, and the text is cut to its field.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ics {

std::string cp437_to_utf8(std::string_view cp437);

struct cp437_text {
    std::string text;
    bool transliterated = false;  // a character had no code page 437 form, or the input was no UTF-8
    bool cut = false;             // longer than the field
};

// UTF-8 (a byte that is not UTF-8 is read as Latin-1) to at most `field` bytes of code page 437.
// Line breaks and other controls become spaces.
cp437_text utf8_to_cp437(std::string_view utf8, size_t field);

// Splits a text into two lines of at most `width`, at the last space that fits when there is one.
struct two_lines {
    std::string first, second;
    bool cut = false;
};
two_lines wrap_two_lines(std::string_view cp437, size_t width);

}  // namespace ics
