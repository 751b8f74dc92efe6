// A zone's VTIMEZONE as klics-ical has libical write it, with what it was made from: the program, the
// library and the zone's files.  klics keeps the last one in the user's cache, and takes it again while
// every one of those files is the same (device, inode, size, time of change): a zone's VTIMEZONE is then
// the bytes libical would write, without loading libical.
//
//   KLICS-VTIMEZONE 1
//   TZID Europe/Berlin
//   YEAR 125                              (since 1900: the VTIMEZONE starts on its first day)
//   ZONE known                            (or "unknown": libical knows no zone of the name, and times
//                                          are written floating; then no text follows)
//   FILE <dev> <ino> <size> <ctime ns> <path>      (one line a file; none: not to be kept)
//   <empty line>
//   BEGIN:VTIMEZONE ... END:VTIMEZONE
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ics {

struct made_from_file {
    std::string path;
    uint64_t device = 0, inode = 0;
    int64_t size = 0, changed_ns = 0;
    friend bool operator==(const made_from_file&, const made_from_file&) = default;
};
// The file as it is now (its links followed), or none when it cannot be looked at.
std::optional<made_from_file> made_from(const std::string& path);

struct vtimezone_answer {
    std::string tzid;
    int from_year = 0;
    bool known = true;
    std::vector<made_from_file> files;  // empty: the answer is not to be kept
    std::string text;                   // empty, or BEGIN:VTIMEZONE to END:VTIMEZONE and its line end
};

std::string answer_text(const vtimezone_answer& a);
// The answer in the text, or none when the text is no whole answer.
std::optional<vtimezone_answer> read_answer(std::string_view text);

// Whether a kept answer is the one for this zone and year, every file it was made from unchanged, and
// `program` (the klics-ical that would be asked now) one of them.
bool answer_holds(const vtimezone_answer& a, const std::string& tzid, int from_year, const std::string& program);

}  // namespace ics
