/*
 * Turns key names, characters and BIOS key words into key strokes, and make codes back into names,
 * by searching one constant table. The searches run from the top and take the first match, so the
 * order of table rows, and of the modifiers tried, decides which key answers when several give the
 * same character or word. A 0 in a word column means the combination gives nothing, so searches by
 * word or character must step over it. Pointers handed out lead into the static table and stay
 * valid.
 */
#include "pc/keys.h"

#include <array>
#include <cctype>

#include "pc/pc.h"

namespace pc {
namespace {

// Scan code in the high byte, character in the low: w(0x1E, 'a') is 0x1E61.
constexpr uint16_t w(uint8_t scan, uint8_t ch) { return static_cast<uint16_t>(scan << 8 | ch); }

// Letter keys: character, Shift gives the capital, Ctrl the control code, Alt the scan code alone.
#define LETTER(c, scan) \
    { #c, scan, w(scan, #c[0] + 32), w(scan, #c[0]), w(scan, #c[0] - 64), w(scan, 0) }
// Function keys F1..F10: 59..68 alone, 84..93 with Shift, 94..103 with Ctrl, 104..113 with Alt.
#define FKEY(n) \
    { "F" #n, 58 + n, w(58 + n, 0), w(83 + n, 0), w(93 + n, 0), w(103 + n, 0) }

// clang-format off
constexpr key_def table[] = {
    {"Esc", 0x01, w(0x01, 0x1B), w(0x01, 0x1B), w(0x01, 0x1B), w(0x01, 0)},
    {"1", 0x02, w(0x02, '1'), w(0x02, '!'), 0, w(0x78, 0)},
    {"2", 0x03, w(0x03, '2'), w(0x03, '@'), w(0x03, 0), w(0x79, 0)},
    {"3", 0x04, w(0x04, '3'), w(0x04, '#'), 0, w(0x7A, 0)},
    {"4", 0x05, w(0x05, '4'), w(0x05, '$'), 0, w(0x7B, 0)},
    {"5", 0x06, w(0x06, '5'), w(0x06, '%'), 0, w(0x7C, 0)},
    {"6", 0x07, w(0x07, '6'), w(0x07, '^'), w(0x07, 0x1E), w(0x7D, 0)},
    {"7", 0x08, w(0x08, '7'), w(0x08, '&'), 0, w(0x7E, 0)},
    {"8", 0x09, w(0x09, '8'), w(0x09, '*'), 0, w(0x7F, 0)},
    {"9", 0x0A, w(0x0A, '9'), w(0x0A, '('), 0, w(0x80, 0)},
    {"0", 0x0B, w(0x0B, '0'), w(0x0B, ')'), 0, w(0x81, 0)},
    {"-", 0x0C, w(0x0C, '-'), w(0x0C, '_'), w(0x0C, 0x1F), w(0x82, 0)},
    {"=", 0x0D, w(0x0D, '='), w(0x0D, '+'), 0, w(0x83, 0)},
    {"Backspace", 0x0E, w(0x0E, 0x08), w(0x0E, 0x08), w(0x0E, 0x7F), w(0x0E, 0)},
    {"Tab", 0x0F, w(0x0F, 0x09), w(0x0F, 0), w(0x94, 0), w(0xA5, 0)},
    LETTER(Q, 0x10), LETTER(W, 0x11), LETTER(E, 0x12), LETTER(R, 0x13), LETTER(T, 0x14),
    LETTER(Y, 0x15), LETTER(U, 0x16), LETTER(I, 0x17), LETTER(O, 0x18), LETTER(P, 0x19),
    {"[", 0x1A, w(0x1A, '['), w(0x1A, '{'), w(0x1A, 0x1B), w(0x1A, 0)},
    {"]", 0x1B, w(0x1B, ']'), w(0x1B, '}'), w(0x1B, 0x1D), w(0x1B, 0)},
    {"Enter", 0x1C, w(0x1C, 0x0D), w(0x1C, 0x0D), w(0x1C, 0x0A), w(0x1C, 0)},
    {"Ctrl", make_ctrl, 0, 0, 0, 0},
    LETTER(A, 0x1E), LETTER(S, 0x1F), LETTER(D, 0x20), LETTER(F, 0x21), LETTER(G, 0x22),
    LETTER(H, 0x23), LETTER(J, 0x24), LETTER(K, 0x25), LETTER(L, 0x26),
    {";", 0x27, w(0x27, ';'), w(0x27, ':'), 0, w(0x27, 0)},
    {"'", 0x28, w(0x28, '\''), w(0x28, '"'), 0, w(0x28, 0)},
    {"`", 0x29, w(0x29, '`'), w(0x29, '~'), 0, w(0x29, 0)},
    {"LShift", make_left_shift, 0, 0, 0, 0},
    {"\\", 0x2B, w(0x2B, '\\'), w(0x2B, '|'), w(0x2B, 0x1C), w(0x2B, 0)},
    LETTER(Z, 0x2C), LETTER(X, 0x2D), LETTER(C, 0x2E), LETTER(V, 0x2F), LETTER(B, 0x30),
    LETTER(N, 0x31), LETTER(M, 0x32),
    {",", 0x33, w(0x33, ','), w(0x33, '<'), 0, w(0x33, 0)},
    {".", 0x34, w(0x34, '.'), w(0x34, '>'), 0, w(0x34, 0)},
    {"/", 0x35, w(0x35, '/'), w(0x35, '?'), 0, w(0x35, 0)},
    {"RShift", make_right_shift, 0, 0, 0, 0},
    {"Alt", make_alt, 0, 0, 0, 0},
    {"Space", 0x39, w(0x39, ' '), w(0x39, ' '), w(0x39, ' '), w(0x39, ' ')},
    {"CapsLock", make_caps_lock, 0, 0, 0, 0},
    FKEY(1), FKEY(2), FKEY(3), FKEY(4), FKEY(5), FKEY(6), FKEY(7), FKEY(8), FKEY(9), FKEY(10),
    {"NumLock", make_num_lock, 0, 0, 0, 0},
    {"ScrollLock", make_scroll_lock, 0, 0, 0, 0},
    {"Home", 0x47, w(0x47, 0), w(0x47, 0), w(0x77, 0), 0},
    {"Up", 0x48, w(0x48, 0), w(0x48, 0), w(0x8D, 0), 0},
    {"PgUp", 0x49, w(0x49, 0), w(0x49, 0), w(0x84, 0), 0},
    {"Left", 0x4B, w(0x4B, 0), w(0x4B, 0), w(0x73, 0), 0},
    {"Right", 0x4D, w(0x4D, 0), w(0x4D, 0), w(0x74, 0), 0},
    {"End", 0x4F, w(0x4F, 0), w(0x4F, 0), w(0x75, 0), 0},
    {"Down", 0x50, w(0x50, 0), w(0x50, 0), w(0x91, 0), 0},
    {"PgDn", 0x51, w(0x51, 0), w(0x51, 0), w(0x76, 0), 0},
    {"Ins", make_insert, w(0x52, 0), w(0x52, 0), w(0x92, 0), 0},
    {"Del", 0x53, w(0x53, 0), w(0x53, 0), w(0x93, 0), 0},
};
// clang-format on

#undef LETTER
#undef FKEY

bool iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// A second name for a key; key must be spelled as a name in the table, because find_key looks it
// up there next.
struct alias {
    std::string_view name;
    std::string_view key;
};
// clang-format off
constexpr alias aliases[] = {
    {"Escape", "Esc"}, {"Return", "Enter"}, {"BkSp", "Backspace"}, {"PageUp", "PgUp"},
    {"PageDown", "PgDn"}, {"Insert", "Ins"}, {"Delete", "Del"}, {"Shift", "LShift"},
};
// clang-format on

const key_def* find_key(std::string_view name) {
    // The search goes on after a hit, which is harmless as long as no alias leads to a name that
    // is itself an alias.
    for (const alias& a : aliases)
        if (iequal(a.name, name)) name = a.key;
    for (const key_def& k : table)
        if (iequal(k.name, name)) return &k;
    return nullptr;
}

// The lock keys are not counted: key_from_name gives a word of 0 just for the keys that set a
// shift-state bit while held.
bool is_modifier_key(uint8_t make) {
    return make == make_ctrl || make == make_left_shift || make == make_right_shift || make == make_alt;
}

}  // namespace

std::span<const key_def> key_table() { return table; }

const key_def* key_by_make_code(uint8_t make_code) {
    for (const key_def& k : table)
        if (k.make_code == make_code) return &k;
    return nullptr;
}

uint16_t key_word_for(const key_def& k, uint8_t modifiers) {
    // The first modifier that matches decides alone: Ctrl+Alt+F10 gives the Alt word 0x7100, and
    // Ctrl+Shift+Left the Ctrl word 0x7300. The result may be 0, as for Ctrl+1.
    if (modifiers & shift_alt) return k.alt;
    if (modifiers & shift_ctrl) return k.ctrl;
    if (modifiers & (shift_left | shift_right)) return k.shift;
    return k.plain;
}

std::string key_name(uint8_t make_code, uint8_t modifiers) {
    // Make code 0 stands for a character without a key, so it has no name.
    const key_def* k = make_code ? key_by_make_code(make_code) : nullptr;
    if (!k) return {};
    std::string name;
    if (modifiers & shift_ctrl) name += "Ctrl+";
    if (modifiers & shift_alt) name += "Alt+";
    if (modifiers & shift_left) name += "Shift+";
    if (modifiers & shift_right) name += "RShift+";
    return name + std::string(k->name);
}

key_stroke key_for_char(uint8_t ch) {
    // These must come before the searches: the last loop would find 0x0D as Ctrl+M and 0x08 as
    // Ctrl+H.
    switch (ch) {  // control characters typed with their own keys
    case 0x0D: return {0x1C, w(0x1C, 0x0D), 0};
    case 0x0A: return {0x1C, w(0x1C, 0x0A), shift_ctrl};
    case 0x09: return {0x0F, w(0x0F, 0x09), 0};
    case 0x08: return {0x0E, w(0x0E, 0x08), 0};
    case 0x1B: return {0x01, w(0x01, 0x1B), 0};
    default: break;
    }
    // 'A' matches the shifted word 0x1E41 and comes back with left Shift. The 0x20 bound keeps out
    // control characters and the zero low byte of function and cursor keys.
    for (const key_def& k : table) {
        if (k.plain && (k.plain & 0xFF) == ch && ch >= 0x20) return {k.make_code, k.plain, 0};
        if (k.shift && (k.shift & 0xFF) == ch && ch >= 0x20) return {k.make_code, k.shift, shift_left};
    }
    // What is left may be a Ctrl combination: 0x01 gives Ctrl+A, and 0x7F gives Ctrl+Backspace.
    for (const key_def& k : table)
        if (k.ctrl && (k.ctrl & 0xFF) == ch && ch != 0) return {k.make_code, k.ctrl, shift_ctrl};
    return {0, ch, 0};
}

key_stroke key_for_word(uint16_t word) {
    static constexpr uint8_t mods[] = {0, shift_left, shift_ctrl, shift_alt};
    // Modifiers are the outer loop so that all plain words are tried before any shifted one. Space
    // gives 0x3920 in all four columns and so comes back without modifiers; 0x2E03 is found in the
    // Ctrl round as Ctrl+C. Without the test for 0, word 0 would match the empty plain word of the
    // Ctrl key.
    for (uint8_t m : mods)
        for (const key_def& k : table)
            if (key_word_for(k, m) == word && word != 0) return {k.make_code, word, m};
    // No key gives this word, so its high byte serves as the make code; 0x0041 comes back with
    // make code 0.
    return {static_cast<uint8_t>(word >> 8), word, 0};
}

std::optional<key_stroke> key_from_name(std::string_view name) {
    uint8_t mods = 0;
    for (;;) {
        // Each round takes one modifier off the front. "Ctrl++" leaves "+", which has no second
        // '+' to find, so the loop ends there.
        size_t plus = name.find('+', 1);  // a lone "+" is the key that types it
        if (plus == std::string_view::npos) break;
        std::string_view m = name.substr(0, plus);
        if (iequal(m, "Shift") || iequal(m, "LShift")) mods |= shift_left;
        else if (iequal(m, "RShift")) mods |= shift_right;
        else if (iequal(m, "Ctrl")) mods |= shift_ctrl;
        else if (iequal(m, "Alt")) mods |= shift_alt;
        else return std::nullopt;
        name.remove_prefix(plus + 1);
    }
    // A name ending in a joining '+', such as "Ctrl+", names no key.
    if (name.empty()) return std::nullopt;
    // Case is ignored, so "a" and "A" both name the A key and give 'a'; the capital is "Shift+A".
    if (const key_def* k = find_key(name)) {
        if (is_modifier_key(k->make_code)) return key_stroke{k->make_code, 0, mods};
        return key_stroke{k->make_code, key_word_for(*k, mods), mods};
    }
    if (name.size() != 1) return std::nullopt;
    // Characters that are not a key's name get here: "!" is the 1 key with left Shift. With
    // modifiers of its own, as in "Alt+!", the key is kept but those modifiers replace the Shift,
    // giving 0x7800. A character without a key cannot take modifiers and yields nothing.
    key_stroke s = key_for_char(static_cast<uint8_t>(name[0]));
    if (mods == 0 || s.make_code == 0) return mods == 0 ? std::optional(s) : std::nullopt;
    // Never null: a nonzero make code from key_for_char belongs to a row of the table.
    const key_def* k = key_by_make_code(s.make_code);
    return key_stroke{s.make_code, key_word_for(*k, mods), mods};
}

}  // namespace pc
