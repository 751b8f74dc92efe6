/*
 * Answers the host's questions as functions of their arguments alone, keeping no state. The
 * drawing, paste, key and rest decisions all go through shows_shell, and rest_ticks also asks
 * hand_key_now, so a key that can be delivered now allows no sleep. wrapped_lines stands apart and
 * fills each line with as many words as fit.
 */
#include "host/platform_rules.h"

#include <algorithm>

namespace host {

bool shows_shell(const pump_state& s) { return s.shell && s.depth == 0; }

bool draw_now(const pump_state& s) {
    if (!shows_shell(s)) return true;
    // A last frame from another depth, or none yet (-1), draws the shell's picture even when
    // nothing in it changed.
    return s.shown_depth != 0 || (s.shell_dirty && (s.tick_moved || !s.streaming));
}

bool bracketed_paste_on(const pump_state& s, bool program_asked) { return shows_shell(s) && program_asked; }

key_route route_key(const pump_state& s, bool screen_too_small) {
    if (shows_shell(s)) return key_route::queue;  // the shell's picture needs no 80x25
    return screen_too_small ? key_route::drop : key_route::queue;
}

bool hand_key_now(const pump_state& s) { return !shows_shell(s) && s.keys_queued && !s.keyboard_busy; }

int rest_ticks(const pump_state& s) {
    if (hand_key_now(s)) return 0;
    bool busy = s.keys_queued || s.speaker_on || (shows_shell(s) && (s.shell_gone || s.shell_dirty || s.mirror_stale));
    // A rest below 1 is raised to 1, because 0 would forbid sleeping.
    return busy ? 1 : std::max(s.rest, 1);
}

bool read_terminal(size_t keys_queued, size_t shell_input_waiting) {
    return keys_queued < typed_keys_bound && shell_input_waiting < shell_input_bound;
}

std::vector<std::string> wrapped_lines(std::string_view text, int width, int rows) {
    std::vector<std::string> lines;
    if (width < 1 || rows < 1) return lines;
    const auto w = static_cast<size_t>(width);
    std::string line;
    size_t i = 0;
    while (i < text.size() && lines.size() < static_cast<size_t>(rows)) {
        size_t end = text.find(' ', i);
        std::string_view word = text.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i);
        i = end == std::string_view::npos ? text.size() : end + 1;
        while (!word.empty()) {
            // One column goes to the joining space: with w = 10 and 4 characters in the line, 5
            // more fit. The test keeps the unsigned subtraction from wrapping on a full line.
            size_t room = line.empty() ? w : (line.size() + 1 < w ? w - line.size() - 1 : 0);
            if (word.size() <= room) {
                line += (line.empty() ? "" : " ") + std::string(word);
                word = {};
            } else if (!line.empty()) {
                lines.push_back(line);
                line.clear();
            } else {
                lines.push_back(std::string(word.substr(0, w)));  // longer than a line: cut
                word.remove_prefix(w);
            }
        }
    }
    if (!line.empty()) lines.push_back(line);
    // One long word can add several lines before the outer loop checks the count again.
    if (lines.size() > static_cast<size_t>(rows)) lines.resize(static_cast<size_t>(rows));
    return lines;
}

}  // namespace host
