// A key storm: random keys, weighted towards the keys each screen of the planner takes, session after
// session on one database.  After every session the database must be sound by the shipped checker, and
// the process must not grow.  KALEND_STORM_KEYS sets the number of keys (default 100,000).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "pc/headless.h"
#include "planner/planner.h"
#include "store/database.h"
#include "support/planner_fixture.h"

namespace {

long storm_keys() {
    const char* n = std::getenv("KALEND_STORM_KEYS");
    return n ? std::strtol(n, nullptr, 10) : 100000;
}

long resident_kib() {
    long pages = 0, resident = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * 4;
}

// The keys the planner's screens answer, each with a weight; the rest of the keyboard comes now and then.
struct weighted_key {
    const char* name;
    int weight;
};
constexpr weighted_key planner_keys[] = {
    {"Enter", 14}, {"Esc", 6},    {"Up", 8},        {"Down", 8},       {"Left", 4},   {"Right", 4},
    {"PgUp", 4},   {"PgDn", 4},   {"Ctrl+PgUp", 2}, {"Ctrl+PgDn", 2},  {"Home", 3},   {"End", 2},
    {"F1", 2},     {"F2", 3},     {"F3", 2},        {"F4", 3},         {"F5", 4},     {"F6", 1},
    {"F7", 1},     {"F8", 1},     {"F10", 1},       {"Del", 4},        {"Ins", 2},    {"Backspace", 4},
    {"Tab", 2},    {"Y", 3},      {"N", 3},         {"y", 2},          {"n", 2},      {"a", 2},
    {"p", 2},      {"1", 3},      {"2", 2},         {"3", 2},          {"0", 2},      {"/", 1},
    {"Space", 4},  {"Alt+K", 1},  {"Ctrl+C", 1},    {"Shift+Tab", 1},  {"x", 6},      {"M", 2},
};

TEST(key_storm, the_planner_survives_any_keys_with_a_sound_database_and_a_flat_resident_set) {
    std::vector<int> weights;
    for (const weighted_key& k : planner_keys) weights.push_back(k.weight);
    std::mt19937 random(20261224);
    std::discrete_distribution<size_t> pick(weights.begin(), weights.end());
    std::uniform_int_distribution<int> any_char(32, 126), session_length(50, 800);

    test::planner_fixture f;
    const long total = storm_keys();
    long sent = 0, sessions = 0, kib_after_warm_up = 0;
    while (sent < total) {
        long budget = session_length(random);
        f.h.on_wait([&](pc::headless& t, const pc::wait_info&) {
            if (budget-- <= 0) {  // the session is over: Esc until the planner has gone; a form may want a
                                  // valid time, an am/pm letter or a Y first
                static constexpr const char* leave[] = {"Esc", "Esc", "Esc", "Esc", "Y", "a", "0", "1", "Home"};
                t.key(leave[random() % std::size(leave)]);
                return;
            }
            ++sent;
            if (random() % 10 == 0) {
                t.key_word(static_cast<uint16_t>(any_char(random)));
            } else {
                t.key(planner_keys[pick(random)].name);
            }
            if (random() % 50 == 0) t.advance(static_cast<int64_t>(random() % 2000));  // minutes pass
        });
        f.h.set_tick_limit(int64_t{1} << 40);
        f.h.run([&](pc::machine&) { planner::activate_planner(*f.p); });
        ++sessions;
        std::vector<std::string> faults = store::check_database((f.dir / "kalend.idx").string());
        ASSERT_TRUE(faults.empty()) << "session " << sessions << ": " << faults.front();
        if (sessions == 20) kib_after_warm_up = resident_kib();
    }
    if (kib_after_warm_up) {
        EXPECT_LT(resident_kib() - kib_after_warm_up, 8 * 1024) << "the resident set grew";
    }
    std::printf("%ld keys in %ld sessions, kalend.idx %ju bytes\n", sent, sessions,
                static_cast<uintmax_t>(std::filesystem::file_size(f.dir / "kalend.idx")));
}

}  // namespace
