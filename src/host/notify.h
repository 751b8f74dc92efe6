// Desktop notifications through the terminal, for a user who asked for them (KALEND_NOTIFY): the
// sequence of OSC 9 (iTerm2, Windows Terminal, kitty, foot, ...) or of OSC 777 (urxvt, VTE terminals).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace host {

enum class notification_kind { osc9, osc777 };

// "osc9" or "osc777"; anything else, or none, asks for nothing.
std::optional<notification_kind> notification_kind_from(const char* setting);
// The sequence for a title and a body (UTF-8). Control characters of both are dropped, so no text
// can end the sequence early or start another; OSC 777's title loses its ';', which would cut it.
std::string notification_sequence(notification_kind kind, std::string_view title, std::string_view body);
// Writes the sequence to the terminal (standard output) when it is one.
void send_terminal_notification(notification_kind kind, std::string_view title, std::string_view body);

}  // namespace host
