// klconfig: the configuration program.  The one place that sees its layers and the host.
#include <cstdio>
#include <string>
#include <vector>

#include "config/config.h"
#include "host/program_files.h"
#include "host/run.h"

namespace {

// Works out the program's files from the arguments, then either prints the help or version text or
// runs run_klconfig on the machine that host::run_program supplies, returning that call's result
// as the exit status.
constexpr const char* usage_text =
    "Usage: klconfig [-d DIR]\n"
    "Edits the settings klconfig.fle of DIR (found as Kalend! finds it) and purges days of its kalend.idx.\n"
    "  -d DIR     the directory of the files\n"
    "  --help     show this text\n"
    "  --version  show the version\n"
    "Exit status: 0 done, 1 no usable terminal, 3 an abnormal end.\n";

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::optional<host::program_files> files = host::program_files_for("klconfig", args);
    // Comes before the --help and --version tests, so a failure here ends with status 3 even when
    // one of them was given.
    if (!files) return 3;
    // The comparison turns a failed write into exit status 1 and a successful one into 0.
    if (host::asks_for(args, "--help")) return std::fputs(usage_text, stdout) < 0;
    if (host::asks_for(args, "--version")) return std::puts("klconfig 1.0") < 0;
    return host::run_program([&](pc::machine& m) {
        config::klconfig c(m, files->dir, files->help_path);
        if (std::string tty = host::terminal_name(); !tty.empty()) c.holder_name = "klconfig on " + tty;
        return config::run_klconfig(c);
    });
}
