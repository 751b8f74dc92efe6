#include "host/platform_rules.h"

#include <algorithm>

namespace host {

bool shows_shell(const pump_state& s) { return s.shell && s.depth == 0; }

bool draw_now(const pump_state& s) {
    if (!shows_shell(s)) return true;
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
    return busy ? 1 : std::max(s.rest, 1);
}

bool read_terminal(size_t keys_queued, size_t shell_input_waiting) {
    return keys_queued < typed_keys_bound && shell_input_waiting < shell_input_bound;
}

}  // namespace host
