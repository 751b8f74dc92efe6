// The roll-back journal kalend.idx.jnl that a save writes beside the file before it changes it:
//
//   "KLJ2"                 4 bytes
//   the file's old size    4 bytes, little-endian
//   its size after the save 4 bytes
//   the file's device      8 bytes   which file the journal belongs to: a journal is put back only
//   the file's inode       8 bytes   onto the file it was taken from, never onto a copy restored
//   the header's checksum  4 bytes   in its place (FNV-1a of the file's first 7393 bytes before the save)
//   the number of regions  4 bytes
//   each region            its offset (4), its length (4), the old bytes there
//   a checksum             4 bytes, FNV-1a of everything before it
//
// Only a whole journal (its checksum right) is rolled back; a journal cut short never reached the file.
// A journal of the older form ("KLJ1": magic, old size, regions, checksum) names no file; it is rolled
// back only when the file is no shorter than it was and comes out of the roll-back sound.  It is still
// written for an image that names no file (a part of the joint journal of year_files.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace store {

// Bytes of a file at an offset: what a save is about to write, or what was there before.
struct file_region {
    size_t offset;
    std::vector<uint8_t> bytes;
};

// Which file, and how large: what a journal is checked against before it is put back.
struct file_identity {
    uint64_t device = 0, inode = 0;
    size_t size = 0;
};

struct journal_image {
    size_t old_size = 0;
    std::vector<file_region> old;  // the file's bytes before the save, region by region
    // What the journal belongs to; none in a journal of the older form.
    struct owner {
        uint64_t device = 0, inode = 0;
        size_t new_size = 0;
        uint32_t header_sum = 0;
    };
    std::optional<owner> belongs_to;
};

uint32_t journal_checksum(std::span<const uint8_t> bytes);

std::vector<uint8_t> encode_journal(const journal_image& j);
// The journal's contents, or nothing when it is not whole or names a place past `largest`.
std::optional<journal_image> decode_journal(std::span<const uint8_t> bytes, size_t largest);

// Writes the journal into `jfd`, just made at `path`, and puts it and its name on the disk: after a
// true return the journal can take every file back.  On a false return it is removed again, errno
// saying why.
bool put_journal_on_disk(int jfd, const std::string& path, std::span<const uint8_t> journal);

// The largest journal a save of a file of `largest` bytes writes: anything larger is no journal of ours.
constexpr size_t largest_journal(size_t largest) { return 2 * largest + 1024 * 1024; }

}  // namespace store
