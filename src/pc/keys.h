// The PC keyboard: physical keys with their make codes and the key words the BIOS gives for them
// (US layout), alone and with Shift, Ctrl or Alt.  One table, read by the keyboard controller, the
// terminal host's key decoder, the test scripts and the tests.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace pc {

// One key press as the keyboard sends it.
struct key_stroke {
    uint8_t make_code = 0;  // scan code of the physical key at port 60h; 0 for a character no key makes
    uint16_t word = 0;      // what the BIOS stores: scan code x 256 + character; 0 stores nothing
    uint8_t modifiers = 0;  // shift-state bits held with it: right/left Shift, Ctrl, Alt (0x01..0x08)
    friend bool operator==(const key_stroke&, const key_stroke&) = default;
};

// A physical key: its name, make code and the BIOS key word with each modifier (0 = the BIOS gives no
// key word for that combination).
struct key_def {
    std::string_view name;
    uint8_t make_code;
    uint16_t plain, shift, ctrl, alt;
};

std::span<const key_def> key_table();
const key_def* key_by_make_code(uint8_t make_code);

// Make codes of the modifier and lock keys.
inline constexpr uint8_t make_esc = 0x01;
inline constexpr uint8_t make_ctrl = 0x1D;
inline constexpr uint8_t make_left_shift = 0x2A;
inline constexpr uint8_t make_right_shift = 0x36;
inline constexpr uint8_t make_alt = 0x38;
inline constexpr uint8_t make_caps_lock = 0x3A;
inline constexpr uint8_t make_num_lock = 0x45;
inline constexpr uint8_t make_scroll_lock = 0x46;
inline constexpr uint8_t make_insert = 0x52;
inline constexpr uint8_t break_bit = 0x80;

// Scan codes as the BIOS gives them in a key word's high byte (the key's own make code, or for the
// extended combinations the BIOS's substitute), named so that a key loop reads against the table above.
// The tests check that every name here is the word the table gives for its key.
namespace scan {
inline constexpr uint8_t esc = 0x01, backspace = 0x0E, tab = 0x0F, enter = 0x1C, space = 0x39;
inline constexpr uint8_t f1 = 59, f2 = 60, f3 = 61, f4 = 62, f5 = 63, f6 = 64, f7 = 65, f8 = 66, f9 = 67, f10 = 68;
inline constexpr uint8_t shift_f1 = 84, shift_f10 = 93, ctrl_f1 = 94, ctrl_f10 = 103, alt_f1 = 104, alt_f10 = 113;
inline constexpr uint8_t home = 71, up = 72, pgup = 73, left = 75, right = 77, end = 79, down = 80, pgdn = 81;
inline constexpr uint8_t ins = 82, del = 83;
inline constexpr uint8_t shift_tab = 0x0F;
inline constexpr uint8_t ctrl_left = 115, ctrl_right = 116, ctrl_end = 117, ctrl_pgdn = 118, ctrl_home = 119;
inline constexpr uint8_t ctrl_pgup = 132, ctrl_up = 141, ctrl_down = 145, ctrl_ins = 146, ctrl_del = 147;
}  // namespace scan

// The control characters a key loop compares (the low byte of a key word).
namespace ascii {
inline constexpr uint8_t ctrl_c = 3, backspace = 8, tab = 9, line_feed = 10, enter = 13, esc = 27, space = 32;
}  // namespace ascii

// A key as every key loop tells keys apart: a key that types a character is that character (1..255),
// a key without one (a function, cursor or editing key) is `extended` + its scan code.  The two never
// meet, so a typed 'H' is a letter and never Up, ';' never F1, character 132 never Ctrl+PgUp.
namespace key {
inline constexpr int extended = 0x100;
constexpr int of_scan(uint8_t scan_code) { return extended | scan_code; }
inline constexpr int f1 = of_scan(scan::f1), f2 = of_scan(scan::f2), f3 = of_scan(scan::f3), f4 = of_scan(scan::f4),
                     f5 = of_scan(scan::f5);
inline constexpr int home = of_scan(scan::home), up = of_scan(scan::up), pgup = of_scan(scan::pgup),
                     left = of_scan(scan::left), right = of_scan(scan::right), end = of_scan(scan::end),
                     down = of_scan(scan::down), pgdn = of_scan(scan::pgdn), ins = of_scan(scan::ins),
                     del = of_scan(scan::del);
inline constexpr int ctrl_pgup = of_scan(scan::ctrl_pgup), ctrl_pgdn = of_scan(scan::ctrl_pgdn);
}  // namespace key
constexpr int key_code(uint16_t word) { return (word & 0xFF) ? (word & 0xFF) : key::extended | (word >> 8); }

// The key word a key gives with these modifiers, as the BIOS chooses it (Alt before Ctrl before Shift).
uint16_t key_word_for(const key_def& k, uint8_t modifiers);

// "F1", "Up", "Ctrl+PgDn", "Alt+K", "Shift+Tab", "RShift+F1", "Enter", "a", "!": a key by name, with
// modifiers joined by '+'.  Names are case-insensitive; a one-character name is the key that types it.
std::optional<key_stroke> key_from_name(std::string_view name);
// And back: the name of a physical key with the modifiers held (bits 0-3 of the shift state), as
// key_from_name reads it ("Alt+K", "Ctrl+Alt+F10"); empty for a make code no key has.
std::string key_name(uint8_t make_code, uint8_t modifiers);
// The key that types a character (code page 437): Shift where the character needs it, the control keys
// for CR, LF, Tab, Backspace and Esc; a character no key makes comes with make code 0.
key_stroke key_for_char(uint8_t ch);
// A key word as the BIOS would return it, with the key and modifiers that give it where there are.
key_stroke key_for_word(uint16_t word);

}  // namespace pc
