/*
 * Builds an OSC escape sequence from a title and a body and writes it to standard output. Both
 * texts pass through printable before the framing ESC and BEL are added, since it would drop those
 * as controls too. No state is kept between calls.
 */
#include "host/notify.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace host {
namespace {

// Drops C0 controls, DEL and the C1 controls (U+0080 to U+009F, bytes C2 80..C2 9F in UTF-8).
std::string printable(std::string_view text, bool keep_semicolon = true) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) continue;
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F &&
            static_cast<unsigned char>(text[i + 1]) >= 0x80) {
            ++i;
            continue;
        }
        if (c == ';' && !keep_semicolon) continue;
        out += static_cast<char>(c);
    }
    return out;
}

}  // namespace

std::optional<notification_kind> notification_kind_from(const char* setting) {
    if (!setting) return std::nullopt;
    if (std::strcmp(setting, "osc9") == 0) return notification_kind::osc9;
    if (std::strcmp(setting, "osc777") == 0) return notification_kind::osc777;
    return std::nullopt;
}

std::string notification_sequence(notification_kind kind, std::string_view title, std::string_view body) {
    if (kind == notification_kind::osc9) return "\x1b]9;" + printable(title) + ": " + printable(body) + "\x07";
    return "\x1b]777;notify;" + printable(title, false) + ";" + printable(body) + "\x07";
}

void send_terminal_notification(notification_kind kind, std::string_view title, std::string_view body) {
    if (!isatty(STDOUT_FILENO)) return;
    std::string seq = notification_sequence(kind, title, body);
    // write may take only part of the sequence, so each round goes on from done; a call broken off
    // by a signal is repeated with the same piece.
    for (size_t done = 0; done < seq.size();) {
        ssize_t n = ::write(STDOUT_FILENO, seq.data() + done, seq.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // a notice that cannot be sent is only a notice
        done += static_cast<size_t>(n);
    }
}

}  // namespace host
