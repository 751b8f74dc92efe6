// setup, the installer: the owner's name and address into the settings file, the drive layout, the
// installation directory, the copy of the distribution files and the start-up lines of AUTOEXEC.BAT.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "pc/pc.h"

namespace setup {

// What the installer needs of the drives, handed down by its main (which maps drive letters to host
// directories).
struct drive_services {
    // The current directory as DOS reports it: drive letter, colon and path ("A:\").
    std::function<std::string()> current_directory;
    // Bytes free on a drive; none when there is no such drive.
    std::function<std::optional<uint64_t>(char drive)> free_bytes;
    // The host path a DOS path names ("C:\KALEND!", "A:Kalend!"); none when the drive does not exist or
    // the path would leave it.
    std::function<std::optional<std::string>(std::string_view dos_path)> host_path;
};

// Runs the whole installation on the machine; it ends through exit_program with 0 (installed, or the
// AUTOEXEC.BAT step declined), 1 (the user said no), 2 (one floppy only), 3 (a path that does not
// exist), 4 (no room), 5 (the directory or the copy failed) or 9 (Esc), or 3 by an abnormal end.
[[noreturn]] void run_setup(pc::machine& m, const drive_services& drives);

}  // namespace setup
