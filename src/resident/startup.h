// Kalend!'s start-up: the start-up directory, the settings, today, the banner, and the command line
// that chooses between a resident start and one run of the planner.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "resident/kalend_state.h"

namespace resident {

// The routines start-up hands control to, given by the program's main.
struct start_routines {
    std::function<void(kalend_state&)> activate_planner;  // one visible run
    std::function<int(kalend_state&)> install_resident;   // returns only on refusal, with its code
};

// What the first argument asks for: only its first two characters count.
enum class start_kind { run_once, secretary, resident, help, version };
start_kind read_command_line(const std::vector<std::string>& args);

// The banner's three lines and the empty one after them, in code page 437.
std::string banner();

// Runs Kalend!'s start-up with its data files in `dir` and the help file at `help_path` (default: in
// `dir`), and returns the exit status; abnormal ends leave through exit_program with status 3.
int kalend_start(kalend_state& k, const std::string& dir, const std::vector<std::string>& args,
                 const start_routines& routines, const std::string& help_path = "");

}  // namespace resident
