// Terminal input to PC key strokes.  The bytes the terminal sends are cut into keys: the escape
// sequences of its terminfo entry and of xterm's key encoding, UTF-8 characters, and an Esc joined
// with the character that follows at once into Alt+character (terminals send Alt+K as ESC k).
// Each key keeps the bytes that made it, so that a key the hosted shell gets is what the terminal sent.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/keys.h"

namespace host {

// How long a key begun with Esc waits for the rest of its bytes; an Esc still alone then is the Esc key.
inline constexpr int64_t esc_join_ms = 25;

// One key from the terminal: the PC key it stands for (none for a key the PC keyboard does not have,
// such as F11 or a character outside code page 437), and its bytes as the terminal sent them.
struct terminal_key {
    std::optional<pc::key_stroke> stroke;
    std::string bytes;
};

class key_decoder {
public:
    // sequences: the terminal's own key sequences (from its terminfo entry) and the PC keys they stand for.
    explicit key_decoder(std::map<std::string, pc::key_stroke> sequences = {}) : sequences_(std::move(sequences)) {}

    // Bytes the terminal sent, at a time in milliseconds.
    void feed(std::string_view bytes, int64_t now_ms, std::vector<terminal_key>& out);
    // Time has passed: a key still incomplete after esc_join_ms is taken as it stands.
    void expire(int64_t now_ms, std::vector<terminal_key>& out);
    // When a key is incomplete, the time at which it is taken as it stands.
    std::optional<int64_t> deadline() const;

private:
    // The key at the start of `bytes` and how many bytes it took; 0 when more bytes are needed to
    // tell (never when `complete`: then what is there is taken as it stands).
    size_t take(std::string_view bytes, bool complete, terminal_key& key) const;
    size_t take_escape(std::string_view bytes, bool complete, terminal_key& key) const;
    void drain(bool complete, std::vector<terminal_key>& out);

    std::map<std::string, pc::key_stroke> sequences_;
    std::string pending_;
    int64_t pending_since_ = 0;
};

// Typed keys waiting to be handed on, in order, stored compactly: a few bytes a key beside the bytes the
// terminal sent, so that a long paste held here costs little more than the paste itself.
class key_queue {
public:
    void push(const terminal_key& k);
    terminal_key pop();  // the oldest key; the queue must not be empty
    bool empty() const { return keys_.empty(); }
    size_t size() const { return keys_.size(); }

private:
    struct entry {
        pc::key_stroke stroke;
        bool has_stroke;
        uint16_t length;  // of its bytes
    };
    std::deque<entry> keys_;
    std::deque<char> bytes_;
};

// A key with Alt held as well: its Alt key word, or none where the BIOS gives none.
pc::key_stroke with_alt(pc::key_stroke k);

}  // namespace host
