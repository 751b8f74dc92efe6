// Terminal input to PC keys, and PC attributes to the terminal's colours: the host's pure parts.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "host/attributes.h"
#include "host/key_decoder.h"
#include "pc/pc.h"

namespace {

// Checks how bytes read from a terminal turn into PC keystrokes, and how PC screen attributes turn
// into terminal looks. Most tests feed the decoder bytes with a millisecond time and inspect the
// keys appended to a vector. Bytes that may still grow into a longer sequence are held until more
// arrive or expire is called with a late enough time, so a test that ends on an open sequence has
// to expire it. Two helpers reduce a key list to its key words, with 0xFFFF for a key without a
// stroke, and to its joined bytes.
std::vector<uint16_t> words(const std::vector<host::terminal_key>& keys) {
    std::vector<uint16_t> w;
    for (const host::terminal_key& k : keys) w.push_back(k.stroke ? k.stroke->word : 0xFFFF);
    return w;
}

std::string all_bytes(const std::vector<host::terminal_key>& keys) {
    std::string b;
    for (const host::terminal_key& k : keys) b += k.bytes;
    return b;
}

TEST(key_decoder, esc_joins_the_character_that_follows_at_once_into_alt) {
    host::key_decoder d({{"\x1bOP", *pc::key_from_name("F1")}});
    std::vector<host::terminal_key> out;

    d.feed("\x1b", 0, out);
    d.feed("k", 1, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].stroke->word, 0x2500);
    EXPECT_EQ(out[0].stroke->modifiers, pc::shift_alt);
    EXPECT_EQ(out[0].bytes, "\x1bk");

    out.clear();
    // This Esc stays pending with a deadline of its own time plus esc_join_ms. The limit is
    // inclusive: one millisecond earlier nothing comes out, at the deadline itself the lone Esc
    // does.
    d.feed("\x1b", 100, out);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(d.deadline(), 100 + host::esc_join_ms);
    d.expire(100 + host::esc_join_ms - 1, out);
    EXPECT_TRUE(out.empty());
    d.expire(100 + host::esc_join_ms, out);
    EXPECT_EQ(words(out), std::vector<uint16_t>{0x011B});  // a lone Esc
    EXPECT_FALSE(d.deadline());

    out.clear();
    d.feed("\x1b\x1b\x1bOP", 200, out);  // Esc, then Esc before F1: Alt+F1
    d.feed("\x1b", 300, out);
    // No expire call comes before this feed, so feed itself has to release the overdue Esc as
    // 0x011B and then take the 1 as a plain 0x0231.
    d.feed("1", 300 + host::esc_join_ms + 5, out);  // too late to join
    d.feed("\x1bK", 400, out);                      // Alt+Shift+K
    d.feed("\x1b\x1bk", 500, out);                  // Esc, then Alt+K
    d.feed("\x1b[", 600, out);                      // Alt+[ when nothing follows in time
    d.expire(600 + host::esc_join_ms, out);
    EXPECT_EQ(words(out), (std::vector<uint16_t>{0x011B, 0x6800, 0x011B, 0x0231, 0x2500, 0x011B, 0x2500, 0x1A00}));
    // The literal is split after \x1b because a hex escape takes in all hex digits that follow;
    // joined, the 1 would become part of the escape.
    EXPECT_EQ(all_bytes(out),
              "\x1b\x1b\x1bOP\x1b"
              "1\x1bK\x1b\x1bk\x1b[");
}

TEST(key_decoder, characters_become_the_keys_that_type_them) {
    host::key_decoder d;
    std::vector<host::terminal_key> out;
    d.feed("aA\r\t\x7f\x08\x01", 0, out);
    // The explicit length is needed: built from a bare C string, the view would end before the NUL
    // and feed nothing. The NUL comes out as 0x0300.
    d.feed(std::string_view("\0", 1), 0, out);
    d.feed("é€½", 0, out);
    // The euro sign has no place in code page 437: no PC key, but its bytes stay for the shell.
    EXPECT_EQ(words(out), (std::vector<uint16_t>{0x1E61, 0x1E41, 0x1C0D, 0x0F09, 0x0E08, 0x0E08, 0x1E01, 0x0300, 0x0082,
                                                 0xFFFF, 0x00AB}));
    EXPECT_EQ(out[1].stroke->modifiers, pc::shift_left);
    EXPECT_EQ(out[6].stroke->modifiers, pc::shift_ctrl);
    // The high byte of a key word is the make code and the low byte the character, so é is 0x0082:
    // code page 437 character 0x82 with no key of its own.
    EXPECT_EQ(out[8].stroke->make_code, 0);
    EXPECT_EQ(out[8].bytes, "é");
    EXPECT_EQ(out[9].bytes, "€");
}

TEST(key_decoder, escape_sequences_of_terminfo_and_xterm_become_pc_keys_with_their_bytes) {
    struct row {
        const char* bytes;
        const char* key;  // nullptr: a key the PC keyboard does not have
    };
    // clang-format off
    const row rows[] = {
        {"\x1b[[A", "F1"},  // the terminal's own entry: the Linux console's F1
        {"\x1bOA", "Up"}, {"\x1b[A", "Up"}, {"\x1b[1;5B", "Ctrl+Down"}, {"\x1b[1;3C", "Alt+Right"},
        {"\x1b[6;5~", "Ctrl+PgDn"}, {"\x1b[5~", "PgUp"}, {"\x1b[1~", "Home"}, {"\x1b[4~", "End"},
        {"\x1b[H", "Home"}, {"\x1b[3~", "Del"}, {"\x1b[2~", "Ins"}, {"\x1b[11~", "F1"}, {"\x1b[21~", "F10"},
        {"\x1b[1;2P", "Shift+F1"}, {"\x1bOS", "F4"}, {"\x1b[15;5~", "Ctrl+F5"}, {"\x1b[Z", "Shift+Tab"},
        {"\x1bOM", "Enter"}, {"\x1b\x1b[A", "Alt+Up"},
        {"\x1b[24~", nullptr}, {"\x1b[?1;2c", nullptr}, {"\x1b[200~", nullptr}, {"\x1b[1;5I", nullptr},
    };
    // clang-format on
    host::key_decoder d({{"\x1b[[A", *pc::key_from_name("F1")}});
    // One decoder serves all the rows, so bytes left pending by one row would run into the next;
    // the expire in each pass flushes them.
    for (const row& r : rows) {
        std::vector<host::terminal_key> out;
        d.feed(r.bytes, 0, out);
        d.expire(host::esc_join_ms, out);
        // The + 1 skips the leading Esc, so a failure message does not send a live escape sequence
        // to the terminal.
        ASSERT_EQ(out.size(), 1u) << r.bytes + 1;
        EXPECT_EQ(out[0].bytes, r.bytes);
        if (r.key) {
            ASSERT_TRUE(out[0].stroke) << r.bytes + 1;
            EXPECT_EQ(*out[0].stroke, *pc::key_from_name(r.key)) << r.bytes + 1;
        } else {
            EXPECT_FALSE(out[0].stroke) << r.bytes + 1;
        }
    }
}

TEST(key_decoder, a_key_in_pieces_is_one_key_and_a_broken_one_keeps_its_bytes) {
    host::key_decoder d;
    std::vector<host::terminal_key> out;
    d.feed("\x1b[1;", 0, out);
    EXPECT_TRUE(out.empty());
    d.feed("5A\xc3", 1, out);
    d.feed("\xa9", 2, out);
    EXPECT_EQ(words(out), (std::vector<uint16_t>{0x8D00, 0x0082}));  // Ctrl+Up, then é

    out.clear();
    d.feed("\x1b[12", 10, out);  // never finished
    d.feed("\xe2\x82", 11, out);
    // Both pieces must be out by the first one's deadline, although the second arrived a
    // millisecond later.
    d.expire(10 + host::esc_join_ms, out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].bytes, "\x1b[12");
    EXPECT_EQ(out[1].bytes, "\xe2\x82");
    EXPECT_FALSE(out[0].stroke || out[1].stroke);
}

TEST(key_decoder, an_overlong_sequence_breaks_off_at_the_same_byte_in_one_read_or_in_many) {
    // A closing parenthesis never ends such a sequence, but O could. If the limit were one byte
    // higher, O would be swallowed as the final byte instead of coming out as 0x184F.
    const std::string sent = "\x1b[" + std::string(30, ')') + "OQ";  // 32 bytes of sequence, then O and Q
    std::vector<host::terminal_key> whole, bytewise;
    host::key_decoder one, many;
    one.feed(sent, 0, whole);
    for (char c : sent) many.feed(std::string(1, c), 0, bytewise);
    for (auto* out : {&whole, &bytewise}) {
        ASSERT_EQ(out->size(), 3u);
        EXPECT_EQ((*out)[0].bytes, sent.substr(0, 32));
        EXPECT_FALSE((*out)[0].stroke);
        EXPECT_EQ(words({(*out)[1], (*out)[2]}), (std::vector<uint16_t>{0x184F, 0x1051}));
    }
}

TEST(key_decoder, any_bytes_come_out_whole_in_order) {
    // Whatever reaches it (a paste, a terminal's answer, line noise), every byte leaves in a key.
    std::mt19937 random(7);
    host::key_decoder d({{"\x1bOA", *pc::key_from_name("Up")}, {"\x1b[[A", *pc::key_from_name("F1")}});
    // Holds pieces of valid sequences, the UTF-8 bytes of é and €, and bytes that are never valid
    // there, so random chunks form whole, cut and broken input.
    const std::string alphabet = "\x1b[O;~1250ABPZa\x7f\xc3\xa9\xe2\x82\xac\xff\x80";
    std::string sent;
    std::vector<host::terminal_key> out;
    int64_t now = 0;
    for (int i = 0; i < 20000; ++i) {
        std::string chunk;
        // Chunks are 0 to 7 bytes long, so empty reads occur too. With the fixed seed, a failure
        // repeats exactly.
        for (int n = random() % 8; n > 0; --n) chunk += alphabet[random() % alphabet.size()];
        sent += chunk;
        now += static_cast<int64_t>(random() % 30);
        d.feed(chunk, now, out);
    }
    d.expire(now + host::esc_join_ms, out);
    EXPECT_EQ(all_bytes(out), sent);
    EXPECT_FALSE(d.deadline());
}

TEST(attributes, colour_attributes_become_terminal_colours) {
    struct row {
        uint8_t attr;
        int colours;
        // The PC counts blue as 1 and red as 4, the terminal the other way round, so 0x1F gives
        // background 1 -> 4 and 0x46 gives foreground 6 -> 3 on background 4 -> 1. Bit 7 is blink:
        // 0x8C keeps background 0.
        host::terminal_look look;
    };
    // clang-format off
    const row rows[] = {
        {0x07, 256, {.fg = 7, .bg = 0}},
        {0x1F, 256, {.fg = 15, .bg = 4}},                // bright white on blue
        {0x1F, 8, {.fg = 7, .bg = 4, .bold = true}},     // eight colours: bright is bold
        {0x46, 256, {.fg = 3, .bg = 1}},                 // brown on red
        {0x8C, 16, {.fg = 9, .bg = 0, .blink = true}},   // blinking bright red
        {0x71, 256, {.fg = 4, .bg = 7}},
    };
    // clang-format on
    for (const row& r : rows) EXPECT_EQ(host::colour_look(r.attr, r.colours), r.look) << int(r.attr);
}

TEST(attributes, monochrome_attributes_as_the_monochrome_adapter_draws_them) {
    struct row {
        uint8_t attr;
        host::terminal_look look;
    };
    // An empty look is plain text. Underline goes with a foreground whose low three bits are 1, so
    // 0x09 is bold and underlined while 0x0F is only bold.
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
    // The cast makes a failure print the attribute as a number; a uint8_t would be streamed as a
    // character.
    for (const row& r : rows) EXPECT_EQ(host::mono_look(r.attr), r.look) << int(r.attr);
}

}  // namespace
