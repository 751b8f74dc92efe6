// cfgfile: builds klconfig.fle from its readable source, and dumps a klconfig.fle back to source.
//
//   cfgfile build SOURCE OUTPUT
//   cfgfile dump  KLCONFIG.FLE
//
// Source lines are "name = value": the settings by name (start_hour, alarm_frequency, ...), the
// colours as colour.0 to colour.24, the owner strings by name (owner_name, ...) as plain text, and
// holidays as holiday.N = START END LABEL (day numbers and up to ten characters).  What a line does
// not set keeps klconfig's default; '#' starts a comment.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "pc/cp437.h"
#include "store/settings.h"

namespace {

std::string trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t\r");
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

bool parse(std::istream& in, store::settings_file& s, std::string& error) {
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (size_t hash = line.find('#'); hash != std::string::npos && line.find("owner_") != 0) line.resize(hash);
        if (trim(line).empty()) continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos) {
            error = "line " + std::to_string(number) + ": expected name = value";
            return false;
        }
        std::string name = trim(line.substr(0, eq)), value = trim(line.substr(eq + 1));
        bool known = false;
        for (const store::setting_def& d : store::setting_defs)
            if (d.name == name)
                s.block.set(d.id, static_cast<int>(std::strtol(value.c_str(), nullptr, 0))), known = true;
        for (const store::owner_def& d : store::owner_defs)
            if (d.name == name)
                s.block.set_owner(d.id, pc::utf8_to_cp437(value)), s.block.complement_owner(d.id), known = true;
        if (name.rfind("colour.", 0) == 0) {
            s.block.set_colour(std::atoi(name.c_str() + 7),
                               static_cast<uint8_t>(std::strtol(value.c_str(), nullptr, 0)));
            known = true;
        }
        if (name.rfind("holiday.", 0) == 0) {
            int i = std::atoi(name.c_str() + 8);
            if (i < 0 || i >= store::holiday_count) break;
            std::istringstream v(value);
            store::holiday_entry& h = s.holidays[static_cast<size_t>(i)];
            std::string label;
            v >> h.start_day >> h.end_day;
            std::getline(v, label);
            label = pc::utf8_to_cp437(trim(label));
            label.resize(10, ' ');
            std::copy(label.begin(), label.end(), h.label.begin());
            known = true;
        }
        if (!known) {
            error = "line " + std::to_string(number) + ": no setting is named " + name;
            return false;
        }
    }
    return true;
}

void dump(const store::settings_file& s) {
    for (const store::setting_def& d : store::setting_defs) std::cout << d.name << " = " << s.block.get(d.id) << "\n";
    for (int i = 0; i < 25; ++i) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02X", s.block.colour(i));
        std::cout << "colour." << i << " = " << hex << "\n";
    }
    for (const store::owner_def& d : store::owner_defs) {
        store::settings_block b = s.block;
        b.complement_owner(d.id);
        std::cout << d.name << " = " << pc::cp437_text_to_utf8(b.owner(d.id)) << "\n";
    }
    for (int i = 0; i < store::holiday_count; ++i) {
        const store::holiday_entry& h = s.holidays[static_cast<size_t>(i)];
        if (h.empty()) continue;
        std::cout << "holiday." << i << " = " << h.start_day << " " << h.end_day << " "
                  << pc::cp437_text_to_utf8(std::string(h.label.data(), 10)) << "\n";
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string command = argc > 1 ? argv[1] : "";
    if (command == "build" && argc == 4) {
        std::ifstream in(argv[2]);
        if (!in) {
            std::cerr << "cfgfile: cannot read " << argv[2] << "\n";
            return 1;
        }
        store::settings_file s = store::default_settings(0x07);
        std::string error;
        if (!parse(in, s, error)) {
            std::cerr << argv[2] << ": " << error << "\n";
            return 1;
        }
        // The delivered file is read by whoever installs from it: readable by all, unlike a user's.
        if (!store::write_settings_file(argv[3], s) || chmod(argv[3], 0644) != 0) {
            std::cerr << "cfgfile: cannot write " << argv[3] << "\n";
            return 1;
        }
        return 0;
    }
    if (command == "dump" && argc == 3) {
        store::settings_file s = store::default_settings(0x07);
        if (!store::read_settings_file(argv[2], s)) {
            std::cerr << "cfgfile: cannot read " << argv[2] << "\n";
            return 1;
        }
        dump(s);
        return 0;
    }
    std::cerr << "usage: cfgfile build SOURCE OUTPUT\n       cfgfile dump KLCONFIG.FLE\n";
    return 2;
}
