/*
 * Turns UTF-8 into code page 437 for a field of limited bytes, passes the way back to pc, and
 * splits a text over two lines. Coming in, decode yields one character and moves the index itself;
 * the character is then dropped, made a space, given its own code page 437 byte or spelled in
 * plain letters. What was lost is told by flags in the result, not by an error.
 */
#include "ics/text.h"

#include <array>
#include <cstdint>
#include <optional>

#include "pc/cp437.h"

namespace ics {
namespace {

// Plain letters for U+00C0..U+017F, where code page 437 has no form of its own.
constexpr std::string_view latin_base =
    "AAAAAAACEEEEIIIIDNOOOOOxOUUUUYTsaaaaaaaceeeeiiiidnooooo/ouuuuyty"   // U+00C0
    "AaAaAaCcCcCcCcDdDdEeEeEeEeEeGgGgGgGgHhHhIiIiIiIiIiJjJjKkkLlLlLlL"   // U+0100
    "lLlNnNnNnnNnOoOoOoOoRrRrRrSsSsSsSsTtTtTtUuUuUuUuUuUuWwYyYZzZzZzs";  // U+0140

struct spelling {
    char32_t c;
    std::string_view as;
};
// Searched before latin_base, so an entry here wins: U+00DE gives "Th", though latin_base holds a
// 'T' at its place.
constexpr std::array<spelling, 27> spellings{{
    {0x0132, "IJ"}, {0x0133, "ij"},  {0x0152, "OE"},  {0x0153, "oe"},  {0x00DE, "Th"},  {0x00FE, "th"}, {0x2010, "-"},
    {0x2011, "-"},  {0x2012, "-"},   {0x2013, "-"},   {0x2014, "-"},   {0x2015, "-"},   {0x2018, "'"},  {0x2019, "'"},
    {0x201A, "'"},  {0x201B, "'"},   {0x2032, "'"},   {0x201C, "\""},  {0x201D, "\""},  {0x201E, "\""}, {0x201F, "\""},
    {0x2033, "\""}, {0x2026, "..."}, {0x20AC, "EUR"}, {0x00A9, "(c)"}, {0x00AE, "(R)"}, {0x2122, "TM"},
}};

bool invisible(char32_t c) {
    return (c >= 0x0300 && c <= 0x036F) || (c >= 0x200B && c <= 0x200F) || c == 0xFEFF || c == 0x00AD;
}

std::string spell(char32_t c) {
    for (const spelling& s : spellings)
        if (s.c == c) return std::string(s.as);
    // One letter for each code point, so the index is the distance from U+00C0: U+0141 is at 0x81
    // = 129, the second letter of the third row, 'L'.
    if (c >= 0x00C0 && c < 0x00C0 + latin_base.size()) return std::string(1, latin_base[c - 0x00C0]);
    return "?";
}

// The next character of a UTF-8 text, or nothing when the bytes at i are not UTF-8 (then one byte is
// taken as Latin-1).
std::optional<char32_t> decode(std::string_view s, size_t& i) {
    auto b = static_cast<uint8_t>(s[i]);
    int more = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
    // Also refuses a sequence that the end of the text cuts short, so the loop below never reads
    // past it.
    if (more < 0 || i + static_cast<size_t>(more) >= s.size()) {
        ++i;
        return std::nullopt;
    }
    // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for one, two or three more bytes.
    // E2 82 AC goes 0x2, 0x82, 0x20AC.
    char32_t c = more == 0 ? b : static_cast<char32_t>(b & (0x3F >> more));
    for (int k = 1; k <= more; ++k) {
        auto n = static_cast<uint8_t>(s[i + static_cast<size_t>(k)]);
        if ((n & 0xC0) != 0x80) {
            // Only the lead byte is used up; the byte that broke the sequence gets its own try.
            ++i;
            return std::nullopt;
        }
        c = c << 6 | (n & 0x3F);
    }
    // The smallest value each length may carry. C0 80 would decode to 0, below 0x80, and is
    // refused as overlong.
    constexpr std::array<char32_t, 4> least{0, 0x80, 0x800, 0x10000};
    if (c < least[static_cast<size_t>(more)] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        ++i;
        return std::nullopt;
    }
    i += static_cast<size_t>(more) + 1;
    return c;
}

}  // namespace

std::string cp437_to_utf8(std::string_view cp437) { return pc::cp437_glyphs_to_utf8(cp437); }

cp437_text utf8_to_cp437(std::string_view utf8, size_t field) {
    cp437_text out;
    for (size_t i = 0; i < utf8.size();) {
        size_t at = i;
        std::optional<char32_t> c = decode(utf8, i);
        if (!c) {
            // decode has already moved i on, hence at. A lone 0xE9 is read as U+00E9.
            c = static_cast<uint8_t>(utf8[at]);
            out.transliterated = true;
        }
        if (invisible(*c)) continue;
        bool control = *c < 0x20 || *c == 0x7F || (*c >= 0x80 && *c < 0xA0);
        std::optional<uint8_t> own = control ? std::nullopt : pc::cp437_from_unicode(*c);
        std::string as = control ? " " : own ? std::string(1, static_cast<char>(*own)) : spell(*c);
        if (!control && !own) out.transliterated = true;
        // A spelling goes in whole or not at all: with two bytes left, "EUR" ends the text.
        if (out.text.size() + as.size() > field) {
            out.cut = true;
            break;
        }
        out.text += as;
    }
    return out;
}

two_lines wrap_two_lines(std::string_view text, size_t width) {
    two_lines out;
    if (text.size() <= width) {
        out.first = text;
        return out;
    }
    // The search includes index width itself, so a space right after a full line counts: "hello
    // world" at width 5 gives "hello" and "world".
    size_t cut = text.rfind(' ', width);
    // Worked out before cut is replaced: a space at the break is skipped, but a hard break drops
    // nothing. A space at 0 is no use, as the first line would be empty.
    size_t next = cut == std::string_view::npos || cut == 0 ? width : cut + 1;
    if (cut == std::string_view::npos || cut == 0) cut = width;
    out.first = text.substr(0, cut);
    std::string_view rest = text.substr(next);
    out.cut = rest.size() > width;
    size_t space = out.cut ? rest.rfind(' ', width) : std::string_view::npos;
    out.second = rest.substr(0, space == std::string_view::npos || space == 0 ? width : space);
    return out;
}

}  // namespace ics
