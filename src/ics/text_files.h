// Files of text: a calendar read whole, and export's output written whole or not at all.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace ics {

// Calendars larger than this are refused before they are read (libical would hold it all several times).
inline constexpr size_t largest_calendar = 32u << 20;

// The file's text, or nothing and the reason in error.
std::optional<std::string> read_text_file(const std::string& path, std::string& error);
// Replaces the file whole or not at all (pc::replace_file): a reader sees the old file or the new one.
bool write_file_atomically(const std::string& path, const std::string& text, std::string& error);
// export -o: a plain file (or none) is replaced so; a name that leads to no plain file (a device such
// as /dev/null or /dev/stdout, a pipe) is written into, as the shell's > would, and never replaced.
bool write_output_file(const std::string& path, const std::string& text, std::string& error);

}  // namespace ics
