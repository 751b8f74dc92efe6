// Code page 437, the character set of the PC's text screen, and its Unicode counterparts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pc {

// The glyph a cell shows for a character: every one of the 256, the control range included
// (0x0D is a note, 0x11 a left pointer, 0x1F a down pointer).
char32_t cp437_glyph(uint8_t ch);
// The character whose glyph this is, if code page 437 has it.
std::optional<uint8_t> cp437_from_unicode(char32_t c);

void append_utf8(std::string& out, char32_t c);
// The character of a UTF-8 text at i, which moves past it; none, with i moved one byte on, when the
// bytes there are not UTF-8 (a stray or missing continuation, an overlong form, a surrogate, past
// U+10FFFF).  i must be inside the text.
std::optional<char32_t> next_utf8(std::string_view utf8, size_t& i);
// Screen text: every byte as its glyph.
std::string cp437_glyphs_to_utf8(std::string_view cp437);
// Stream text (a program's standard output): the control characters stay controls (CR, LF, BEL, ...).
std::string cp437_text_to_utf8(std::string_view cp437);
// UTF-8 to code page 437; characters it lacks, and malformed bytes, become `missing`.
std::string utf8_to_cp437(std::string_view utf8, char missing = '?');

}  // namespace pc
