// A planner ready to run on the headless machine: a start-up directory of its own holding the
// delivered klhelp.idx and a klconfig.fle made from the delivered one, the clock on 22 December 2026
// 09:05, the settings read and today taken.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "pc/headless.h"
#include "planner/planner.h"
#include "resident/startup.h"
#include "support/temp_dir.h"

namespace test {

struct planner_fixture {
    temp_dir tmp{"planner"};
    std::filesystem::path dir = tmp.path();
    pc::headless h;
    resident::kalend_state k{h.machine()};
    std::unique_ptr<planner::planner> p;

    explicit planner_fixture(const std::function<void(store::settings_file&)>& edit = nullptr) {
        std::filesystem::copy_file(KALEND_DIST "/klhelp.idx", dir / "klhelp.idx");
        store::settings_file s;
        store::read_settings_file(KALEND_DIST "/klconfig.fle", s);
        if (edit) edit(s);
        store::write_settings_file((dir / "klconfig.fle").string(), s);
        h.set_clock(2026, 12, 22, 9, 5, 0);
        k.startup_dir = dir.string();
        k.help_path = (dir / "klhelp.idx").string();
        store::load_settings(k.startup_dir, k.settings, k.applied);
        resident::take_today(k);
        p = std::make_unique<planner::planner>(k);
    }
    planner_fixture(const planner_fixture&) = delete;
    planner_fixture& operator=(const planner_fixture&) = delete;
};

}  // namespace test
