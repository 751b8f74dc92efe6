// The help file klhelp.idx as data, apart from the viewer that draws it, so a program without a
// screen can give its messages in the same words:
//
//   offset 0      2 bytes   N, the number of index entries
//   offset 2+40i  40 bytes  help_entry i
//   after that              the text blocks: each line's characters complemented, then CR LF
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace screen {

inline constexpr size_t help_entry_size = 40;

struct help_entry {
    std::array<char, 11> key{};    // offset 0: up to 10 characters, NUL-padded
    std::array<char, 21> title{};  // offset 11: up to 20 characters, complemented, NUL-terminated
    uint32_t text_pos = 0;         // offset 32: file offset of the first text line
    uint16_t line_count = 0;       // offset 36
    uint16_t width = 0;            // offset 38: characters of the text area
};

// The 40 bytes of an index entry, and back; every field read within its own bytes.
help_entry decode_help_entry(const uint8_t* bytes);
void encode_help_entry(const help_entry& e, uint8_t* bytes);

// Complements each byte up to the terminator, in place.
void complement_text(char* text);

// The text of the entry under key, its lines (at most 40) joined by blanks; none when the file cannot
// be read, has no such entry or the entry holds no text.
std::optional<std::string> help_text(const std::string& path, std::string_view key);

}  // namespace screen
