#include "host/key_decoder.h"

#include "pc/cp437.h"
#include "pc/pc.h"

namespace host {
namespace {

const pc::key_stroke esc_key = *pc::key_from_name("Esc");

std::optional<pc::key_stroke> stroke_for_char(char32_t ch) {
    if (ch == 0) return pc::key_from_name("Ctrl+2");  // Ctrl+Space and Ctrl+@ send NUL
    if (ch == 0x7F) return pc::key_from_name("Backspace");
    if (ch < 0x80) return pc::key_for_char(static_cast<uint8_t>(ch));
    if (std::optional<uint8_t> cp = pc::cp437_from_unicode(ch)) return pc::key_for_char(*cp);
    return std::nullopt;  // a character the PC cannot show: dropped
}

}  // namespace

pc::key_stroke with_alt(pc::key_stroke k) {
    k.modifiers |= pc::shift_alt;
    if (const pc::key_def* d = pc::key_by_make_code(k.make_code)) k.word = pc::key_word_for(*d, k.modifiers);
    else k.word = 0;
    return k;
}

void key_decoder::emit(pc::key_stroke k, std::vector<pc::key_stroke>& out) {
    if (esc_since_) {
        esc_since_.reset();
        if (k.make_code != 0) {
            out.push_back(with_alt(k));
            return;
        }
        out.push_back(esc_key);
    }
    out.push_back(k);
}

void key_decoder::feed_char(char32_t ch, int64_t now_ms, std::vector<pc::key_stroke>& out) {
    expire(now_ms, out);
    if (ch == 0x1B) {
        if (esc_since_) out.push_back(esc_key);
        esc_since_ = now_ms;
        return;
    }
    if (std::optional<pc::key_stroke> k = stroke_for_char(ch)) emit(*k, out);
}

void key_decoder::feed_key(int code, int64_t now_ms, std::vector<pc::key_stroke>& out) {
    expire(now_ms, out);
    auto it = keys_.find(code);
    if (it != keys_.end()) emit(it->second, out);
}

void key_decoder::expire(int64_t now_ms, std::vector<pc::key_stroke>& out) {
    if (esc_since_ && now_ms - *esc_since_ >= esc_join_ms) {
        esc_since_.reset();
        out.push_back(esc_key);
    }
}

std::optional<int64_t> key_decoder::deadline() const {
    if (!esc_since_) return std::nullopt;
    return *esc_since_ + esc_join_ms;
}

}  // namespace host
