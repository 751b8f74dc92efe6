// The roll-back journal kalend.idx.jnl that a save writes beside the file before it changes it:
//
//   "KLJ1"                 4 bytes
//   the file's old size    4 bytes, little-endian
//   the number of regions  4 bytes
//   each region            its offset (4), its length (4), the old bytes there
//   a checksum             4 bytes, FNV-1a of everything before it
//
// Only a whole journal (its checksum right) is rolled back; a journal cut short never reached the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace store {

// Bytes of a file at an offset: what a save is about to write, or what was there before.
struct file_region {
    size_t offset;
    std::vector<uint8_t> bytes;
};

struct journal_image {
    size_t old_size = 0;
    std::vector<file_region> old;  // the file's bytes before the save, region by region
};

std::vector<uint8_t> encode_journal(const journal_image& j);
// The journal's contents, or nothing when it is not whole or names a place past `largest`.
std::optional<journal_image> decode_journal(std::span<const uint8_t> bytes, size_t largest);

}  // namespace store
