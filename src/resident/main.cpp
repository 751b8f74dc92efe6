// Kalend!: the planner and alarm reminder.  The one place that sees every layer and the host.
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "host/run.h"
#include "planner/planner.h"
#include "resident/startup.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    char cwd[4096];
    std::string dir = getcwd(cwd, sizeof cwd) ? cwd : ".";
    return host::run_program([&](pc::machine& m) {
        resident::kalend_state k(m);
        std::unique_ptr<planner::planner> p;
        resident::start_routines routines;
        routines.activate_planner = [&p](resident::kalend_state& s) {
            if (!p) p = std::make_unique<planner::planner>(s);
            planner::activate_planner(*p);
        };
        // The resident core comes with a later part of this build.
        routines.install_resident = [](resident::kalend_state& s) {
            s.machine.write_output(pc::output_stream::standard_output,
                                   "The resident planner is not part of this build yet.\n");
            return 0;
        };
        return resident::kalend_start(k, dir, args, routines);
    });
}
