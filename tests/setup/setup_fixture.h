// setup on the headless machine: a distribution "floppy" (the delivered settings file, stand-ins for
// the planner and the help file) that serves as A: and B:, an empty home as C:, each in a directory of its own.  The free
// space of every drive can be set.
#pragma once

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "host/drives.h"
#include "pc/headless.h"
#include "setup/setup.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace test {

struct setup_fixture {
    temp_dir root{"setup"};
    std::filesystem::path floppy, home;
    host::drive_map map;
    std::optional<uint64_t> free_figure;  // set: every drive has this much room
    setup::drive_services drives;
    pc::headless h;

    setup_fixture() {
        floppy = root.path() / "floppy";
        home = root.path() / "home";
        std::filesystem::create_directories(floppy);
        std::filesystem::create_directories(home);
        std::filesystem::copy_file(KALEND_DIST "/klconfig.fle", floppy / "klconfig.fle");
        write(floppy / "klhelp.idx", "help\n");
        write(floppy / "Kalend!", "the planner\n");  // 736 + 5 + 12 bytes to copy
        map = host::drive_map::defaults(floppy.string(), home.string());
        drives.current_directory = [] { return std::string("A:\\"); };
        drives.free_bytes = [this](char d) -> std::optional<uint64_t> {
            std::optional<uint64_t> real = map.free_bytes(d);
            return real && free_figure ? free_figure : real;
        };
        drives.host_path = [this](std::string_view p) { return map.host_path(p); };
    }
    setup_fixture(const setup_fixture&) = delete;
    setup_fixture& operator=(const setup_fixture&) = delete;

    pc::headless::run_result run() {
        return h.run([&](pc::machine& m) { setup::run_setup(m, drives); });
    }

    static void write(const std::filesystem::path& p, const std::string& text) { test::write_all(p, text); }
    static std::string read(const std::filesystem::path& p) { return test::read_all(p); }

    // A script step that keeps what the screen shows at that wait.
    std::string seen;
    setup_fixture& look() {
        h.then([this](pc::headless& t) {
            for (const std::string& r : t.screen()) seen += r + "\n";
        });
        return *this;
    }

    // Script steps for the usual answers.
    setup_fixture& welcome() {  // both pages answered with the default Y
        h.key("Enter").key("Enter");
        return *this;
    }
    setup_fixture& owner(const std::string& name = "Ann Smith") {
        h.type(name).key("Enter");
        for (int i = 0; i < 6; ++i) h.key("Enter");
        h.key("Enter");  // Finished? Y
        return *this;
    }
    // Layout 3 with A: and C:, confirmed, the disk "inserted".
    setup_fixture& floppy_and_hard_disk() {
        h.keys({"Enter", "Enter", "Enter", "Enter"}).type("Y").key("Enter");
        return *this;
    }
    setup_fixture& directory(const std::string& typed = "") {
        if (!typed.empty()) {
            for (int i = 0; i < 8; ++i) h.key("Del");  // "\Kalend!" gone, letter by letter
            h.type(typed);
        }
        h.key("Enter").key("Enter");  // the name, then "Is this correct?" Y
        return *this;
    }
    // Up to the AUTOEXEC.BAT display: the defaults everywhere.
    setup_fixture& to_autoexec(const std::string& dir = "") {
        welcome().owner().floppy_and_hard_disk().directory(dir);
        h.key("Enter");  // any key after the explanation page
        return *this;
    }
};

}  // namespace test
