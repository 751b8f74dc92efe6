/*
 * Turns a journal image into bytes and back, and forces those bytes to the disk. Encoding appends
 * the fields in order and closes with a checksum; decoding tests that sum first, then bounds the
 * sizes and offsets before it copies a region, because a matching sum does not prove the values
 * sensible. Both forms share one region layout and differ only in the head.
 */
#include "store/journal.h"

#include "pc/file_io.h"
#include "pc/little_endian.h"

#include <cstring>

namespace store {
namespace {

constexpr uint8_t magic_old[4] = {'K', 'L', 'J', '1'}, magic[4] = {'K', 'L', 'J', '2'};
// Old head: magic, old size, count, 4 + 4 + 4 = 12. The newer one adds new size 4, device 8, inode
// 8 and header sum 4, giving 36.
constexpr size_t head_old = 12, head_size = 36, tail_size = 4;

void put32(std::vector<uint8_t>& out, size_t v) {
    uint8_t b[4];
    pc::store_le(b, static_cast<uint32_t>(v));
    out.insert(out.end(), b, b + 4);
}
void put64(std::vector<uint8_t>& out, uint64_t v) {
    put32(out, static_cast<uint32_t>(v));
    put32(out, static_cast<uint32_t>(v >> 32));
}
size_t get32(const uint8_t* p) { return pc::load_le<uint32_t>(p); }
uint64_t get64(const uint8_t* p) { return get32(p) | uint64_t{pc::load_le<uint32_t>(p + 4)} << 32; }

}  // namespace

uint32_t journal_checksum(std::span<const uint8_t> bytes) {
    uint32_t h = 2166136261u;
    for (uint8_t b : bytes) h = (h ^ b) * 16777619u;
    return h;
}

std::vector<uint8_t> encode_journal(const journal_image& j) {
    // A journal that names no file (a part of a joint journal) keeps the older form.
    std::vector<uint8_t> out(j.belongs_to ? magic : magic_old, (j.belongs_to ? magic : magic_old) + 4);
    put32(out, j.old_size);
    if (const std::optional<journal_image::owner>& o = j.belongs_to) {
        put32(out, o->new_size);
        put64(out, o->device);
        put64(out, o->inode);
        put32(out, o->header_sum);
    }
    put32(out, j.old.size());
    for (const file_region& r : j.old) {
        put32(out, r.offset);
        put32(out, r.bytes.size());
        out.insert(out.end(), r.bytes.begin(), r.bytes.end());
    }
    // The sum is computed before put32 appends it, so it never covers itself.
    put32(out, journal_checksum(out));
    return out;
}

std::optional<journal_image> decode_journal(std::span<const uint8_t> b, size_t largest) {
    if (b.size() < 4) return std::nullopt;
    bool old_form = std::memcmp(b.data(), magic_old, 4) == 0;
    if (!old_form && std::memcmp(b.data(), magic, 4) != 0) return std::nullopt;
    size_t head = old_form ? head_old : head_size;
    if (b.size() < head + tail_size) return std::nullopt;
    size_t end = b.size() - tail_size;
    if (get32(b.data() + end) != journal_checksum(b.first(end))) return std::nullopt;
    journal_image j;
    j.old_size = get32(b.data() + 4);
    if (j.old_size > largest) return std::nullopt;
    if (!old_form) {
        journal_image::owner o{get64(b.data() + 12), get64(b.data() + 20), get32(b.data() + 8),
                               static_cast<uint32_t>(get32(b.data() + 28))};
        if (o.new_size > largest || o.new_size < j.old_size) return std::nullopt;
        j.belongs_to = o;
    }
    size_t at = head;
    // The count is the last field of either head, at byte 8 or 32.
    for (size_t n = get32(b.data() + head - 4); n > 0; --n) {
        // at never passes end, so this unsigned subtraction cannot wrap.
        if (end - at < 8) return std::nullopt;
        size_t offset = get32(b.data() + at), length = get32(b.data() + at + 4);
        at += 8;
        // Comparing against what remains avoids overflow in offset + length: with largest 342273,
        // offset 342270 and length 4 are refused since 4 > 3.
        if (length > end - at || offset > largest || length > largest - offset) return std::nullopt;
        j.old.push_back({offset, std::vector<uint8_t>(b.begin() + static_cast<ptrdiff_t>(at),
                                                      b.begin() + static_cast<ptrdiff_t>(at + length))});
        at += length;
    }
    return j;
}

bool put_journal_on_disk(int jfd, const std::string& path, std::span<const uint8_t> journal) {
    bool ok = pc::write_fully(jfd, journal.data(), journal.size()) && pc::io().fsync(jfd) == 0;
    // Kept at once, as the close and unlink below may overwrite errno.
    int error = errno;
    if (pc::io().close(jfd) != 0 && ok) ok = false, error = errno;
    // Syncing the file alone may not preserve its new directory entry after a crash.
    if (ok && !pc::sync_directory_of(path)) ok = false, error = errno;
    if (!ok) {
        pc::io().unlink(path.c_str());
        errno = error;
    }
    return ok;
}

}  // namespace store
