// Kalend!: until the planner is built, the program starts its machine and says what is there.
#include <cstdio>

#include "host/real_time.h"
#include "pc/pc.h"

int main() {
    host::real_time_platform platform;
    pc::machine m(platform);
    pc::dos_date d = m.dos().get_date();
    char line[160];
    std::snprintf(line, sizeof line,
                  "Kalend! The Personal Appointment Keeper V1.0\r\n"
                  "The machine is up (%04d-%02d-%02d); the planner itself is not built yet.\r\n",
                  d.year, d.month, d.day);
    m.write_output(pc::output_stream::standard_output, line);
    return 0;
}
