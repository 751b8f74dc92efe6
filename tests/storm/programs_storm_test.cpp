// klconfig and setup under a key storm: every session ends with a status the program documents, a
// settings file of its exact size, and (for klconfig's purge) a sound database.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "config/config.h"
#include "host/drives.h"
#include "pc/headless.h"
#include "setup/setup.h"
#include "store/database.h"
#include "store/settings.h"
#include "storm/storm.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// clang-format off
constexpr test::weighted_key klconfig_keys[] = {
    {"Enter", 14}, {"Esc", 5},      {"Up", 8},      {"Down", 8},   {"Left", 5},  {"Right", 5},  {"PgUp", 2},
    {"PgDn", 2},   {"Home", 2},     {"End", 2},     {"F1", 2},     {"Del", 3},   {"Ins", 1},    {"Backspace", 3},
    {"H", 2},      {"K", 2},        {"M", 2},       {"P", 2},      {";", 2},     {"Y", 3},      {"N", 3},
    {"0", 3},      {"1", 4},        {"2", 2},       {"9", 2},      {"/", 1},     {"Space", 2},  {"Alt+J", 1},
    {"Ctrl+Alt+K", 1}, {"Shift+F5", 1}, {"Tab", 1}, {"a", 2},
};
// clang-format on
constexpr const char* leave_klconfig[] = {"Esc", "Esc", "Esc", "Esc", "Enter", "Y", "0", "1"};

// All sessions work on the same directory, so each begins with whatever settings and database the
// one before it left behind.
TEST(key_storm, klconfig_survives_any_keys_and_leaves_its_files_whole) {
    test::temp_dir tmp("storm-config");
    fs::copy_file(KALEND_DIST "/klhelp.idx", tmp.path() / "klhelp.idx");
    fs::copy_file(KALEND_DIST "/klconfig.fle", tmp.path() / "klconfig.fle");
    std::string idx = tmp / "kalend.idx", fle = tmp / "klconfig.fle";
    pc::headless h;
    std::optional<int> status;
    test::storm_result r = test::run_storm(
        h, klconfig_keys, leave_klconfig,
        [&] {
            // A new program object for each session makes it start from the files and not from
            // memory.
            config::klconfig c(h.machine(), tmp.path().string());
            // The program can end in two ways: by returning its status or by exiting from within.
            // If it exited, that status replaces the returned one.
            pc::headless::run_result run = h.run([&](pc::machine&) { status = config::run_klconfig(c); });
            if (run.exit_status) status = run.exit_status;
        },
        [&](long session) {
            // An empty status doesn't equal 0, so a session that ended without one fails as well.
            bool ok = status == 0 && fs::file_size(fle) == store::settings_file_size;
            EXPECT_TRUE(ok) << "session " << session << ": status " << status.value_or(-1);
            // No kalend.idx is copied into the directory, so there is nothing to check while the
            // file doesn't exist.
            if (fs::exists(idx)) {
                std::vector<std::string> faults = store::check_database(idx);
                // The message is built only when the check fails, so front() isn't called on an
                // empty list.
                EXPECT_TRUE(faults.empty()) << "session " << session << ": " << faults.front();
                ok = ok && faults.empty();
            }
            return ok;
        });
    // The growth is in KiB, so the limit is 8 MiB over the whole storm.
    EXPECT_LT(r.kib_grown, 8 * 1024) << "the resident set grew";
    std::printf("klconfig: %ld keys in %ld sessions\n", r.keys, r.sessions);
}

// clang-format off
constexpr test::weighted_key setup_keys[] = {
    {"Enter", 16}, {"Esc", 2},  {"Up", 4},   {"Down", 4},      {"Left", 3}, {"Right", 3}, {"Home", 2},
    {"End", 2},    {"Del", 3},  {"Ins", 1},  {"Backspace", 3}, {"F1", 1},   {"Y", 6},     {"N", 2},
    {"1", 2},      {"2", 2},    {"3", 4},    {"A", 3},         {"C", 3},    {"\\", 2},    {"k", 2},
    {"Space", 2},  {"PgUp", 1}, {"PgDn", 1},
};
// clang-format on
constexpr const char* leave_setup[] = {"Esc", "Esc", "Esc", "Enter", "Y"};

TEST(key_storm, setup_survives_any_keys_and_ends_with_one_of_its_statuses) {
    test::temp_dir root("storm-setup");
    fs::path floppy = root.path() / "floppy", home = root.path() / "home";
    fs::create_directories(floppy);
    fs::create_directories(home);
    fs::copy_file(KALEND_DIST "/klconfig.fle", floppy / "klconfig.fle");
    fs::copy_file(KALEND_DIST "/klhelp.idx", floppy / "klhelp.idx");
    fs::copy_file(KALEND_DIST "/klconfig.fle", floppy / "Kalend!");  // a stand-in for the planner
    // The services below hold references to this map, so it is declared before them and outlives
    // them.
    host::drive_map map = host::drive_map::defaults(floppy.string(), home.string());
    setup::drive_services drives;
    // The program is told the same current directory each time, whatever the test process's own
    // may be.
    drives.current_directory = [] { return std::string("A:\\"); };
    drives.free_bytes = [&](char d) { return map.free_bytes(d); };
    drives.host_path = [&](std::string_view p) { return map.host_path(p); };
    const std::set<int> statuses = {0, 1, 2, 3, 4, 5, 9};
    pc::headless h;
    std::optional<int> status;
    std::map<int, int> seen;  // sessions by status
    test::storm_result r = test::run_storm(
        h, setup_keys, leave_setup,
        [&] { status = h.run([&](pc::machine& m) { setup::run_setup(m, drives); }).exit_status; },
        [&](long session) {
            // Counted before the check, so a failing session is in the totals too; one without a
            // status goes under -1.
            ++seen[status.value_or(-1)];
            // The status is tested for presence before it is read. The settings file on the floppy
            // must keep its 736 bytes in every session, as the next one starts from it.
            bool ok = status && statuses.count(*status) && fs::file_size(floppy / "klconfig.fle") == 736;
            EXPECT_TRUE(ok) << "session " << session << ": status " << status.value_or(-1);
            return ok;
        });
    EXPECT_LT(r.kib_grown, 8 * 1024) << "the resident set grew";
    std::printf("setup: %ld keys in %ld sessions; by status:", r.keys, r.sessions);
    // The map is ordered by its key, so the statuses are printed in rising order.
    for (auto [code, count] : seen) std::printf(" %d: %d", code, count);
    std::printf("\n");
}

}  // namespace
