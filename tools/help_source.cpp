/*
 * Converts help entries between three forms: an editable UTF-8 source, a list of entries in
 * memory, and the binary file with its index and complemented texts. The list stands in the
 * middle: parse_source and read_binary fill it, write_source and write_binary turn it into bytes,
 * so a conversion is one reader followed by one writer. The readers return nullopt and set error
 * at the first fault; the writers check nothing and rely on the limits that parse_source enforces.
 * No state outlives a call.
 */
#include "help_source.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "pc/cp437.h"
#include "screen/help.h"

namespace helpfile {
namespace {

constexpr size_t max_line = 77;

// Flips every bit of each byte, so a second pass restores the text: 'A' (0x41) becomes 0xBE and
// then 0x41 again.
std::string complemented(std::string s) {
    for (char& c : s) c = static_cast<char>(~static_cast<unsigned char>(c));
    return s;
}

}  // namespace

// Goes line by line: a [key] line opens an entry, and the lines after it fill the newest one until
// the next key. Title and text lengths are measured after conversion to CP437, where a character
// takes one byte, so an accented letter counts once.
std::optional<std::vector<entry>> parse_source(const std::string& text, std::string& error) {
    std::vector<entry> entries;
    std::istringstream in(text);
    std::string line;
    int number = 0;
    // Captures number by reference, so the message names the line being read at the time of the
    // call.
    auto fail = [&](const std::string& why) {
        error = "line " + std::to_string(number) + ": " + why;
        return std::nullopt;
    };
    while (std::getline(in, line)) {
        ++number;
        if (line.empty()) continue;
        if (line.front() == '[') {
            if (line.back() != ']' || line.size() < 3) return fail("an entry starts with [key]");
            entry e;
            e.key = line.substr(1, line.size() - 2);
            if (e.key.size() > 10) return fail("the key \"" + e.key + "\" is longer than 10 characters");
            for (const entry& other : entries)
                if (other.key == e.key) return fail("the key \"" + e.key + "\" comes twice");
            entries.push_back(e);
            continue;
        }
        if (entries.empty()) return fail("text before the first [key]");
        entry& e = entries.back();
        if (line.rfind("title: ", 0) == 0 || line == "title:") {
            e.title = pc::utf8_to_cp437(line.size() > 7 ? line.substr(7) : "");
            if (e.title.size() > 20) return fail("the title is longer than 20 characters");
        } else if (line.rfind("width: ", 0) == 0) {
            // atoi gives 0 when no digits follow, which the range check then refuses.
            e.width = std::atoi(line.c_str() + 7);
            if (e.width < 1 || e.width > 78) return fail("the width must be 1 to 78");
        } else if (line[0] == '|') {
            // Drops the bar and the one character after it, so further leading spaces stay as
            // indentation; a bare "|" is an empty line.
            std::string t = pc::utf8_to_cp437(line.size() > 2 ? line.substr(2) : "");
            if (t.size() > max_line) return fail("a text line is longer than 77 characters");
            e.lines.push_back(t);
        } else {
            return fail("expected title:, width: or a text line starting with |");
        }
    }
    // Waits until all is read, because a width line may come after the text it must hold. A
    // longest line of 12 needs a width of 12 or more.
    for (const entry& e : entries) {
        size_t longest = 0;
        for (const std::string& l : e.lines) longest = std::max(longest, l.size());
        if (e.width < static_cast<int>(longest)) {
            error = "[" + e.key + "]: the width " + std::to_string(e.width) + " is less than its longest line (" +
                    std::to_string(longest) + ")";
            return std::nullopt;
        }
    }
    return entries;
}

std::string write_source(const std::vector<entry>& entries) {
    std::string out;
    for (size_t i = 0; i < entries.size(); ++i) {
        const entry& e = entries[i];
        if (i) out += "\n";
        out += "[" + e.key + "]\n";
        out += "title: " + pc::cp437_text_to_utf8(e.title) + "\n";
        out += "width: " + std::to_string(e.width) + "\n";
        // An empty line is written as a bare bar, which avoids a trailing space; a truly blank
        // line would be skipped on reading.
        for (const std::string& l : e.lines) out += l.empty() ? "|\n" : "| " + pc::cp437_text_to_utf8(l) + "\n";
    }
    return out;
}

std::string write_binary(const std::vector<entry>& entries) {
    std::string index, texts;
    // Positions count from the start of the file, past the two count bytes and the whole index. If
    // the first entry has lines of 3 and 0 characters, its text takes 5 + 2 = 7 bytes and the
    // second entry's text_pos is text_start + 7.
    size_t text_start = 2 + screen::help_entry_size * entries.size();
    for (const entry& e : entries) {
        screen::help_entry h;
        std::memcpy(h.key.data(), e.key.data(), std::min<size_t>(e.key.size(), 10));
        std::string title = complemented(e.title);
        std::memcpy(h.title.data(), title.data(), std::min<size_t>(title.size(), 20));
        h.text_pos = static_cast<uint32_t>(text_start + texts.size());
        h.line_count = static_cast<uint16_t>(e.lines.size());
        h.width = static_cast<uint16_t>(e.width);
        uint8_t bytes[screen::help_entry_size];
        screen::encode_help_entry(h, bytes);
        index.append(reinterpret_cast<const char*>(bytes), sizeof bytes);
        // The line ends stay uncomplemented, since read_binary searches for them before it decodes
        // a line.
        for (const std::string& l : e.lines) texts += complemented(l) + "\r\n";
    }
    auto n = static_cast<uint16_t>(entries.size());
    return std::string{static_cast<char>(n & 0xFF), static_cast<char>(n >> 8)} + index + texts;
}

std::optional<std::vector<entry>> read_binary(const std::string& bytes, std::string& error) {
    if (bytes.size() < 2) {
        error = "the file is too short for its entry count";
        return std::nullopt;
    }
    // The low byte comes first: 0x2C 0x01 is 300. Going through uint8_t keeps bytes from 0x80 up
    // from turning negative.
    size_t n = static_cast<uint8_t>(bytes[0]) | static_cast<size_t>(static_cast<uint8_t>(bytes[1])) << 8;
    // Must precede the loop, which decodes index records straight from the buffer.
    if (bytes.size() < 2 + n * screen::help_entry_size) {
        error = "the index is cut short: " + std::to_string(n) + " entries do not fit in the file";
        return std::nullopt;
    }
    std::vector<entry> entries;
    for (size_t i = 0; i < n; ++i) {
        screen::help_entry h =
            screen::decode_help_entry(reinterpret_cast<const uint8_t*>(bytes.data()) + 2 + i * screen::help_entry_size);
        entry e;
        e.key = h.key.data();
        screen::complement_text(h.title.data());
        e.title = h.title.data();
        e.width = h.width;
        size_t pos = h.text_pos;
        for (unsigned l = 0; l < h.line_count; ++l) {
            size_t end = bytes.find("\r\n", pos);
            if (pos >= bytes.size() || end == std::string::npos) {
                error = "[" + e.key + "]: its text ends before its " + std::to_string(h.line_count) + " lines";
                return std::nullopt;
            }
            e.lines.push_back(complemented(bytes.substr(pos, end - pos)));
            pos = end + 2;
        }
        entries.push_back(e);
    }
    return entries;
}

}  // namespace helpfile
