/*
 * Follows a byte stream through three states (ground, after ESC, inside CSI) to know whether
 * bracketed paste is on. feed collects the parameters, and dispatch acts on them at the final
 * byte. All progress is kept in members, so a sequence cut between two calls is carried on by the
 * next; the bytes must come in order and without gaps.
 */
#include "host/private_modes.h"

namespace host {
namespace {

constexpr char esc = 0x1B;
constexpr uint32_t bracketed_paste_mode = 2004;
// Keeps number_ from overflowing: once at the cap, a further digit brings it back to the cap, so a
// long run of digits cannot wrap round to 2004.
constexpr uint32_t number_cap = 100000;

}  // namespace

void private_modes::feed(std::string_view bytes) {
    for (char c : bytes) {
        auto b = static_cast<unsigned char>(c);
        if (b == 0x18 || b == 0x1A) {  // CAN and SUB cancel a sequence
            state_ = state::ground;
            continue;
        }
        // ESC starts afresh from any state, so an unfinished sequence is dropped without effect.
        if (c == esc) {
            state_ = state::escape;
            continue;
        }
        switch (state_) {
        case state::ground: break;
        case state::escape:
            state_ = state::ground;
            if (c == '[') {
                state_ = state::csi;
                private_ = intermediate_ = mentions_paste_ = false;
                number_ok_ = true;
                number_ = 0;
            } else if (c == 'c') {  // a full reset
                bracketed_paste_ = false;
            }
            break;
        case state::csi:
            if (b < 0x20) break;  // a control inside a sequence is carried out, the sequence goes on
            if (c == '?' && !private_ && number_ == 0 && number_ok_) {
                private_ = true;
            } else if (c >= '0' && c <= '9') {
                number_ = number_ * 10 + static_cast<uint32_t>(c - '0');
                if (number_ > number_cap) number_ = number_cap;
            } else if (c == ';') {
                mentions_paste_ |= number_ok_ && number_ == bracketed_paste_mode;
                number_ok_ = true;
                number_ = 0;
            } else if (b >= 0x20 && b <= 0x2F) {
                intermediate_ = true;
            } else if (b >= 0x40 && b <= 0x7E) {
                dispatch(c);
                state_ = state::ground;
            } else {
                number_ok_ = false;  // ':' '<' '=' '>' or a late '?': not a parameter we know
            }
            break;
        }
    }
}

void private_modes::dispatch(char final) {
    // The last parameter has no ';' after it, so it is compared here: in CSI ? 1 ; 2004 h, 1 is
    // checked at the ';' and 2004 now.
    mentions_paste_ |= number_ok_ && number_ == bracketed_paste_mode;
    if (!private_ || intermediate_ || !mentions_paste_) return;
    if (final == 'h') bracketed_paste_ = true;
    if (final == 'l') bracketed_paste_ = false;
}

}  // namespace host
