#include "host/key_decoder.h"

#include <algorithm>
#include <charconv>
#include <cstddef>

#include "pc/cp437.h"
#include "pc/pc.h"

namespace host {
namespace {

constexpr char esc = 0x1B;
// An escape sequence longer than this is no key any terminal sends: it is taken as it stands.
constexpr size_t longest_sequence = 32;

const pc::key_stroke esc_key = *pc::key_from_name("Esc");

std::optional<pc::key_stroke> stroke_for_char(char32_t ch) {
    if (ch == 0) return pc::key_from_name("Ctrl+2");  // Ctrl+Space and Ctrl+@ send NUL
    if (ch == 0x7F) return pc::key_from_name("Backspace");
    if (ch < 0x80) return pc::key_for_char(static_cast<uint8_t>(ch));
    if (std::optional<uint8_t> cp = pc::cp437_from_unicode(ch)) return pc::key_for_char(*cp);
    return std::nullopt;  // a character the PC cannot show
}

// A key by name with xterm's modifier bits (1 Shift, 2 Alt, 4 Ctrl; Meta is not a PC key).
std::optional<pc::key_stroke> named(std::string_view name, unsigned mods) {
    std::string full;
    if (mods & 4) full += "Ctrl+";
    if (mods & 2) full += "Alt+";
    if (mods & 1) full += "Shift+";
    full += name;
    return pc::key_from_name(full);
}

std::string_view cursor_key(char final) {
    switch (final) {
    case 'A': return "Up";
    case 'B': return "Down";
    case 'C': return "Right";
    case 'D': return "Left";
    case 'H': return "Home";
    case 'F': return "End";
    case 'P': return "F1";
    case 'Q': return "F2";
    case 'R': return "F3";
    case 'S': return "F4";
    default: return {};
    }
}

// CSI n ~ as xterm, the Linux console and rxvt number their editing and function keys.
std::string_view tilde_key(int n) {
    switch (n) {
    case 1:
    case 7: return "Home";
    case 2: return "Ins";
    case 3: return "Del";
    case 4:
    case 8: return "End";
    case 5: return "PgUp";
    case 6: return "PgDn";
    case 11: return "F1";
    case 12: return "F2";
    case 13: return "F3";
    case 14: return "F4";
    case 15: return "F5";
    case 17: return "F6";
    case 18: return "F7";
    case 19: return "F8";
    case 20: return "F9";
    case 21: return "F10";
    default: return {};
    }
}

// The key of a control sequence (CSI params final) in xterm's encoding: "1;5A" is Ctrl+Up.
std::optional<pc::key_stroke> csi_key(std::string_view params, char final) {
    if (!params.empty() && (params[0] < '0' || params[0] > ';')) return std::nullopt;  // private: no key
    int numbers[2] = {1, 1};
    size_t at = 0;
    for (int& n : numbers) {
        if (at >= params.size()) break;
        size_t end = params.find(';', at);
        std::string_view part = params.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        if (!part.empty() && std::from_chars(part.data(), part.data() + part.size(), n).ec != std::errc())
            return std::nullopt;
        if (end == std::string_view::npos) {
            at = params.size();
            break;
        }
        at = end + 1;
    }
    unsigned mods = numbers[1] >= 1 && numbers[1] <= 16 ? static_cast<unsigned>(numbers[1] - 1) : 0;
    if (final == 'Z') return pc::key_from_name("Shift+Tab");
    std::string_view name = final == '~' ? tilde_key(numbers[0]) : cursor_key(final);
    if (name.empty()) return std::nullopt;
    return named(name, mods);
}

// The key of ESC O x: cursor and function keys in the application mode, and the keypad's keys.
std::optional<pc::key_stroke> ss3_key(char final) {
    if (std::string_view name = cursor_key(final); !name.empty()) return named(name, 0);
    if (final == 'M') return pc::key_from_name("Enter");
    static constexpr std::string_view keypad = "*+,-./0123456789";  // ESC O j .. ESC O y
    if (final >= 'j' && final <= 'y')
        return pc::key_for_char(static_cast<uint8_t>(keypad[static_cast<size_t>(final - 'j')]));
    if (final == 'X') return pc::key_for_char('=');
    return std::nullopt;
}

}  // namespace

pc::key_stroke with_alt(pc::key_stroke k) {
    k.modifiers |= pc::shift_alt;
    if (const pc::key_def* d = pc::key_by_make_code(k.make_code)) k.word = pc::key_word_for(*d, k.modifiers);
    else k.word = 0;
    return k;
}

size_t key_decoder::take(std::string_view bytes, bool complete, terminal_key& key) const {
    auto b0 = static_cast<uint8_t>(bytes[0]);
    if (b0 == esc) return take_escape(bytes, complete, key);
    size_t length = b0 < 0x80                  ? 1
                    : b0 >= 0xC2 && b0 <= 0xDF ? 2
                    : b0 >= 0xE0 && b0 <= 0xEF ? 3
                    : b0 >= 0xF0 && b0 <= 0xF4 ? 4
                                               : 0;
    char32_t ch = length == 1 ? b0 : length == 2 ? b0 & 0x1F : length == 3 ? b0 & 0x0F : b0 & 0x07;
    size_t at = 1;
    for (; at < length; ++at) {
        if (at >= bytes.size()) {
            if (!complete) return 0;
            length = 0;  // cut short: no character
            break;
        }
        auto b = static_cast<uint8_t>(bytes[at]);
        if ((b & 0xC0) != 0x80) {
            length = 0;  // not a character: what came so far is taken as it stands
            break;
        }
        ch = ch << 6 | (b & 0x3F);
    }
    key.bytes.assign(bytes.substr(0, at));
    key.stroke = length ? stroke_for_char(ch) : std::nullopt;
    return at;
}

size_t key_decoder::take_escape(std::string_view bytes, bool complete, terminal_key& key) const {
    if (bytes.size() == 1) {
        if (!complete) return 0;
        key = {esc_key, std::string(1, esc)};
        return 1;
    }
    // The terminal's own sequences first; wait while the bytes may still become a longer one.
    const std::pair<const std::string, pc::key_stroke>* match = nullptr;
    for (const auto& entry : sequences_) {
        const std::string& s = entry.first;
        if (bytes.starts_with(s) && (!match || s.size() > match->first.size())) match = &entry;
        else if (!complete && s.size() > bytes.size() && s.starts_with(bytes)) return 0;
    }
    if (match) {
        key = {match->second, match->first};
        return match->first.size();
    }
    char second = bytes[1];
    if (second == esc) {  // Esc before an escape sequence: the key with Alt, as some terminals send it
        terminal_key inner;
        size_t n = take_escape(bytes.substr(1), complete, inner);
        if (n == 0) return 0;
        std::string_view rest = bytes.substr(1, n);
        bool sequence =
            (rest.size() >= 3 && (rest[1] == '[' || rest[1] == 'O')) || sequences_.contains(std::string(rest));
        if (!sequence) {  // Esc, then Esc or Alt with a character: the first stands alone
            key = {esc_key, std::string(1, esc)};
            return 1;
        }
        key.stroke = inner.stroke ? std::optional(with_alt(*inner.stroke)) : std::nullopt;
        key.bytes.assign(bytes.substr(0, 1 + n));
        return 1 + n;
    }
    if (second == '[' && bytes.size() > 2) {
        size_t at = 2;
        while (at < bytes.size() && at < longest_sequence && bytes[at] >= 0x20 && bytes[at] <= 0x3F) ++at;
        // A final byte past the bound is not looked at: a sequence breaks off at the same byte whether
        // the byte after it has come yet or not.
        if (at < bytes.size() && at < longest_sequence && bytes[at] >= 0x40 && bytes[at] <= 0x7E) {
            std::string_view body = bytes.substr(2, at - 2);
            key.stroke = body.find_first_of(" !\"#$%&'()*+,-./") == std::string_view::npos ? csi_key(body, bytes[at])
                                                                                           : std::nullopt;
            key.bytes.assign(bytes.substr(0, at + 1));
            return at + 1;
        }
        if (at == bytes.size() && at < longest_sequence && !complete) return 0;
        key = {std::nullopt, std::string(bytes.substr(0, at))};  // broken off: no key, its bytes as they came
        return at;
    }
    if (second == 'O' && bytes.size() > 2) {
        key = {ss3_key(bytes[2]), std::string(bytes.substr(0, 3))};
        return 3;
    }
    if ((second == '[' || second == 'O') && !complete) return 0;
    // Esc and a character: Alt with the key that types it, where there is one.
    terminal_key inner;
    size_t n = take(bytes.substr(1), complete, inner);
    if (n == 0) return 0;
    if (inner.stroke && inner.stroke->make_code != 0) {
        key = {with_alt(*inner.stroke), std::string(bytes.substr(0, 1 + n))};
        return 1 + n;
    }
    key = {esc_key, std::string(1, esc)};
    return 1;
}

void key_decoder::drain(bool complete, std::vector<terminal_key>& out) {
    size_t at = 0;
    while (at < pending_.size()) {
        terminal_key key;
        size_t n = take(std::string_view(pending_).substr(at), complete, key);
        if (n == 0) break;
        out.push_back(std::move(key));
        at += n;
    }
    pending_.erase(0, at);
}

void key_decoder::feed(std::string_view bytes, int64_t now_ms, std::vector<terminal_key>& out) {
    expire(now_ms, out);
    if (pending_.empty()) pending_since_ = now_ms;
    pending_ += bytes;
    drain(false, out);
}

void key_decoder::expire(int64_t now_ms, std::vector<terminal_key>& out) {
    if (!pending_.empty() && now_ms - pending_since_ >= esc_join_ms) drain(true, out);
}

std::optional<int64_t> key_decoder::deadline() const {
    if (pending_.empty()) return std::nullopt;
    return pending_since_ + esc_join_ms;
}

void key_queue::push(const terminal_key& k) {
    // No key is longer than a broken-off escape sequence; the bound only keeps the length field honest.
    size_t length = std::min<size_t>(k.bytes.size(), UINT16_MAX);
    keys_.push_back({k.stroke.value_or(pc::key_stroke{}), k.stroke.has_value(), static_cast<uint16_t>(length)});
    bytes_.insert(bytes_.end(), k.bytes.begin(), k.bytes.begin() + static_cast<std::ptrdiff_t>(length));
}

terminal_key key_queue::pop() {
    entry e = keys_.front();
    keys_.pop_front();
    terminal_key k;
    if (e.has_stroke) k.stroke = e.stroke;
    k.bytes.assign(bytes_.begin(), bytes_.begin() + e.length);
    bytes_.erase(bytes_.begin(), bytes_.begin() + e.length);
    return k;
}

}  // namespace host
