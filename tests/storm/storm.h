// A key storm: random keys, weighted towards the keys a program's screens take, session after session.
// Each session ends with keys that leave the program (Esc, and what a form insists on first); after it
// the test checks what the program left on disk.  KALEND_STORM_KEYS sets the keys per program.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <random>
#include <span>
#include <vector>

#include "pc/headless.h"

namespace test {

struct weighted_key {
    const char* name;
    int weight;
};

inline long storm_keys() {
    const char* n = std::getenv("KALEND_STORM_KEYS");
    return n ? std::strtol(n, nullptr, 10) : 100000;
}

// AddressSanitizer keeps freed memory in quarantine (up to 256 MiB): there the resident set says nothing.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool resident_set_meaningful = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool resident_set_meaningful = false;
#else
inline constexpr bool resident_set_meaningful = true;
#endif
#else
inline constexpr bool resident_set_meaningful = true;
#endif

inline long resident_kib() {
    long pages = 0, resident = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * 4;
}

struct storm_result {
    long keys = 0, sessions = 0;
    long kib_grown = 0;  // resident set growth after the first 20 sessions (0 where it says nothing)
};

// Runs `session` (one run of the program on h) until `total` keys went in.  `after` checks each
// session's outcome and returns false to stop the storm.
inline storm_result run_storm(pc::headless& h, std::span<const weighted_key> keys, std::span<const char* const> leave,
                              const std::function<void()>& session, const std::function<bool(long)>& after,
                              long total = storm_keys(), unsigned seed = 20261224) {
    std::vector<int> weights;
    for (const weighted_key& k : keys) weights.push_back(k.weight);
    std::mt19937 random(seed);
    std::discrete_distribution<size_t> pick(weights.begin(), weights.end());
    std::uniform_int_distribution<int> any_char(32, 126), session_length(50, 800);
    storm_result out;
    long kib_after_warm_up = 0;
    h.set_tick_limit(int64_t{1} << 40);
    while (out.keys < total) {
        long budget = session_length(random);
        h.on_wait([&](pc::headless& t, const pc::wait_info&) {
            if (budget-- <= 0) {
                t.key(leave[random() % leave.size()]);
                return;
            }
            ++out.keys;
            if (random() % 10 == 0) {
                t.key_word(static_cast<uint16_t>(any_char(random)));
            } else {
                t.key(keys[pick(random)].name);
            }
            if (random() % 50 == 0) t.advance(static_cast<int64_t>(random() % 2000));  // minutes pass
        });
        session();
        ++out.sessions;
        if (!after(out.sessions)) break;
        if (out.sessions == 20) kib_after_warm_up = resident_kib();
    }
    if (kib_after_warm_up && resident_set_meaningful) out.kib_grown = resident_kib() - kib_after_warm_up;
    return out;
}

}  // namespace test
