#include "host/glyphs.h"

#include <langinfo.h>
#include <locale.h>

#include <cstring>
#include <string_view>

#include "pc/cp437.h"

namespace host {
namespace {

// For each character of code page 437 from 80h on (and the pictures below 20h, and 7Fh): its VT100
// line-drawing code, or a blank where the set has nothing like it.
constexpr std::string_view line_codes_low = "       ~        +,      -.+,  -. ";  // 00h-1Fh, then 7Fh
constexpr std::string_view line_codes_high =
    "                "   // 80h
    "            }   "   // 90h: pound
    "                "   // A0h
    "aaaxuuukkuxkjjjk"   // B0h: shades, then frames
    "mvwtqnttmlvwtqnv"   // C0h
    "vwwmmllnnjl00000"   // D0h: frames, then blocks
    "   {            "   // E0h: pi
    " gzy    f       ";  // F0h: plus-minus, greater-or-equal, less-or-equal, degree

// Plain ASCII for every character: a letter without its accent, a look-alike sign.
constexpr std::string_view ascii_low = " oov****#o#mf***><|!PS_|^v><L-^v^";  // 00h-1Fh, then 7Fh
// clang-format off
constexpr std::string_view ascii_high =
    "CueaaaaceeeiiiAA"
    "EaAooouuyOUcLYPf"
    "aiounNao?--?" "?!<>"
    "###|++++++|+++++"
    "++++-++++++++=++"
    "+++++++++++#####"
    "aBGpSsutFOOd8fen"
    "=+><()/~o..vn2# ";
// clang-format on
static_assert(line_codes_low.size() == 33 && ascii_low.size() == 33);
static_assert(line_codes_high.size() == 128 && ascii_high.size() == 128);

}  // namespace

terminal_glyph glyph_for(uint8_t ch, const std::function<bool(char32_t)>& encodable) {
    if (ch >= 0x20 && ch < 0x7F) return {terminal_glyph::ascii, ch};
    char32_t u = pc::cp437_glyph(ch);
    if (encodable(u)) return {terminal_glyph::unicode, u};
    size_t low = ch == 0x7F ? 32 : ch, high = static_cast<size_t>(ch) - 0x80;
    char line = ch < 0x80 ? line_codes_low[low] : line_codes_high[high];
    if (line != ' ') return {terminal_glyph::line_drawing, static_cast<char32_t>(line)};
    return {terminal_glyph::ascii, static_cast<char32_t>(ch < 0x80 ? ascii_low[low] : ascii_high[high])};
}

bool user_locale_is_utf8() {
    static const bool utf8 = [] {
        locale_t user = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
        if (user == static_cast<locale_t>(nullptr)) return false;
        const char* codeset = nl_langinfo_l(CODESET, user);
        bool yes = codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
        freelocale(user);
        return yes;
    }();
    return utf8;
}

std::string stream_text(std::string_view cp437) {
    if (user_locale_is_utf8()) return pc::cp437_text_to_utf8(cp437);
    std::string out;
    out.reserve(cp437.size());
    for (char c : cp437) {
        auto b = static_cast<uint8_t>(c);
        out.push_back(b < 0x80 ? c : ascii_high[b - 0x80u]);
    }
    return out;
}

}  // namespace host
