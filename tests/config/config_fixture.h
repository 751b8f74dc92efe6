// klconfig ready to run on the headless machine in a directory of its own that holds the delivered
// klhelp.idx and, when the test gives one, a klconfig.fle.
#pragma once

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>

#include "config/config.h"
#include "pc/headless.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace test {

struct config_fixture {
    temp_dir tmp{"config"};
    std::filesystem::path dir = tmp.path();
    pc::headless h;
    std::unique_ptr<config::klconfig> c;
    std::optional<int> status;  // what klconfig returned or ended with

    explicit config_fixture(const std::optional<store::settings_file>& settings = std::nullopt,
                            const pc::machine_config& cfg = {})
        : h(cfg) {
        std::filesystem::copy_file(KALEND_DIST "/klhelp.idx", dir / "klhelp.idx");
        if (settings) store::write_settings_file(settings_path(), *settings);
        c = std::make_unique<config::klconfig>(h.machine(), dir.string());
    }
    config_fixture(const config_fixture&) = delete;
    config_fixture& operator=(const config_fixture&) = delete;

    std::string settings_path() const { return (dir / "klconfig.fle").string(); }
    std::string database_path() const { return (dir / "kalend.idx").string(); }

    // Runs klconfig on the script so far.  At a wait with nothing scripted `look` is called; it returns
    // false to end the run there.  Without it such a wait fails the test.
    void run(std::function<bool(pc::headless&)> look = nullptr) {
        if (look)
            h.on_wait([look](pc::headless& t, const pc::wait_info&) {
                if (!look(t)) t.stop();
            });
        auto r = h.run([this](pc::machine&) { status = config::run_klconfig(*c); });
        if (r.exit_status) status = r.exit_status;
    }

    // The settings file as klconfig left it.
    store::settings_file saved() const {
        store::settings_file s;
        store::read_settings_file(settings_path(), s);
        return s;
    }
};

// The delivered-looking settings a test starts from: the defaults with working values.
inline store::settings_file some_settings() {
    store::settings_file s = store::default_settings(0x07);
    s.block.set(store::setting::start_hour, 8);
    s.block.set(store::setting::alarm_frequency, 880);
    s.block.set(store::setting::hot_key_scan, 37);
    s.block.set(store::setting::hot_key_shift, 0x08);
    return s;
}

}  // namespace test
