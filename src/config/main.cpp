// klconfig: the configuration program.  The one place that sees its layers and the host.
#include <unistd.h>

#include <string>

#include "config/config.h"
#include "host/run.h"

int main() {
    char cwd[4096];
    std::string dir = getcwd(cwd, sizeof cwd) ? cwd : ".";
    return host::run_program([&](pc::machine& m) {
        config::klconfig c(m, dir);
        return config::run_klconfig(c);
    });
}
