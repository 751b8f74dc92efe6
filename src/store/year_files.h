// Year files: kalend-YYYY.idx beside kalend.idx, in kalend.idx's layout byte for byte, each holding
// past dates of its own year.  When a new date finds kalend.idx's 365 entries all taken, the oldest
// dates before today leave it for the year file of each, so the directory never fills with the past:
//
//   kalend.idx        every date of today and later, and the past dates that still fit
//   kalend-2025.idx   dates of 2025 that left kalend.idx (at most 365 of them: it never fills)
//
// A date is in one file only.  Reading a date looks in kalend.idx, then in its year's file; a change
// of a date held by a year file is saved there.  A save that touches a year file is one save of every
// file it touches: the joint journal kalend.idx.jnl holds the old bytes of each, by name, and the next
// open rolls them all back together.
//
//   "KLJY"            4 bytes
//   the file count    4 bytes, little-endian
//   each file         its name's length (4), the name ("kalend.idx", "kalend-2025.idx"), the length of
//                     its journal (4), its journal (the one-file journal of journal.h); a file that
//                     did not exist before the save has old size 0 and is removed by the roll-back
//   a checksum        4 bytes, FNV-1a of everything before it
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "store/journal.h"

namespace store {

struct appt_record;

// month, day, year since 1900
using date_triple = std::tuple<int, int, int>;

// The year file of a year (since 1900) beside the database at main_path.
std::string year_file_path(const std::string& main_path, int year);
// The years whose files lie beside the database (through the file seam), oldest first.
std::vector<int> years_beside(const std::string& main_path);

// The year files of one open store: each read whole on first use and changed in memory until the
// store's next save.
class year_files {
public:
    explicit year_files(std::string main_path) : main_path_(std::move(main_path)) {}
    // Forgets every file read (the store opened or closed).
    void reset() { files_.clear(), around_.clear(); }  // what was told stays told
    // A store that may only read, beside a whole joint journal a save cut short left: the year files
    // are read as the journal says they were, and kalend.idx's part is given for the store to read
    // around likewise.
    std::optional<journal_image> read_around(std::span<const uint8_t> joint);

    // Whether the date lives in its year's file.
    bool holds(int month, int day, int year);
    // The records its year file holds for the date, in their stored order.
    std::vector<appt_record> read_day(int month, int day, int year);
    // The date's records from now on, kept until the next save; no records release its entry.  False
    // when the year's file cannot take the date (damaged or unreadable, or all its entries taken).
    bool write_day(int month, int day, int year, std::span<const appt_record* const> records);
    // Every date the year files hold, of every year file beside the database.
    std::vector<date_triple> dates();

    // Some year file has changes for the next save.
    bool changed() const;
    // The one save of kalend.idx (its writes, at its descriptor) and of every changed year file,
    // behind the joint journal; false with errno when nothing of it reached the files.  A year file
    // the save leaves without a date is removed afterwards.
    bool save_with(int main_fd, size_t& main_disk_size, std::span<const file_region> main_writes,
                   const std::string& journal_path);
    // The changes not saved are dropped: every file is as on the disk again.
    void drop_changes();
    // What to tell once: year files found damaged or unreadable since the last call.
    struct problem {
        std::string file;  // "kalend-2024.idx"
        std::string what;  // "is damaged", "cannot be read"
    };
    std::vector<problem> take_problems();

private:
    struct year_file {
        bool usable = false;        // read and sound; a damaged or unreadable file is left alone
        std::vector<uint8_t> disk;  // as on the disk; empty when the file does not exist
        std::vector<uint8_t> now;   // with the changes not yet saved
    };
    year_file* file_of(int year);
    std::string main_path_;
    std::map<int, year_file> files_;
    std::map<int, journal_image> around_;  // read-only: what a joint journal says the files held
    std::vector<problem> problems_;
    std::vector<std::string> told_;  // files told of once already, for the life of the store
};

// A journal that names its files: the joint journal of a save that touched a year file.
bool is_joint_journal(std::span<const uint8_t> bytes);
// Rolls back the year files a whole joint journal names and gives kalend.idx's own part (its first)
// to put back; nothing when a year file could not be put back.  A joint journal that is not whole (or
// holds no part) never reached a file: nothing, and `whole` false.
std::optional<journal_image> roll_back_year_files(const std::string& main_path, std::span<const uint8_t> bytes,
                                                  bool& whole);

// What is wrong with the year files beside the database at main_path, each problem named with its
// file: each file as check_database sees it, dates of another year, and a date in two files.
std::vector<std::string> check_year_files(const std::string& main_path);

}  // namespace store
