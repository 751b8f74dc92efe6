// The run loop every program's main uses: the program runs on a virtual PC bound to this process's
// terminal, and on every way out the terminal is put back as it was.
#pragma once

#include <functional>
#include <string>

#include "pc/pc.h"

namespace host {

using program_main = std::function<int(pc::machine&)>;

// Runs the program and returns the exit status to give the shell: the program's own (its return
// value, or the status it ended with through exit_program).  What it writes to standard output or
// error stays on the normal screen, before and after the full-screen picture, in UTF-8.  The screen
// comes up at the program's first look at the keyboard or wait; a terminal without colours, or
// NO_COLOR set, gives a monochrome PC (mode 7).  SIGTERM, SIGHUP and SIGINT, and the terminal going
// away (as SIGHUP), end the run at the program's next wait by throwing ended_by_signal out of it; a
// program catches it to put its files in order and throws it on.  Then the terminal is restored and
// the process ends by that signal.
int run_program(const program_main& program);

struct ended_by_signal {
    int sig;
};

// Inside run_program, for a program that has gone resident: hosts the user's shell in a pseudo-
// terminal until it ends, and returns its exit status.  The machine's interrupts keep being served.
int host_shell(pc::machine& m);
// The name of this process's terminal ("/dev/pts/3"), or "" when it has none.
std::string terminal_name();
// Whether this program was started inside a hosted shell (another copy is resident there).
bool inside_hosted_shell();

}  // namespace host
