/*
 * Checks the code page 437 conversions both ways: screen glyphs show control codes as symbols,
 * while stream text keeps them as control characters.
 */
#include <gtest/gtest.h>

#include "pc/cp437.h"

namespace {

TEST(cp437, every_character_has_its_own_glyph) {
    for (int ch = 1; ch < 256; ++ch) {
        std::optional<uint8_t> back = pc::cp437_from_unicode(pc::cp437_glyph(static_cast<uint8_t>(ch)));
        ASSERT_TRUE(back) << ch;
        EXPECT_EQ(*back, ch);
    }
    EXPECT_EQ(pc::cp437_glyphs_to_utf8("\x0D\x11\x1F\xC4\xB3\xDA\xBA\x7F"), "♪◄▼─│┌║⌂");
    EXPECT_EQ(pc::cp437_glyphs_to_utf8(std::string_view("\0", 1)), " ");
}

TEST(cp437, stream_text_keeps_its_control_characters) {
    EXPECT_EQ(pc::cp437_text_to_utf8("\xB3 Kalend! \xB3\r\n\a"), "│ Kalend! │\r\n\a");
    // The expected literal is split because a hex escape takes in every hex digit after it: the e
    // would join E1h.
    EXPECT_EQ(pc::utf8_to_cp437("Grüße ─ €"),
              "Gr\x81\xE1"
              "e \xC4 ?");
    EXPECT_EQ(pc::utf8_to_cp437("\xFF\xC3"), "??");  // malformed bytes
}

}  // namespace
