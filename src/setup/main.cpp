// setup, the installer: the one file that sees the host.  It maps the drive letters to host
// directories and hands them to the dialogue.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "host/drives.h"
#include "host/run.h"
#include "setup/setup.h"

int main() {
    std::string error;
    host::drive_map map = host::drive_map::from_environment(error);
    char cwd[4096];
    std::optional<std::string> here = map.dos_name(getcwd(cwd, sizeof cwd) ? cwd : ".");
    if (!error.empty() || !here) {
        if (error.empty()) error = "KALEND_DRIVES: no drive letter holds the current directory";
        std::fprintf(stderr, "%s\n", error.c_str());
        return 3;
    }
    setup::drive_services drives{
        .current_directory = [&] { return *here; },
        .free_bytes = [&](char drive) { return map.free_bytes(drive); },
        .host_path = [&](std::string_view dos_path) { return map.host_path(dos_path); },
    };
    return host::run_program([&](pc::machine& m) -> int { setup::run_setup(m, drives); });
}
