// Terminal input to PC keys, and PC attributes to the terminal's colours: the host's pure parts.
#include <gtest/gtest.h>

#include "host/attributes.h"
#include "host/key_decoder.h"
#include "pc/pc.h"

namespace {

std::vector<uint16_t> words(const std::vector<pc::key_stroke>& keys) {
    std::vector<uint16_t> w;
    for (const pc::key_stroke& k : keys) w.push_back(k.word);
    return w;
}

TEST(key_decoder, esc_joins_the_character_that_follows_at_once_into_alt) {
    const int f1_code = 1001;
    host::key_decoder d({{f1_code, *pc::key_from_name("F1")}});
    std::vector<pc::key_stroke> out;

    d.feed_char(0x1B, 0, out);
    d.feed_char('k', 1, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].word, 0x2500);
    EXPECT_EQ(out[0].modifiers, pc::shift_alt);

    out.clear();
    d.feed_char(0x1B, 100, out);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(d.deadline(), 100 + host::esc_join_ms);
    d.expire(100 + host::esc_join_ms - 1, out);
    EXPECT_TRUE(out.empty());
    d.expire(100 + host::esc_join_ms, out);
    EXPECT_EQ(words(out), std::vector<uint16_t>{0x011B});  // a lone Esc
    EXPECT_FALSE(d.deadline());

    out.clear();
    d.feed_char(0x1B, 200, out);
    d.feed_char(0x1B, 201, out);  // Esc Esc: the first stands alone, the second waits
    d.feed_key(f1_code, 202, out);  // and joins the key that follows
    d.feed_char(0x1B, 300, out);
    d.feed_char('1', 300 + host::esc_join_ms + 5, out);  // too late to join
    d.feed_char(0x1B, 400, out);
    d.feed_char('K', 400, out);  // Alt+Shift+K
    EXPECT_EQ(words(out), (std::vector<uint16_t>{0x011B, 0x6800, 0x011B, 0x0231, 0x2500}));
}

TEST(key_decoder, characters_become_the_keys_that_type_them) {
    host::key_decoder d;
    std::vector<pc::key_stroke> out;
    for (char32_t ch : {U'a', U'A', U'\r', U'\t', char32_t{0x7F}, char32_t{0x08}, char32_t{0x01}, char32_t{0},
                        U'é', U'€', U'½'})
        d.feed_char(ch, 0, out);
    EXPECT_EQ(words(out), (std::vector<uint16_t>{0x1E61, 0x1E41, 0x1C0D, 0x0F09, 0x0E08, 0x0E08, 0x1E01, 0x0300,
                                                 0x0082, 0x00AB}));  // the euro sign has no place: dropped
    EXPECT_EQ(out[1].modifiers, pc::shift_left);
    EXPECT_EQ(out[6].modifiers, pc::shift_ctrl);
    EXPECT_EQ(out[8].make_code, 0);
}

TEST(attributes, colour_attributes_become_terminal_colours) {
    struct row {
        uint8_t attr;
        int colours;
        host::terminal_look look;
    };
    const row rows[] = {
        {0x07, 256, {.fg = 7, .bg = 0}},
        {0x1F, 256, {.fg = 15, .bg = 4}},                // bright white on blue
        {0x1F, 8, {.fg = 7, .bg = 4, .bold = true}},     // eight colours: bright is bold
        {0x46, 256, {.fg = 3, .bg = 1}},                 // brown on red
        {0x8C, 16, {.fg = 9, .bg = 0, .blink = true}},   // blinking bright red
        {0x71, 256, {.fg = 4, .bg = 7}},
    };
    for (const row& r : rows) EXPECT_EQ(host::colour_look(r.attr, r.colours), r.look) << int(r.attr);
}

TEST(attributes, monochrome_attributes_as_the_monochrome_adapter_draws_them) {
    struct row {
        uint8_t attr;
        host::terminal_look look;
    };
    const row rows[] = {
        {0x07, {}},
        {0x70, {.reverse = true}},
        {0xF0, {.blink = true, .reverse = true}},
        {0x01, {.underline = true}},
        {0x09, {.bold = true, .underline = true}},
        {0x0F, {.bold = true}},
        {0x00, {.invisible = true}},
        {0x87, {.blink = true}},
    };
    for (const row& r : rows) EXPECT_EQ(host::mono_look(r.attr), r.look) << int(r.attr);
}

}  // namespace
