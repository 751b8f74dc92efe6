// Fuzz target: any bytes from the terminal, with a terminfo table of the input's choosing.  However the
// bytes are cut into reads, they give the same keys as in one read; every byte the terminal sent is in
// exactly one key, in order; the key queue hands the keys back as they went in.
//   data[0]       which of the known terminals' sequences the table holds (a bit each)
//   data[1]       how many sequences of the input's own follow (0-3): a length 1-7, then the bytes after Esc
//   the rest      the bytes the terminal sends
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "host/key_decoder.h"

namespace {

struct known_sequence {
    const char* bytes;
    const char* key;
};
// Sequences as terminfo entries of common terminals give them, some clashing with the built-in decoding.
constexpr known_sequence known[8][4] = {
    {{"\x1b[A", "Up"}, {"\x1b[B", "Down"}, {"\x1b[2~", "Ins"}, {"\x1b[1;2A", "Shift+Up"}},
    {{"\x1bOA", "Up"}, {"\x1bOP", "F1"}, {"\x1bOH", "Home"}, {"\x1bOM", "Enter"}},
    {{"\x1b[[A", "F1"}, {"\x1b[[E", "F5"}, {"\x1b[1~", "Home"}, {"\x1b[4~", "End"}},
    {{"\x1b[11~", "F1"}, {"\x1b[23~", "Shift+F1"}, {"\x1b[a", "Shift+Up"}, {"\x1bOa", "Ctrl+Up"}},
    {{"\x1b[7~", "Home"}, {"\x1b[8~", "End"}, {"\x1b[2$", "Shift+Ins"}, {"\x1b[Z", "Shift+Tab"}},
    {{"\x1b[1;5P", "Ctrl+F1"}, {"\x1b[15;3~", "Alt+F5"}, {"\x1b[1;3D", "Alt+Left"}, {"\x1b[6;5~", "Ctrl+PgDn"}},
    {{"\x1b[", "F10"}, {"\x1bO", "F9"}, {"\x1b[1", "F8"}, {"\x1b\x1b", "F7"}},  // prefixes of others
    {{"\x1b[M", "F2"}, {"\x1b[200~", "F3"}, {"\x1b[201~", "F4"}, {"\x1b[?1;2c", "F6"}},
};

using keys = std::vector<host::terminal_key>;

bool equal(const keys& a, const keys& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const host::terminal_key& x, const host::terminal_key& y) {
                          return x.stroke == y.stroke && x.bytes == y.bytes;
                      });
}

// The bytes fed at the given cut points, all at one moment, then the moment after Esc waits.
keys decode(const std::map<std::string, pc::key_stroke>& table, std::string_view bytes,
            const std::vector<size_t>& cuts) {
    host::key_decoder d(table);
    keys out;
    size_t at = 0;
    for (size_t cut : cuts) {
        d.feed(bytes.substr(at, cut - at), 1000, out);
        at = cut;
    }
    d.feed(bytes.substr(at), 1000, out);
    size_t taken = 0;
    for (const host::terminal_key& k : out) taken += k.bytes.size();
    FUZZ_CHECK(d.deadline().has_value() == (taken < bytes.size()));  // a deadline while bytes wait
    d.expire(1000 + host::esc_join_ms, out);
    FUZZ_CHECK(!d.deadline());
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    std::map<std::string, pc::key_stroke> table;
    for (int t = 0; t < 8; ++t)
        if (data[0] >> t & 1)
            for (const known_sequence& k : known[t]) table.emplace(k.bytes, *pc::key_from_name(k.key));
    size_t at = 2;
    for (int own = data[1] % 4; own > 0 && at < size; --own) {
        size_t length = 1 + data[at++] % 7;
        if (at + length > size) break;
        table.emplace("\x1b" + std::string(reinterpret_cast<const char*>(data) + at, length),
                      *pc::key_from_name("Alt+F10"));
        at += length;
    }
    std::string_view bytes(reinterpret_cast<const char*>(data) + at, size - at);

    keys whole = decode(table, bytes, {});
    std::string joined;
    for (const host::terminal_key& k : whole) {
        FUZZ_CHECK(!k.bytes.empty());
        joined += k.bytes;
    }
    FUZZ_CHECK(joined == bytes);

    std::vector<size_t> every(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) every[i] = i;
    FUZZ_CHECK(equal(decode(table, bytes, every), whole));
    size_t step = std::max<size_t>(1, bytes.size() / 48);
    for (size_t cut = 1; cut < bytes.size(); cut += step) FUZZ_CHECK(equal(decode(table, bytes, {cut}), whole));

    // Reads with pauses of their own choosing between them: keys may then be cut differently, but no
    // byte is lost, doubled or moved.
    {
        host::key_decoder d(table);
        keys out;
        int64_t now = 0;
        for (size_t i = 0; i < bytes.size(); ++i) {
            now += (static_cast<uint8_t>(bytes[i]) & 3) * 13;
            d.feed(bytes.substr(i, 1), now, out);
        }
        d.expire(now + host::esc_join_ms, out);
        std::string timed;
        host::key_queue q;
        for (const host::terminal_key& k : out) {
            timed += k.bytes;
            q.push(k);
        }
        FUZZ_CHECK(timed == bytes);
        keys back;
        while (!q.empty()) back.push_back(q.pop());
        FUZZ_CHECK(equal(back, out));
    }
    return 0;
}
