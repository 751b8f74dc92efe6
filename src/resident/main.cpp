// Kalend!: the planner and alarm reminder.  The one place that sees every layer and the host.
#include <unistd.h>

#include <string>
#include <vector>

#include "host/run.h"
#include "resident/startup.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    char cwd[4096];
    std::string dir = getcwd(cwd, sizeof cwd) ? cwd : ".";
    return host::run_program([&](pc::machine& m) {
        resident::kalend_state k(m);
        resident::start_routines routines;
        // The planner's screens and the resident core come with later parts of this build.
        routines.activate_planner = [](resident::kalend_state& s) {
            s.machine.write_output(pc::output_stream::standard_output,
                                   "The settings are read; the planner's screens are not part of this build yet.\n");
        };
        routines.install_resident = [](resident::kalend_state& s) {
            s.machine.write_output(pc::output_stream::standard_output,
                                   "The resident planner is not part of this build yet.\n");
            return 0;
        };
        return resident::kalend_start(k, dir, args, routines);
    });
}
