// The planner under a key storm: after every session the database is sound by the shipped checker and
// the process has not grown.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "planner/planner.h"
#include "store/database.h"
#include "storm/storm.h"
#include "support/planner_fixture.h"

namespace {

// The keys the planner's screens answer, each with a weight; the rest of the keyboard comes now and then.
// clang-format off
constexpr test::weighted_key planner_keys[] = {
    {"Enter", 14}, {"Esc", 6},    {"Up", 8},        {"Down", 8},       {"Left", 4},   {"Right", 4},
    {"PgUp", 4},   {"PgDn", 4},   {"Ctrl+PgUp", 2}, {"Ctrl+PgDn", 2},  {"Home", 3},   {"End", 2},
    {"F1", 2},     {"F2", 3},     {"F3", 2},        {"F4", 3},         {"F5", 4},     {"F6", 1},
    {"F7", 1},     {"F8", 1},     {"F10", 1},       {"Del", 4},        {"Ins", 2},    {"Backspace", 4},
    {"Tab", 2},    {"Y", 3},      {"N", 3},         {"y", 2},          {"n", 2},      {"a", 2},
    {"p", 2},      {"1", 3},      {"2", 2},         {"3", 2},          {"0", 2},      {"/", 1},
    {"Space", 4},  {"Alt+K", 1},  {"Ctrl+C", 1},    {"Shift+Tab", 1},  {"x", 6},      {"M", 2},
};
// clang-format on
// A form may want a valid time, an am/pm letter or a Y before Esc leaves it.
constexpr const char* leave_planner[] = {"Esc", "Esc", "Esc", "Esc", "Y", "a", "0", "1", "Home"};

TEST(key_storm, the_planner_survives_any_keys_with_a_sound_database_and_a_flat_resident_set) {
    test::planner_fixture f;
    std::string idx = (f.dir / "kalend.idx").string();
    test::storm_result r = test::run_storm(
        f.h, planner_keys, leave_planner, [&] { f.h.run([&](pc::machine&) { planner::activate_planner(*f.p); }); },
        [&](long session) {
            std::vector<std::string> faults = store::check_database(idx);
            EXPECT_TRUE(faults.empty()) << "session " << session << ": " << faults.front();
            return faults.empty();
        });
    EXPECT_LT(r.kib_grown, 8 * 1024) << "the resident set grew";
    std::printf("%ld keys in %ld sessions, kalend.idx %ju bytes\n", r.keys, r.sessions,
                static_cast<uintmax_t>(std::filesystem::file_size(idx)));
}

}  // namespace
