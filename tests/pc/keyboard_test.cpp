// Key names, the keyboard controller's make and break codes, the BIOS keyboard handler and ring.
#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "pc/headless.h"
#include "support/bios_calls.h"

namespace {

// A key word has the character in its low byte and a scan or extended code in its high byte. The
// make code belongs to the physical key and stays the same under modifiers: F1 and Shift+F1 are
// both 3Bh, but their words are 3B00h and 5400h.
TEST(key_names, give_the_bios_key_words) {
    struct row {
        const char* name;
        uint8_t make;
        uint16_t word;
        uint8_t modifiers;
    };
    // clang-format off
    const row rows[] = {
        {"F1", 0x3B, 0x3B00, 0},           {"Shift+F1", 0x3B, 0x5400, pc::shift_left},
        {"Ctrl+F10", 0x44, 0x6700, pc::shift_ctrl}, {"Alt+F10", 0x44, 0x7100, pc::shift_alt},
        {"RShift+F2", 0x3C, 0x5500, pc::shift_right}, {"Up", 0x48, 0x4800, 0},
        {"Ctrl+PgDn", 0x51, 0x7600, pc::shift_ctrl}, {"Ctrl+PgUp", 0x49, 0x8400, pc::shift_ctrl},
        {"Alt+K", 0x25, 0x2500, pc::shift_alt},  {"alt+k", 0x25, 0x2500, pc::shift_alt},
        {"Ctrl+Alt+K", 0x25, 0x2500, pc::shift_ctrl | pc::shift_alt},
        {"Alt+1", 0x02, 0x7800, pc::shift_alt}, {"Alt+0", 0x0B, 0x8100, pc::shift_alt},
        {"Ctrl+A", 0x1E, 0x1E01, pc::shift_ctrl}, {"Shift+Tab", 0x0F, 0x0F00, pc::shift_left},
        {"Tab", 0x0F, 0x0F09, 0},            {"Enter", 0x1C, 0x1C0D, 0},
        {"Esc", 0x01, 0x011B, 0},            {"Escape", 0x01, 0x011B, 0},
        {"Backspace", 0x0E, 0x0E08, 0},      {"Del", 0x53, 0x5300, 0},
        {"Ins", 0x52, 0x5200, 0},            {"Home", 0x47, 0x4700, 0},
        {"End", 0x4F, 0x4F00, 0},            {"PgUp", 0x49, 0x4900, 0},
        {"Space", 0x39, 0x3920, 0},          {"a", 0x1E, 0x1E61, 0},
        {"K", 0x25, 0x256B, 0} /* a key's name, not a capital */, {"!", 0x02, 0x0221, pc::shift_left},
        {";", 0x27, 0x273B, 0},              {"+", 0x0D, 0x0D2B, pc::shift_left},
        {"Ctrl+2", 0x03, 0x0300, pc::shift_ctrl}, {"Ctrl+1", 0x02, 0x0000, pc::shift_ctrl},
        {"NumLock", 0x45, 0x0000, 0},        {"Alt", 0x38, 0x0000, 0},
    };
    // clang-format on
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        std::optional<pc::key_stroke> k = pc::key_from_name(r.name);
        ASSERT_TRUE(k);
        EXPECT_EQ(k->make_code, r.make);
        EXPECT_EQ(k->word, r.word);
        EXPECT_EQ(k->modifiers, r.modifiers);
    }
    // Refused are the empty name, a key the table lacks, an unknown modifier, a modifier with no
    // key after it, a key name with extra letters, and two characters at once.
    for (const char* bad : {"", "F11", "Hyper+K", "Ctrl+", "PgDown2", "ab"})
        EXPECT_FALSE(pc::key_from_name(bad)) << bad;
}

TEST(key_names, the_table_has_one_row_per_key) {
    std::set<uint8_t> makes;
    std::set<std::string_view> names;
    for (const pc::key_def& k : pc::key_table()) {
        // A set's insert reports false for a value it already holds, so a second row with the same
        // make code or name fails here.
        EXPECT_TRUE(makes.insert(k.make_code).second) << k.name;
        EXPECT_TRUE(names.insert(k.name).second) << k.name;
        // A word of zero means the combination types nothing, as with Ctrl+1, so it is passed
        // over. Any other word needs a nonzero high byte.
        for (uint16_t w : {k.plain, k.shift, k.ctrl, k.alt})
            if (w) {
                EXPECT_NE(w >> 8, 0) << k.name;
            }
    }
    // Each word is traced back to a key with modifiers and must come out the same. For example,
    // 7600h belongs to PgDn, make code 51h, held with Ctrl.
    for (uint16_t w : std::initializer_list<uint16_t>{0x3B00, 0x5400, 0x7600, 0x8400, 0x2500, 0x7800, 0x1E01}) {
        pc::key_stroke s = pc::key_for_word(w);
        EXPECT_EQ(pc::key_word_for(*pc::key_by_make_code(s.make_code), s.modifiers), w);
    }
    // The high byte of this word is not the make code: 82h leads back to key 0Ch, so the lookup
    // has to go through the table.
    EXPECT_EQ(pc::key_for_word(0x8200 | 0).make_code, 0x0C);
    EXPECT_EQ(pc::key_for_char(0x82).make_code, 0);  // no key types a code page 437 accent directly
}

// The pc::scan constants are held against the high byte of the key words and the pc::ascii
// constants against the low byte. A change to the table or to a constant alone shows up here.
TEST(key_names, the_scan_names_are_the_words_the_table_gives) {
    struct row {
        const char* key;
        uint8_t scan;
    };
    // clang-format off
    const row rows[] = {
        {"Esc", pc::scan::esc},         {"Backspace", pc::scan::backspace}, {"Tab", pc::scan::tab},
        {"Enter", pc::scan::enter},     {"Space", pc::scan::space},         {"F1", pc::scan::f1},
        {"F2", pc::scan::f2},           {"F3", pc::scan::f3},               {"F4", pc::scan::f4},
        {"F5", pc::scan::f5},           {"F6", pc::scan::f6},               {"F7", pc::scan::f7},
        {"F8", pc::scan::f8},           {"F9", pc::scan::f9},               {"F10", pc::scan::f10},
        {"Shift+F1", pc::scan::shift_f1}, {"Shift+F10", pc::scan::shift_f10}, {"Ctrl+F1", pc::scan::ctrl_f1},
        {"Ctrl+F10", pc::scan::ctrl_f10}, {"Alt+F1", pc::scan::alt_f1},     {"Alt+F10", pc::scan::alt_f10},
        {"Home", pc::scan::home},       {"Up", pc::scan::up},               {"PgUp", pc::scan::pgup},
        {"Left", pc::scan::left},       {"Right", pc::scan::right},         {"End", pc::scan::end},
        {"Down", pc::scan::down},       {"PgDn", pc::scan::pgdn},           {"Ins", pc::scan::ins},
        {"Del", pc::scan::del},         {"Shift+Tab", pc::scan::shift_tab}, {"Ctrl+Left", pc::scan::ctrl_left},
        {"Ctrl+Right", pc::scan::ctrl_right}, {"Ctrl+End", pc::scan::ctrl_end}, {"Ctrl+PgDn", pc::scan::ctrl_pgdn},
        {"Ctrl+Home", pc::scan::ctrl_home}, {"Ctrl+PgUp", pc::scan::ctrl_pgup}, {"Ctrl+Up", pc::scan::ctrl_up},
        {"Ctrl+Down", pc::scan::ctrl_down}, {"Ctrl+Ins", pc::scan::ctrl_ins}, {"Ctrl+Del", pc::scan::ctrl_del},
    };
    // clang-format on
    for (const row& r : rows) EXPECT_EQ(pc::key_from_name(r.key)->word >> 8, r.scan) << r.key;
    struct char_row {
        const char* key;
        uint8_t ch;
    };
    // Enter and Ctrl+Enter are the same key but give different characters, 0Dh and the line feed.
    const char_row chars[] = {{"Ctrl+C", pc::ascii::ctrl_c}, {"Backspace", pc::ascii::backspace},
                              {"Tab", pc::ascii::tab},       {"Ctrl+Enter", pc::ascii::line_feed},
                              {"Enter", pc::ascii::enter},   {"Esc", pc::ascii::esc},
                              {"Space", pc::ascii::space}};
    for (const char_row& r : chars) EXPECT_EQ(pc::key_from_name(r.key)->word & 0xFF, r.ch) << r.key;
}

TEST(key_names, a_key_and_its_modifiers_by_name_and_back) {
    struct row {
        uint8_t make, modifiers;
        const char* name;
    };
    // The modifiers are bits of the shift byte: 0Ch is Alt, 08h, with Ctrl, 04h. In the last row
    // 28h is Alt with the Num Lock bit 20h, which the name leaves out.
    const row rows[] = {{0x25, 0x08, "Alt+K"},    {0x44, 0x0C, "Ctrl+Alt+F10"},
                        {0x3B, 0x02, "Shift+F1"}, {0x3B, 0x01, "RShift+F1"},
                        {0x1C, 0, "Enter"},       {0x25, 0x28, "Alt+K"}};  // Num Lock aside
    for (const row& r : rows) {
        EXPECT_EQ(pc::key_name(r.make, r.modifiers), r.name);
        std::optional<pc::key_stroke> k = pc::key_from_name(r.name);
        ASSERT_TRUE(k) << r.name;
        // The modifiers are not compared on the way back, because a name without Num Lock cannot
        // restore that bit.
        EXPECT_EQ(k->make_code, r.make) << r.name;
    }
    // Neither code belongs to a key, so the name is empty even when Alt is held.
    EXPECT_EQ(pc::key_name(0, 0x08), "");
    EXPECT_EQ(pc::key_name(0xF0, 0), "");
}

TEST(keyboard, typed_text_arrives_as_key_words_through_the_bios) {
    pc::headless h;
    h.type("Hi, 2€\r").key("Alt+K").key("Shift+F1");
    std::vector<uint16_t> got;
    h.run([&](pc::machine& m) {
        // Seven characters and two named keys make nine reads; a tenth would find the script used
        // up and fail the run.
        for (int i = 0; i < 9; ++i) got.push_back(test::read_key(m));
    });
    // The euro sign is not in code page 437 and arrives as a question mark, 353Fh. The capital H
    // comes with the scan code of its key, 2348h.
    std::vector<uint16_t> want = {0x2348, 0x1769, 0x332C, 0x3920, 0x0332, 0x353F, 0x1C0D, 0x2500, 0x5400};
    EXPECT_EQ(got, want);
}

TEST(keyboard, a_hook_before_the_bios_reads_the_scan_code_and_then_the_new_shift_byte) {
    pc::headless h;
    pc::machine& m = h.machine();
    // The BIOS handler has to be fetched before the vector is replaced, because the new handler
    // calls it to have the key processed.
    pc::interrupt_handler bios_keyboard = m.vector(0x09);
    std::vector<std::pair<uint8_t, uint8_t>> seen;
    // The scan code is read from the port before the BIOS handler runs and the shift byte after
    // it, so each pair holds a code and the state that code led to.
    m.set_vector(0x09, [&](pc::cpu_regs& r) {
        uint8_t scan = m.in(pc::port::keyboard_data);
        bios_keyboard(r);
        seen.push_back({scan, m.shift_state()});
    });
    // The two ticks in between give the modifiers time to be released before x is typed.
    h.key("Ctrl+Alt+K").advance(2).key("x");
    uint16_t k1 = 0, k2 = 0;
    h.run([&](pc::machine& m2) {
        k1 = test::read_key(m2);
        k2 = test::read_key(m2);
    });
    using p = std::pair<uint8_t, uint8_t>;
    // A break code is the make code with 80h added: K goes down as 25h and up as A5h. The shift
    // byte grows from 08h to 0Ch as Ctrl joins Alt, and returns to zero in the same order.
    std::vector<p> want = {
        p{0x38, 0x08}, p{0x1D, 0x0C},  // Alt, Ctrl down
        p{0x25, 0x0C}, p{0xA5, 0x0C},  // K down and up, both modifiers held
        p{0xB8, 0x04}, p{0x9D, 0x00},  // a tick later the fingers leave Alt and Ctrl
        p{0x2D, 0x00}, p{0xAD, 0x00},
    };
    EXPECT_EQ(seen, want);
    // With Ctrl and Alt both held, K gives its Alt word.
    EXPECT_EQ(k1, 0x2500);
    EXPECT_EQ(k2, 0x2D78);
}

TEST(keyboard, a_key_with_other_modifiers_releases_the_held_ones_first) {
    pc::headless h;
    pc::machine& m = h.machine();
    pc::interrupt_handler bios_keyboard = m.vector(0x09);
    std::vector<uint8_t> shift_at_make;
    m.set_vector(0x09, [&](pc::cpu_regs& r) {
        uint8_t scan = m.in(pc::port::keyboard_data);
        bios_keyboard(r);
        // Only the make code of K is recorded, so its break code A5h and the codes of the
        // modifiers do not count. No time passes between the three keys, so Alt must be let go as
        // part of typing the plain k: the shift bytes are 08h, then 00h, then 02h for the left
        // Shift.
        if (scan == 0x25) shift_at_make.push_back(m.shift_state());
    });
    h.key("Alt+K").key("k").key("Shift+K");
    h.run([&](pc::machine& m2) {
        for (int i = 0; i < 3; ++i) test::read_key(m2);
    });
    EXPECT_EQ(shift_at_make, (std::vector<uint8_t>{0x08, 0x00, 0x02}));
}

TEST(keyboard, lock_keys_toggle_and_insert_also_gives_its_key) {
    pc::headless h;
    h.keys({"NumLock", "CapsLock", "Ins", "NumLock", "ScrollLock"});
    uint8_t shift = 0;
    int waiting = 0;
    h.run([&](pc::machine& m) {
        // Each wait types one of the five scripted keys, and the poll afterwards lets the last one
        // reach the BIOS.
        for (int i = 0; i < 5; ++i) m.release_time_slice();
        m.poll();
        shift = m.shift_state();
        waiting = m.keys_waiting();
    });
    // Num Lock was pressed twice and is off again, while Caps Lock, Insert and Scroll Lock were
    // pressed once and stay on. Of these keys only Ins also puts a word in the ring, hence the one
    // key waiting.
    EXPECT_EQ(shift, pc::shift_caps_lock | pc::shift_insert | pc::shift_scroll_lock);
    EXPECT_EQ(waiting, 1);
    EXPECT_EQ(h.machine().peek_key(), 0x5200);
}

TEST(keyboard, the_ring_holds_fifteen_keys_and_drops_the_sixteenth_with_a_beep) {
    pc::headless h;
    h.type("abcdefghijklmnop");
    std::string got;
    int waiting = 0;
    h.run([&](pc::machine& m) {
        // Nothing reads the ring during these sixteen waits, so the letters a to p pile up in it.
        for (int i = 0; i < 16; ++i) m.release_time_slice();
        waiting = m.keys_waiting();
        while (m.keys_waiting()) got.push_back(static_cast<char>(test::read_key(m) & 0xFF));
    });
    EXPECT_EQ(waiting, 15);
    // The newest key is the one lost: p is missing, and the fifteen before it come out in order.
    EXPECT_EQ(got, "abcdefghijklmno");
    ASSERT_FALSE(h.tones().empty());
    EXPECT_TRUE(h.tones().front().on);
}

TEST(keyboard, the_status_service_leaves_the_key_and_sets_zero_when_none) {
    pc::headless h;
    h.key("F3");
    pc::cpu_regs empty, full;
    uint16_t read = 0;
    h.run([&](pc::machine& m) {
        // No wait has happened yet, so F3 is still in the script and the first status call finds
        // the ring empty. The time slice then types it.
        empty.set_ah(0x01);
        m.interrupt(0x16, empty);
        m.release_time_slice();
        full.set_ah(0x01);
        m.interrupt(0x16, full);
        // This read must still get F3, which shows that the status call looked at the key without
        // taking it.
        read = test::read_key(m);
    });
    EXPECT_TRUE(empty.zero());
    EXPECT_FALSE(full.zero());
    EXPECT_EQ(full.ax, 0x3D00);
    EXPECT_EQ(read, 0x3D00);
}

}  // namespace
