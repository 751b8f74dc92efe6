// The help file's readable source and its binary form.
//
// Source: one entry per key, entries apart by a blank line, text in UTF-8 (code page 437 in the file):
//
//   [apptkey]
//   title: Day View Keys
//   width: 61
//   | Up, Down       the previous or next quarter hour
//   |
//   | ...
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace helpfile {

struct entry {
    std::string key;                 // up to 10 characters
    std::string title;               // up to 20 characters, code page 437
    int width = 0;                   // the text area; at least the longest line
    std::vector<std::string> lines;  // code page 437, at most 77 characters each
};

// Parses the source; on a mistake, nullopt and the reason with its line number in `error`.
std::optional<std::vector<entry>> parse_source(const std::string& text, std::string& error);
std::string write_source(const std::vector<entry>& entries);

// klhelp.idx: the count, the 40-byte index entries, then the text blocks in entry order.
std::string write_binary(const std::vector<entry>& entries);
std::optional<std::vector<entry>> read_binary(const std::string& bytes, std::string& error);

}  // namespace helpfile
