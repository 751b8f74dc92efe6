#include "host/unseen_output.h"

namespace host {
namespace {

constexpr uint32_t replacement_character = 0xFFFD;

bool plain(uint8_t b) { return (b >= 0x20 && b <= 0x7E) || b == '\t' || b == '\r' || b == '\n'; }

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
    // What every state does with these.
    switch (code) {
    case 0x18:
    case 0x1A: state_ = state::ground; return;
    case 0x1B: state_ = state::escape; break;
    case 0x90: state_ = state::dcs_entry; break;
    case 0x9B: state_ = state::csi_entry; break;
    case 0x9D: state_ = state::osc_string; return;
    case 0x98:
    case 0x9E:
    case 0x9F: state_ = state::string_ignore; return;
    default:
        if (code >= 0x80 && code <= 0x9F) {
            state_ = state::ground;
            return;
        }
        break;
    }
    if (code == 0x1B || code == 0x90 || code == 0x9B) {
        params_[0] = params_[1] = 0;
        param_count_ = 0;
        private_ = false;
        intermediate_ = 0;
        return;
    }
    const bool control = code < 0x20 || code == 0x7F;
    const bool intermediate = code >= 0x20 && code <= 0x2F;
    const bool final = code >= 0x40 && code <= 0x7E;
    const bool param = (code >= '0' && code <= '9') || code == ';';
    auto collect_param = [this](uint32_t c) {
        if (c == ';') {
            ++param_count_;
        } else if (param_count_ < 2 && params_[param_count_] < 100000) {
            params_[param_count_] = params_[param_count_] * 10 + static_cast<int>(c - '0');
        }
    };
    switch (state_) {
    case state::ground: return;
    case state::escape:
        if (control) return;
        if (intermediate) intermediate_ = static_cast<uint8_t>(code), state_ = state::escape_intermediate;
        else if (code == '[') state_ = state::csi_entry;
        else if (code == ']') state_ = state::osc_string;
        else if (code == 'P') state_ = state::dcs_entry;
        else if (code == 'X' || code == '^' || code == '_') state_ = state::string_ignore;
        else if (code >= 0x30 && code <= 0x7E) escape_dispatch(code), state_ = state::ground;
        else state_ = state::escape_intermediate;
        return;
    case state::escape_intermediate:
        if (control) return;
        if (intermediate) intermediate_ = static_cast<uint8_t>(code);
        else if (code >= 0x30 && code <= 0x7E) escape_dispatch(code), state_ = state::ground;
        return;
    case state::csi_entry:
    case state::csi_param:
        if (control) return;
        if (param) collect_param(code), state_ = state::csi_param;
        else if (code >= 0x3C && code <= 0x3F && state_ == state::csi_entry) private_ = true, state_ = state::csi_param;
        else if (code == ':' || (code >= 0x3C && code <= 0x3F)) state_ = state::csi_ignore;
        else if (intermediate) intermediate_ = static_cast<uint8_t>(code), state_ = state::csi_intermediate;
        else if (final) csi_dispatch(code), state_ = state::ground;
        else state_ = state::csi_ignore;
        return;
    case state::csi_intermediate:
        if (control) return;
        if (intermediate) intermediate_ = static_cast<uint8_t>(code);
        else if (code >= 0x30 && code <= 0x3F) state_ = state::csi_ignore;
        else if (final) csi_dispatch(code), state_ = state::ground;
        else state_ = state::csi_ignore;
        return;
    case state::csi_ignore:
        if (final) state_ = state::ground;
        return;
    case state::dcs_entry:
    case state::dcs_param:
        if (control || param) {
            if (param) state_ = state::dcs_param;
            return;
        }
        if (code >= 0x3C && code <= 0x3F && state_ == state::dcs_entry) state_ = state::dcs_param;
        else if (code == ':' || (code >= 0x3C && code <= 0x3F)) state_ = state::dcs_ignore;
        else if (intermediate) state_ = state::dcs_intermediate;
        else state_ = state::dcs_pass;
        return;
    case state::dcs_intermediate:
        if (control || intermediate) return;
        state_ = code >= 0x30 && code <= 0x3F ? state::dcs_ignore : state::dcs_pass;
        return;
    case state::osc_string:
        if (code == 0x07) state_ = state::ground;
        return;
    case state::dcs_pass:
    case state::dcs_ignore:
    case state::string_ignore: return;
    }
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
