// Kept apart: the terminfo header defines macros (bell, lines, cursor_visible ...) that clash with
// ordinary names.
#include "host/terminal.h"

#include <ncursesw/curses.h>
#include <ncursesw/term.h>
#include <unistd.h>

#include <cstdlib>

namespace host {

int terminal::probe_colours() {
    const char* no_colour = std::getenv("NO_COLOR");
    if (no_colour && *no_colour) return 0;
    int err = 0;
    if (setupterm(nullptr, STDOUT_FILENO, &err) != OK) return 0;
    int colours = tigetnum(const_cast<char*>("colors"));
    del_curterm(cur_term);
    return colours >= 8 ? colours : 0;
}

}  // namespace host
