// Kept apart: the terminfo header defines macros (bell, lines, cursor_visible ...) that clash with
// ordinary names.
#include "host/terminal.h"
#include "host/terminal_codes.h"

#include <ncursesw/curses.h>
#include <ncursesw/term.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace host {

// Gives 0 for no colour: when NO_COLOR is set and not empty, when the entry cannot be loaded, or
// when it has fewer than 8 colours, which takes in the -1 of an entry that names no number.
int terminal::probe_colours() {
    const char* no_colour = std::getenv("NO_COLOR");
    if (no_colour && *no_colour) return 0;
    int err = 0;
    // With a place for the error, setupterm returns on failure instead of printing a message and
    // exiting.
    if (setupterm(nullptr, STDOUT_FILENO, &err) != OK) return 0;
    int colours = terminal_codes::from_entry().number(code::colors);
    del_curterm(cur_term);
    return colours >= 8 ? colours : 0;
}

std::optional<std::string> terminal::unusable() {
    const char* term = std::getenv("TERM");
    std::string name = term && *term ? term : "(not set)";
    int err = 0;
    if (setupterm(nullptr, STDOUT_FILENO, &err) != OK)
        return "The terminal type TERM=" + name + " is not known here: a full-screen terminal is needed.";
    terminal_codes codes = terminal_codes::from_entry();
    bool addressable = codes.has(code::cup) && !codes.flag(code::hc) && !codes.flag(code::gn);
    // The codes hold their own copies, so the entry can go before the answer is used.
    del_curterm(cur_term);
    if (!addressable) return "The terminal TERM=" + name + " cannot move its cursor: a full-screen terminal is needed.";
    return std::nullopt;
}

// A null type makes setupterm take the name from TERM.
bool terminal::load_entry(const char* type) {
    int err = 0;
    return setupterm(type, STDOUT_FILENO, &err) == OK;
}

void terminal::drop_entry() {
    if (cur_term != nullptr) del_curterm(cur_term);
}

}  // namespace host
