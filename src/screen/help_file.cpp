/*
 * Converts index entries between their 40 stored bytes and a struct, and fetches one message as
 * readable text. The lookup reads the whole file into memory, walks the index to the first
 * matching key, then follows that entry's file offset to its lines.
 */
#include "screen/help_file.h"

#include <fcntl.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "pc/file_io.h"
#include "pc/little_endian.h"

namespace screen {

help_entry decode_help_entry(const uint8_t* b) {
    help_entry e;
    std::memcpy(e.key.data(), b, 11);
    // The stored bytes may lack a terminator, so one is forced here; the title stays complemented.
    e.key[10] = 0;
    std::memcpy(e.title.data(), b + 11, 21);
    e.title[20] = 0;
    e.text_pos = pc::load_le<uint32_t>(b + 32);
    e.line_count = pc::load_le<uint16_t>(b + 36);
    e.width = pc::load_le<uint16_t>(b + 38);
    return e;
}

void encode_help_entry(const help_entry& e, uint8_t* b) {
    std::memcpy(b, e.key.data(), 11);
    std::memcpy(b + 11, e.title.data(), 21);
    pc::store_le<uint32_t>(b + 32, e.text_pos);
    pc::store_le<uint16_t>(b + 36, e.line_count);
    pc::store_le<uint16_t>(b + 38, e.width);
}

// Complementing twice gives the original, so one routine serves both directions: 'A' is 0x41,
// stored as 0xBE.
void complement_text(char* text) {
    for (; *text; ++text) *text = static_cast<char>(~static_cast<unsigned char>(*text));
}

std::optional<std::string> help_text(const std::string& path, std::string_view key) {
    pc::file_refusal why;
    int fd = pc::open_data_file(path, O_RDONLY, why, 0, pc::owners::user_or_root);
    std::vector<uint8_t> b;
    bool read = fd >= 0 && pc::read_whole(fd, b, 4 * 1024 * 1024);
    pc::close_quietly(fd);
    if (!read || b.size() < 2) return std::nullopt;
    char wanted[11] = {};
    // A longer key is cut to 10 characters; wanted[10] stays 0.
    std::memcpy(wanted, key.data(), std::min<size_t>(key.size(), 10));
    for (size_t i = 0, n = pc::load_le<uint16_t>(b.data()); i < n; ++i) {
        size_t at = 2 + help_entry_size * i;
        if (at + help_entry_size > b.size()) break;  // the index ends early
        help_entry e = decode_help_entry(b.data() + at);
        if (std::strncmp(e.key.data(), wanted, 10) != 0) continue;
        std::string text;
        size_t pos = e.text_pos;
        for (unsigned l = 0; l < e.line_count && l < 40 && pos < b.size(); ++l) {
            std::string line;
            while (pos < b.size() && b[pos] != '\n') line += static_cast<char>(b[pos++]);
            ++pos;  // the line feed
            // The CR is stored plain, so it must go before complementing, which would turn it into
            // 0xF2.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            complement_text(line.data());
            // An empty line after the first text still adds its blank.
            text += (text.empty() ? "" : " ") + line;
        }
        if (text.empty()) return std::nullopt;
        return text;
    }
    return std::nullopt;
}

}  // namespace screen
