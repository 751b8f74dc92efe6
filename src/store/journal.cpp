#include "store/journal.h"

#include "pc/little_endian.h"

#include <cstring>

namespace store {
namespace {

constexpr uint8_t magic[4] = {'K', 'L', 'J', '1'};
constexpr size_t head_size = 12, tail_size = 4;

uint32_t checksum(const uint8_t* p, size_t n) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
    return h;
}
void put32(std::vector<uint8_t>& out, size_t v) {
    uint8_t b[4];
    pc::store_le(b, static_cast<uint32_t>(v));
    out.insert(out.end(), b, b + 4);
}
size_t get32(const uint8_t* p) { return pc::load_le<uint32_t>(p); }

}  // namespace

std::vector<uint8_t> encode_journal(const journal_image& j) {
    std::vector<uint8_t> out(magic, magic + 4);
    put32(out, j.old_size);
    put32(out, j.old.size());
    for (const file_region& r : j.old) {
        put32(out, r.offset);
        put32(out, r.bytes.size());
        out.insert(out.end(), r.bytes.begin(), r.bytes.end());
    }
    put32(out, checksum(out.data(), out.size()));
    return out;
}

std::optional<journal_image> decode_journal(std::span<const uint8_t> b, size_t largest) {
    if (b.size() < head_size + tail_size || std::memcmp(b.data(), magic, 4) != 0) return std::nullopt;
    size_t end = b.size() - tail_size;
    if (get32(b.data() + end) != (checksum(b.data(), end) & 0xFFFFFFFFu)) return std::nullopt;
    journal_image j;
    j.old_size = get32(b.data() + 4);
    if (j.old_size > largest) return std::nullopt;
    size_t at = head_size;
    for (size_t n = get32(b.data() + 8); n > 0; --n) {
        if (end - at < 8) return std::nullopt;
        size_t offset = get32(b.data() + at), length = get32(b.data() + at + 4);
        at += 8;
        if (length > end - at || offset > largest || length > largest - offset) return std::nullopt;
        j.old.push_back({offset, std::vector<uint8_t>(b.begin() + static_cast<ptrdiff_t>(at),
                                                      b.begin() + static_cast<ptrdiff_t>(at + length))});
        at += length;
    }
    return j;
}

}  // namespace store
