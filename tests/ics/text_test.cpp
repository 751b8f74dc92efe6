// Texts between UTF-8 and code page 437.
#include <gtest/gtest.h>

#include "ics/text.h"

namespace {

// Each case gives the input, the field's size in code page bytes, the expected text and two flags:
// transliterated when a character had to be replaced by a lookalike or by ?, cut when the text did
// not fit. A dropped accent or a line break turned into a space sets neither.
TEST(ics_text, utf8_to_code_page_437) {
    struct {
        const char* in;
        size_t field;
        const char* out;
        bool transliterated, cut;
    } cases[] = {
        {"Lunch", 40, "Lunch", false, false},
        {"Caf\xC3\xA9 M\xC3\xBCller", 40, "Caf\x82 M\x81ller", false, false},  // é ü are in the code page
        {"\xC5\x81\xC3\xB3\x64\xC5\xBA", 40, "L\xA2\x64z", true, false},       // Łódź: ó is there, Ł ź not
        {"\xE2\x80\x9CQuote\xE2\x80\x9D \xE2\x80\x93 5 \xE2\x82\xAC", 40, "\"Quote\" - 5 EUR", true, false},
        {"e\xCC\x81", 40, "e", false, false},                        // a combining accent drops
        {"\xE2\x98\xBA\xE2\x99\xA5", 40, "\x01\x03", false, false},  // the glyphs of the controls
        {"line\none\ttab", 40, "line one tab", false, false},
        {"M\xFCller", 40, "M\x81ller", true, false},  // Latin-1, not UTF-8
        {"\xE6\x97\xA5\xE6\x9C\xAC", 40, "??", true, false},
        {"abcdefghij", 4, "abcd", false, true},
        {"ab\xE2\x82\xAC", 4, "ab", true, true},   // EUR does not fit
        {"\xF0\x9F\x98", 40, "d  ", true, false},  // cut short: each byte Latin-1
    };
    // In the case of "ab" and a euro sign with a field of 4, EUR would make 5 bytes; the
    // replacement is left out whole, giving "ab" and not "abEU".
    for (const auto& c : cases) {
        ics::cp437_text t = ics::utf8_to_cp437(c.in, c.field);
        EXPECT_EQ(t.text, c.out) << c.in;
        EXPECT_EQ(t.transliterated, c.transliterated) << c.in;
        EXPECT_EQ(t.cut, c.cut) << c.in;
    }
}

TEST(ics_text, every_byte_goes_out_and_comes_back) {
    std::string all;
    // Starts at 1, leaving out the zero byte. The line feed is in here too, and must come back as
    // byte 10, though a plain line feed in UTF-8 turns into a space: it has to go out as its
    // glyph.
    for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
    ics::cp437_text back = ics::utf8_to_cp437(ics::cp437_to_utf8(all), all.size());
    EXPECT_EQ(back.text, all);
    EXPECT_FALSE(back.transliterated);
}

TEST(ics_text, two_lines_break_at_a_space) {
    struct {
        const char* in;
        const char *first, *second;
        bool cut;
    } cases[] = {
        {"short", "short", "", false},
        {"aaaa bbbb cccc", "aaaa", "bbbb", true},
        {"aaaa bb cccc", "aaaa bb", "cccc", false},
        {"aaaaaaaaaa", "aaaaaaa", "aaa", false},
    };
    for (const auto& c : cases) {
        // With a width of 7, "aaaa bb" fits exactly and the space after it is dropped. Ten letters
        // without a space break at 7, leaving 3. In "aaaa bbbb cccc" the third word fits on
        // neither line, so cut is set.
        ics::two_lines l = ics::wrap_two_lines(c.in, 7);
        EXPECT_EQ(l.first, c.first) << c.in;
        EXPECT_EQ(l.second, c.second) << c.in;
        EXPECT_EQ(l.cut, c.cut) << c.in;
    }
}

}  // namespace
