// The installation proper: the directory, the copy of the distribution files, AUTOEXEC.BAT.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "setup/session.h"

namespace setup {

// The files a copy of the distribution takes: the regular files of a host directory, by name, with
// their sizes; none when the directory, or a file in it, cannot be looked at.
struct distribution_file {
    std::string name;
    uint64_t size;
};
std::optional<std::vector<distribution_file>> distribution_files(const std::string& host_dir);
uint64_t total_size(const std::vector<distribution_file>& files);

// Makes s.install_path from the target drive and dir and creates it.  False: the user wants to type
// the directory again.  Leaves with 3 or 5 when the path cannot be used.
bool create_directory(session& s, const std::string& dir);
// Copies every distribution file into the installation directory, each name shown as it goes; leaves
// with 5 when one cannot be copied.
void copy_files(session& s);

// The AUTOEXEC.BAT step: the explanation, the display, the rewrite; then the closing page.
void explanation_page(session& s);
void autoexec_step(session& s);
[[noreturn]] void closing_page(session& s);

}  // namespace setup
