// AUTOEXEC.BAT as lines: each exactly as read, its line feed included, so that the lines joined
// are the file again.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace setup {

inline constexpr int autoexec_shown_rows = 20;  // the display holds the last 20 lines

std::vector<std::string> split_lines(std::string_view text);

// The lines of a range without an earlier installation's commands: a line followed, within the
// range, by one that starts with "Kalend" in any letter case goes, with that line.
std::vector<std::string> without_old_commands(std::span<const std::string> range);

// The new file: the old lines before `at` and from `at` on, each part without an earlier
// installation's commands, with "CD <path>" and "Kalend! -R" between them.  The two lines end as
// the file's first line does (CR LF or LF).
std::string rewritten(const std::vector<std::string>& lines, size_t at, std::string_view install_path);

// Which lines the display shows: the last 20 (all when there are fewer).
struct autoexec_view {
    size_t first_shown;
    int shown_rows;
};
autoexec_view view_of(size_t count);

}  // namespace setup
