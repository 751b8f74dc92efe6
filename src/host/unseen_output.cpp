#include "host/unseen_output.h"

namespace host {
namespace {

constexpr uint32_t replacement_character = 0xFFFD;

bool plain(uint8_t b) { return (b >= 0x20 && b <= 0x7E) || b == '\t' || b == '\r' || b == '\n'; }

// The classes of codes in a sequence, as the parser sees them.
bool is_control(uint32_t c) { return c < 0x20 || c == 0x7F; }
bool is_intermediate(uint32_t c) { return c >= 0x20 && c <= 0x2F; }
bool is_final(uint32_t c) { return c >= 0x40 && c <= 0x7E; }
bool is_param(uint32_t c) { return (c >= '0' && c <= '9') || c == ';'; }
bool is_marker(uint32_t c) { return c >= 0x3C && c <= 0x3F; }  // a private marker where a sequence begins

}  // namespace

void unseen_output::pass(std::string_view bytes, int rows, const std::function<void(std::string_view)>& parse) {
    rows_ = rows;
    const size_t keep = 2 * static_cast<size_t>(rows > 0 ? rows : 1);
    size_t parsed = 0;  // bytes before this have gone to the emulator or been left out
    size_t i = 0;
    while (i < bytes.size()) {
        if (!in_step() || !plain(static_cast<uint8_t>(bytes[i]))) {
            take_byte(static_cast<uint8_t>(bytes[i++]));
            continue;
        }
        // A run of plain text: the parser stays in its ground state all through it.
        size_t end = i;
        line_ends_.clear();
        for (; end < bytes.size() && plain(static_cast<uint8_t>(bytes[end])); ++end)
            if (bytes[end] == '\n' && end > i && bytes[end - 1] == '\r') line_ends_.push_back(end + 1);
        if (!margins_set_ && line_ends_.size() > keep) {
            size_t cut = line_ends_[line_ends_.size() - keep - 1];
            if (i > parsed) parse(bytes.substr(parsed, i - parsed));
            skipped_ += cut - i;
            parsed = cut;
        }
        previous_ascii_ = true;
        i = end;
    }
    if (bytes.size() > parsed) parse(bytes.substr(parsed));
}

void unseen_output::take_byte(uint8_t b) {
    bool ascii = b < 0x80;
    if (lost_ || (eight_bit_ && !ascii)) {
        // Out of step: an Esc (or CAN, SUB) after an ASCII byte reaches the parser whatever state
        // its UTF-8 decoder was in, and every state goes to the same place on it.
        lost_ = true;
        if (ascii && previous_ascii_ && (b == 0x1B || b == 0x18 || b == 0x1A)) {
            lost_ = false;
            utf8_left_ = 0;
            take_code(b);
        }
        previous_ascii_ = ascii;
        return;
    }
    previous_ascii_ = ascii;
    if (utf8_left_ > 0) {
        if ((b & 0xC0) == 0x80) {
            utf8_code_ = utf8_code_ << 6 | (b & 0x3Fu);
            if (--utf8_left_ == 0) take_code(utf8_code_);
        } else {
            utf8_left_ = 0;  // a broken character: the decoder gives U+FFFD and drops this byte
            take_code(replacement_character);
        }
        return;
    }
    if (ascii) {
        take_code(b);
    } else if ((b & 0xC0) == 0x80) {
        // a continuation byte with no character begun: the decoder drops it
    } else if (b >= 0xC2 && b <= 0xDF) {
        utf8_left_ = 1, utf8_code_ = b & 0x1Fu;
    } else if (b >= 0xE0 && b <= 0xEF) {
        utf8_left_ = 2, utf8_code_ = b & 0x0Fu;
    } else if (b >= 0xF0 && b <= 0xF4) {
        utf8_left_ = 3, utf8_code_ = b & 0x07u;
    } else {
        lost_ = true;  // C0, C1, F5-FF: decoders differ on these
    }
}

void unseen_output::take_code(uint32_t code) {
    if (take_in_any_state(code)) return;
    switch (state_) {
    case state::ground: return;
    case state::escape:
    case state::escape_intermediate: take_escape(code); return;
    case state::csi_entry:
    case state::csi_param:
    case state::csi_intermediate:
    case state::csi_ignore: take_csi(code); return;
    case state::dcs_entry:
    case state::dcs_param:
    case state::dcs_intermediate: take_dcs(code); return;
    case state::osc_string:
        if (code == 0x07) state_ = state::ground;
        return;
    case state::dcs_pass:
    case state::dcs_ignore:
    case state::string_ignore: return;
    }
}

// What every state does with these codes; true when the code needs nothing more.
bool unseen_output::take_in_any_state(uint32_t code) {
    switch (code) {
    case 0x18:
    case 0x1A: state_ = state::ground; return true;
    case 0x1B: state_ = state::escape; break;
    case 0x90: state_ = state::dcs_entry; break;
    case 0x9B: state_ = state::csi_entry; break;
    case 0x9D: state_ = state::osc_string; return true;
    case 0x98:
    case 0x9E:
    case 0x9F: state_ = state::string_ignore; return true;
    default:
        if (code < 0x80 || code > 0x9F) return false;
        state_ = state::ground;
        return true;
    }
    // A sequence begins: nothing of the one before is kept.
    params_[0] = params_[1] = 0;
    param_count_ = 0;
    private_ = false;
    intermediate_ = 0;
    return true;
}

void unseen_output::collect_param(uint32_t code) {
    if (code == ';') {
        ++param_count_;
    } else if (param_count_ < 2 && params_[param_count_] < 100000) {
        params_[param_count_] = params_[param_count_] * 10 + static_cast<int>(code - '0');
    }
}

void unseen_output::take_escape(uint32_t code) {
    if (is_control(code)) return;
    if (state_ == state::escape_intermediate) {
        if (is_intermediate(code)) intermediate_ = static_cast<uint8_t>(code);
        else if (code >= 0x30 && code <= 0x7E) escape_dispatch(code), state_ = state::ground;
        return;
    }
    if (is_intermediate(code)) intermediate_ = static_cast<uint8_t>(code), state_ = state::escape_intermediate;
    else if (code == '[') state_ = state::csi_entry;
    else if (code == ']') state_ = state::osc_string;
    else if (code == 'P') state_ = state::dcs_entry;
    else if (code == 'X' || code == '^' || code == '_') state_ = state::string_ignore;
    else if (code >= 0x30 && code <= 0x7E) escape_dispatch(code), state_ = state::ground;
    else state_ = state::escape_intermediate;
}

void unseen_output::take_csi(uint32_t code) {
    if (state_ == state::csi_ignore) {
        if (is_final(code)) state_ = state::ground;
        return;
    }
    if (is_control(code)) return;
    if (state_ == state::csi_intermediate) {
        if (is_intermediate(code)) intermediate_ = static_cast<uint8_t>(code);
        else if (code >= 0x30 && code <= 0x3F) state_ = state::csi_ignore;
        else if (is_final(code)) csi_dispatch(code), state_ = state::ground;
        else state_ = state::csi_ignore;
        return;
    }
    if (is_param(code)) collect_param(code), state_ = state::csi_param;
    else if (is_marker(code) && state_ == state::csi_entry) private_ = true, state_ = state::csi_param;
    else if (code == ':' || is_marker(code)) state_ = state::csi_ignore;
    else if (is_intermediate(code)) intermediate_ = static_cast<uint8_t>(code), state_ = state::csi_intermediate;
    else if (is_final(code)) csi_dispatch(code), state_ = state::ground;
    else state_ = state::csi_ignore;
}

void unseen_output::take_dcs(uint32_t code) {
    if (state_ == state::dcs_intermediate) {
        if (is_control(code) || is_intermediate(code)) return;
        state_ = code >= 0x30 && code <= 0x3F ? state::dcs_ignore : state::dcs_pass;
        return;
    }
    if (is_control(code) || is_param(code)) {
        if (is_param(code)) state_ = state::dcs_param;
        return;
    }
    if (is_marker(code) && state_ == state::dcs_entry) state_ = state::dcs_param;
    else if (code == ':' || is_marker(code)) state_ = state::dcs_ignore;
    else if (is_intermediate(code)) state_ = state::dcs_intermediate;
    else state_ = state::dcs_pass;
}

void unseen_output::escape_dispatch(uint32_t final) {
    if (final == 'c' && intermediate_ == 0) margins_set_ = eight_bit_ = false;  // full reset
}

void unseen_output::csi_dispatch(uint32_t final) {
    if (final == 'p' && intermediate_ == '"') eight_bit_ = true;  // the control mode chosen
    if (final == 'r' && !private_ && intermediate_ == 0) {
        // The scroll region: the whole screen when no bottom is given or it reaches the last row.
        int top = params_[0], bottom = param_count_ >= 1 ? params_[1] : 0;
        margins_set_ = !(bottom <= 0 || (top <= 1 && bottom >= rows_));
    }
}

}  // namespace host
