// Terminal input to PC key strokes.  The terminal library gives characters and key codes; this
// turns them into the keys a PC keyboard would have sent, joining an Esc and the character that
// follows at once into Alt+character (terminals send Alt+K as ESC k).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "pc/keys.h"

namespace host {

// How long an Esc waits for a character to make Alt+character of it.
inline constexpr int64_t esc_join_ms = 25;

class key_decoder {
public:
    // keys: the terminal's key codes and the PC keys they stand for (built from its terminfo entry).
    explicit key_decoder(std::map<int, pc::key_stroke> keys = {}) : keys_(std::move(keys)) {}

    // A character the terminal sent (Unicode), or one of its key codes, at a time in milliseconds.
    void feed_char(char32_t ch, int64_t now_ms, std::vector<pc::key_stroke>& out);
    void feed_key(int code, int64_t now_ms, std::vector<pc::key_stroke>& out);
    // Time has passed: an Esc that waited long enough is a lone Esc.
    void expire(int64_t now_ms, std::vector<pc::key_stroke>& out);
    // When an Esc is waiting, the time at which it stands alone.
    std::optional<int64_t> deadline() const;

private:
    void emit(pc::key_stroke k, std::vector<pc::key_stroke>& out);

    std::map<int, pc::key_stroke> keys_;
    std::optional<int64_t> esc_since_;
};

// A key with Alt held as well: its Alt key word, or none where the BIOS gives none.
pc::key_stroke with_alt(pc::key_stroke k);

}  // namespace host
