/*
 * Writes a zone's VTIMEZONE and the files behind it as one text, reads such a text back, and
 * decides whether a kept answer still holds. made_from takes a file's identity when the answer is
 * made, and answer_holds takes it again to compare. read_answer expects the lines in just the
 * order answer_text writes them, so the two must change together.
 */
#include "ics/zone_answer.h"

#include <sys/stat.h>

#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "pc/file_io.h"

namespace ics {
namespace {

// read_answer refuses a text with any other first line, so changing this line puts every answer
// kept before out of use.
constexpr std::string_view first_line = "KLICS-VTIMEZONE 1";
constexpr size_t longest_answer = 1u << 20;  // a zone's rules are a few kilobytes

// The next line of text from at (without its '\n'), or none when no line ends there.
std::optional<std::string_view> line_at(std::string_view text, size_t& at) {
    size_t end = text.find('\n', at);
    // A last line without its '\n' counts as cut off, not as a line.
    if (end == std::string_view::npos) return std::nullopt;
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    return line;
}

bool whole_vtimezone(std::string_view text) {
    return text.empty() || (text.starts_with("BEGIN:VTIMEZONE\r\n") && text.ends_with("END:VTIMEZONE\r\n"));
}

}  // namespace

std::optional<made_from_file> made_from(const std::string& path) {
    char real[PATH_MAX];
    struct stat st {};
    if (!::realpath(path.c_str(), real) || pc::io().stat(real, &st) != 0) return std::nullopt;
    std::string resolved = real;
    // The path is written as the rest of one line, so a '\n' in it would break the format.
    if (resolved.find('\n') != std::string::npos) return std::nullopt;
    // Time of change in nanoseconds: 2 s and 5 ns give 2000000005. Unlike the modification time, a
    // program cannot set it back with utimes.
    return made_from_file{resolved, static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                          static_cast<int64_t>(st.st_size),
                          static_cast<int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec};
}

std::string answer_text(const vtimezone_answer& a) {
    std::string out(first_line);
    out += "\nTZID " + a.tzid + "\nYEAR " + std::to_string(a.from_year) + "\nZONE " + (a.known ? "known" : "unknown") +
           "\n";
    for (const made_from_file& f : a.files) {
        // Four numbers of at most 20 characters with "FILE " and the spaces come to 89, so b never
        // cuts them; the path, of any length, is added apart.
        char b[128];
        std::snprintf(b, sizeof b, "FILE %" PRIu64 " %" PRIu64 " %" PRId64 " %" PRId64 " ", f.device, f.inode, f.size,
                      f.changed_ns);
        out += b + f.path + "\n";
    }
    return out + "\n" + a.text;
}

std::optional<vtimezone_answer> read_answer(std::string_view text) {
    if (text.size() > longest_answer) return std::nullopt;
    size_t at = 0;
    vtimezone_answer a;
    std::optional<std::string_view> line = line_at(text, at);
    // A missing line compares unequal too, so an empty text ends here.
    if (line != first_line) return std::nullopt;
    line = line_at(text, at);
    if (!line || !line->starts_with("TZID ") || line->size() == 5) return std::nullopt;
    a.tzid = line->substr(5);
    line = line_at(text, at);
    if (!line || !line->starts_with("YEAR ")) return std::nullopt;
    std::string year(line->substr(5));
    char* end = nullptr;
    long y = std::strtol(year.c_str(), &end, 10);
    // Refuses an empty number, anything after the digits, and years out of range; 125 is 2025 and
    // 199 is 2099. A number too big for long comes back as its limit and fails the range.
    if (year.empty() || *end || y < -1 || y > 199) return std::nullopt;
    a.from_year = static_cast<int>(y);
    line = line_at(text, at);
    if (line != "ZONE known" && line != "ZONE unknown") return std::nullopt;
    a.known = line == "ZONE known";
    // Stops at the empty line that ends the list, or when the lines run out; the check after the
    // loop tells these apart.
    while ((line = line_at(text, at)) && !line->empty()) {
        std::string fields(*line);
        made_from_file f;
        int used = 0;
        // %n does not count among the four, and used stays 0 unless all before it matched. The
        // path is what follows, spaces included, and may not be empty.
        if (std::sscanf(fields.c_str(), "FILE %" SCNu64 " %" SCNu64 " %" SCNd64 " %" SCNd64 " %n", &f.device, &f.inode,
                        &f.size, &f.changed_ns, &used) != 4 ||
            used <= 0 || static_cast<size_t>(used) >= fields.size())
            return std::nullopt;
        f.path = fields.substr(static_cast<size_t>(used));
        a.files.push_back(std::move(f));
    }
    if (!line) return std::nullopt;  // no empty line before the text
    a.text = text.substr(at);
    // An unknown zone may carry no text, while a known one may have an empty one.
    if (!whole_vtimezone(a.text) || (!a.known && !a.text.empty())) return std::nullopt;
    return a;
}

bool answer_holds(const vtimezone_answer& a, const std::string& tzid, int from_year, const std::string& program) {
    // An answer without files has nothing to be checked against and never holds.
    if (a.tzid != tzid || a.from_year != from_year || a.files.empty()) return false;
    std::optional<made_from_file> asked = made_from(program);
    bool program_among = false;
    for (const made_from_file& f : a.files) {
        std::optional<made_from_file> now = made_from(f.path);
        if (!now || *now != f) return false;
        // Compares the resolved file, so a program reached through a link still matches. When
        // program cannot be looked at, asked is empty and the answer does not hold.
        program_among = program_among || (asked && *asked == f);
    }
    return program_among;
}

}  // namespace ics
