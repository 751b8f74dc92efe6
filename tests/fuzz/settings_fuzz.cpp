// Fuzz target: any bytes as klconfig.fle.  What is read is what the file holds: written back, the bytes
// the file had come out unchanged and the rest stays as it was before the read; every setting, colour and
// owner string is read and written within its own bytes; the file written and read again is the same.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

#include "fuzz_check.h"
#include "scratch.h"
#include "store/settings.h"

namespace {

// What the file had before the read: every byte of the table set, so that a byte left as it was shows.
store::settings_file before_read(uint8_t seed) {
    store::settings_file s = store::default_settings(seed);
    for (int i = 0; i < store::holiday_count; ++i) {
        store::holiday_entry& h = s.holidays[static_cast<size_t>(i)];
        h.start_day = 0x01020304 * (i + 1);
        h.end_day = -h.start_day;
        for (size_t c = 0; c < h.label.size(); ++c)
            h.label[c] = static_cast<char>('A' + (i + static_cast<int>(c)) % 26);
        h.tail = {static_cast<uint8_t>(i), static_cast<uint8_t>(~i)};
    }
    return s;
}

int field_value(std::span<const uint8_t> block, const store::setting_def& d) {
    if (d.width == 1) return block[d.offset];
    return static_cast<int16_t>(block[d.offset] | block[d.offset + 1u] << 8);
}

// Only the bytes [from, from + n) of the block differ between a and b.
bool differs_only_in(const store::settings_block& a, const store::settings_block& b, size_t from, size_t n) {
    for (size_t i = 0; i < store::settings_block_size; ++i)
        if ((i < from || i >= from + n) && a.bytes()[i] != b.bytes()[i]) return false;
    return true;
}
bool same(const store::settings_block& a, const store::settings_block& b) { return differs_only_in(a, b, 0, 0); }

void check_fields(const store::settings_file& s, std::span<const uint8_t> data) {
    const store::settings_block& b = s.block;
    uint8_t pick = data.empty() ? 0 : data.back();
    for (const store::setting_def& d : store::setting_defs) {
        FUZZ_CHECK(b.get(d.id) == field_value(b.bytes(), d));
        store::settings_block changed = b;
        changed.set(d.id, b.get(d.id));
        FUZZ_CHECK(same(changed, b));    // its own value again: no change
        int value = pick * 997 - 70000;  // outside every width now and then
        changed.set(d.id, value);
        FUZZ_CHECK(differs_only_in(changed, b, d.offset, d.width));
        FUZZ_CHECK(changed.get(d.id) == (d.width == 1 ? value & 0xFF : static_cast<int16_t>(value & 0xFFFF)));
    }
    for (int i = -2; i < 28; ++i) {
        FUZZ_CHECK(b.colour(i) == (i >= 0 && i < 25 ? b.bytes()[static_cast<size_t>(i)] : 0));
        store::settings_block changed = b;
        changed.set_colour(i, static_cast<uint8_t>(pick ^ 0x5A));
        FUZZ_CHECK(i >= 0 && i < 25 ? differs_only_in(changed, b, static_cast<size_t>(i), 1) : same(changed, b));
    }
    for (const store::owner_def& d : store::owner_defs) {
        std::string owner = b.owner(d.id);
        FUZZ_CHECK(owner.size() <= d.size && owner.find('\0') == std::string::npos);
        FUZZ_CHECK(std::memcmp(owner.data(), b.bytes().data() + d.offset, owner.size()) == 0);
        store::settings_block changed = b;
        changed.complement_owner(d.id);
        FUZZ_CHECK(differs_only_in(changed, b, d.offset, d.size));
        if (std::string_view(owner).find('\xFF') == std::string_view::npos) {  // no byte complemented to the end
            changed.complement_owner(d.id);
            FUZZ_CHECK(same(changed, b));
        }
        changed = b;
        std::string text(data.size() % 64, 'x');
        changed.set_owner(d.id, text);
        FUZZ_CHECK(differs_only_in(changed, b, d.offset, d.size));
        FUZZ_CHECK(changed.owner(d.id) == text.substr(0, d.size - 1u));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> in(data, size);
    const store::settings_file start = before_read(size ? data[0] : 0);
    store::settings_file s = start;
    store::decode_settings(in, s);

    // Written back: the file's bytes, then what was there before.
    std::array<uint8_t, store::settings_file_size> out = store::encode_settings(s), old = store::encode_settings(start);
    size_t kept = std::min(size, store::settings_file_size);
    FUZZ_CHECK(std::memcmp(out.data(), data, kept) == 0);
    FUZZ_CHECK(std::memcmp(out.data() + kept, old.data() + kept, out.size() - kept) == 0);
    check_fields(s, in);

    // What the planner takes is what the block says.
    store::planner_settings p;
    store::apply_settings(s, p);
    FUZZ_CHECK(p.first_hour == s.block.get(store::setting::start_hour));
    FUZZ_CHECK(p.layout_changed == (p.first_hour != store::planner_settings{}.first_hour));
    FUZZ_CHECK(p.alarm_switch == s.block.get(store::setting::default_alarm));
    FUZZ_CHECK(p.travel_time == s.block.get(store::setting::travel_time) &&
               p.alarm_frequency == s.block.get(store::setting::alarm_frequency) &&
               p.alarm_length == s.block.get(store::setting::alarm_length) &&
               p.reshow_time == s.block.get(store::setting::reshow_time));

    // The same bytes as a file: the reader gives what decoding them gives; written back whole and read
    // again, the same bytes.
    static const std::string path = scratch_file("settings") + ".fle";
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
        store::settings_file from_file = start;
        bool read = store::read_settings_file(path, from_file);
        FUZZ_CHECK(read || size == 0);
        if (read) FUZZ_CHECK(store::encode_settings(from_file) == out);
    }
    FUZZ_CHECK(store::write_settings_file(path, s));
    store::settings_file back;
    FUZZ_CHECK(store::read_settings_file(path, back) && store::encode_settings(back) == out);
    return 0;
}
