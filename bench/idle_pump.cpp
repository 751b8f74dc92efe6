// CPU used by a program that waits: a loop that releases its time slice on every pass, on the real
// clock, as the planner's key wait and the resident shell's idle loop do.
//
//   bench_idle_pump [seconds]     (default 20)
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "host/real_time.h"
#include "pc/pc.h"

namespace {

// Time this thread has run, in seconds: the scheduler's own count (nanoseconds) where Linux offers
// it, the coarser resource usage otherwise.
double cpu_seconds() {
    if (std::FILE* f = std::fopen("/proc/thread-self/schedstat", "r")) {
        unsigned long long ns = 0;
        int n = std::fscanf(f, "%llu", &ns);
        std::fclose(f);
        if (n == 1) return static_cast<double>(ns) / 1e9;
    }
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The floor: the same number of sleeps to the next tick with nothing else done.
void bare_sleeps(uint32_t ticks) {
    double cpu0 = cpu_seconds();
    auto wall0 = std::chrono::steady_clock::now();
    for (uint32_t i = 0; i < ticks; ++i) host::sleep_until_next_tick(-1);
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    double cpu = cpu_seconds() - cpu0;
    std::printf("bare sleeps: %.1f s wall, %.4f s CPU = %.4f %% of a core, %.1f us a wake-up\n", wall, cpu,
                100.0 * cpu / wall, 1e6 * cpu / ticks);
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = argc > 1 ? std::atof(argv[1]) : 20.0;
    bare_sleeps(static_cast<uint32_t>(seconds * 18.2065));
    host::real_time_platform platform;
    pc::machine m(platform);
    uint32_t ticks = static_cast<uint32_t>(seconds * 18.2065);

    long passes = 0;
    uint32_t start_tick = m.tick_count();
    double cpu0 = cpu_seconds();
    auto wall0 = std::chrono::steady_clock::now();
    while (m.tick_count() - start_tick < ticks) {
        pc::cpu_regs r;
        r.set_ah(0x01);  // a key waiting?  then give the time slice away
        m.interrupt(0x16, r);
        m.release_time_slice();
        ++passes;
    }
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    double cpu = cpu_seconds() - cpu0;
    std::printf("idle pump:   %.1f s wall, %.4f s CPU = %.4f %% of a core, %.1f us a pass, %ld passes, %u ticks\n",
                wall, cpu, 100.0 * cpu / wall, 1e6 * cpu / static_cast<double>(passes), passes,
                m.tick_count() - start_tick);
    return 0;
}
