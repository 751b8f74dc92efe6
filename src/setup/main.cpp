// setup, the installer: the one file that sees the host.  It maps the drive letters to host
// directories and hands them to the dialogue.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/drives.h"
#include "host/program_files.h"
#include "host/run.h"
#include "setup/setup.h"

namespace {

constexpr const char* usage_text =
    "Usage: setup [-d DIR]\n"
    "Installs the programs from the distribution folder DIR (default the current directory), which\n"
    "holds klconfig.fle and Kalend!: the owner's name into its klconfig.fle, a copy of its files into\n"
    "the installation directory and the start-up lines into AUTOEXEC.BAT.  KALEND_DRIVES maps drive\n"
    "letters to directories (C=/home/me/dos:D=/srv/kalend).\n"
    "  -d DIR     the distribution folder\n"
    "  --help     show this text\n"
    "  --version  show the version\n"
    "Exit status: 0 installed, 1 answered N, 2 a single floppy, 3 no such path or an abnormal end,\n"
    "4 not enough room, 5 the directory or the copy failed, 9 Esc.\n";

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // An empty error means nothing has failed yet: each step below runs only while it is empty, so
    // the first message is the one reported.
    std::string error;
    // The distribution folder is where setup is started: -d DIR starts it there.
    std::optional<std::string> folder = host::take_dir_option(args, error);
    // fputs and puts return a negative value on failure, so the comparison gives exit status 0
    // when the text was written and 1 when it was not.
    if (error.empty() && host::asks_for(args, "--help")) return std::fputs(usage_text, stdout) < 0;
    if (error.empty() && host::asks_for(args, "--version")) return std::puts("setup 1.0") < 0;
    // The change of directory must come before getcwd below, which takes the distribution folder
    // from the process's current directory.
    if (error.empty() && folder && ::chdir(folder->c_str()) != 0) error = "-d " + *folder + ": " + std::strerror(errno);
    if (!error.empty()) {
        std::fprintf(stderr, "setup: %s\n", error.c_str());
        return 3;
    }
    host::drive_map map = host::drive_map::from_environment(error);
    char cwd[4096];
    std::optional<std::string> here = map.dos_name(getcwd(cwd, sizeof cwd) ? cwd : ".");
    // Past this check `here` holds a value, which the current_directory service dereferences
    // without testing.
    if (!error.empty() || !here) {
        if (error.empty()) error = "KALEND_DRIVES: no drive letter holds the current directory";
        std::fprintf(stderr, "%s\n", error.c_str());
        return 3;
    }
    // The services capture `map` and `here` by reference, so both must stay alive in main for as
    // long as the dialogue runs.
    setup::drive_services drives{
        .current_directory = [&] { return *here; },
        .free_bytes = [&](char drive) { return map.free_bytes(drive); },
        .host_path = [&](std::string_view dos_path) { return map.host_path(dos_path); },
    };
    // The lambda promises an int but has no return statement, because run_setup is [[noreturn]];
    // the exit code arrives through exit_program.
    return host::run_program([&](pc::machine& m) -> int { setup::run_setup(m, drives); });
}
