/*
 * Turns the settings file into a settings_file in memory and back, and passes its values on to a
 * running planner. The block stays a raw byte array: the accessors find a field through a table
 * row giving offset and width, so unknown bytes pass through untouched. load_settings is the path
 * for reading: it decodes the file, clamps the values, then copies them into planner_settings, and
 * that order matters because apply_settings checks no range itself. The alarm switch is separate
 * from the block and is carried by the presence of a marker file in the same directory.
 */
#include "store/settings.h"
#include "pc/little_endian.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include <algorithm>
#include <cstring>

#include "pc/file_io.h"

namespace store {
// The machine's file services.
using pc::close_quietly;
using pc::file_refusal;
using pc::open_data_file;
using pc::read_up_to;
using pc::replace_file;

namespace {

constexpr size_t colour_bytes = 25;

// Looks the row up by id, so the order of owner_defs is free to differ from the enum. An id
// without a row gets the first row.
const owner_def& def_of(owner_field f) {
    for (const owner_def& d : owner_defs)
        if (d.id == f) return d;
    return owner_defs[0];
}

}  // namespace

// Offset and size, terminator included. The fields from address1 to telephone lie end to end from
// 111 to 257, calendar_mode has byte 258 and the name starts at 259, so a write one byte too long
// would land in a neighbour.
const std::array<owner_def, 7> owner_defs = {{
    {owner_field::name, "owner_name", 259, 41},
    {owner_field::address1, "owner_address1", 111, 41},
    {owner_field::address2, "owner_address2", 152, 41},
    {owner_field::city, "owner_city", 193, 41},
    {owner_field::state, "owner_state", 234, 3},
    {owner_field::zip, "owner_zip", 237, 10},
    {owner_field::telephone, "owner_telephone", 247, 11},
}};

// clang-format off
const std::array<std::string_view, colour_count> colour_labels = {
    "Todays Date", "Appointment Date", "Calendar", "Appointment Time Map", "Appointment Cursor",
    "Appointment Entry Box", "Message Box", "Appointment Length '\x11'", "Appointment Function Box", "Move Box",
    "Copy Box", "Delete Box", "Date Box", "Week At-A-Glance Box", "Week At-A-Glance Appt", "Help Box",
};
// clang-format on

int settings_block::get(setting s) const {
    const setting_def& d = def_of(s);
    // A one-byte setting reads as 0 to 255, a two-byte one as signed.
    if (d.width == 1) return bytes_[d.offset];
    return pc::load_le<int16_t>(&bytes_[d.offset]);
}

void settings_block::set(setting s, int value) {
    const setting_def& d = def_of(s);
    // Low byte first, to match load_le in get: -1 is stored as 255, 255 and reads back as -1. Bits
    // beyond the width are dropped, so range checks belong before this call.
    bytes_[d.offset] = static_cast<uint8_t>(value);
    if (d.width == 2) bytes_[d.offset + 1u] = static_cast<uint8_t>(value >> 8);
}

uint8_t settings_block::colour(int index) const {
    return index >= 0 && static_cast<size_t>(index) < colour_bytes ? bytes_[static_cast<size_t>(index)] : 0;
}

void settings_block::set_colour(int index, uint8_t attr) {
    if (index >= 0 && static_cast<size_t>(index) < colour_bytes) bytes_[static_cast<size_t>(index)] = attr;
}

std::string settings_block::owner(owner_field f) const {
    const owner_def& d = def_of(f);
    std::string s;
    for (size_t i = d.offset; i < d.offset + size_t{d.size} && bytes_[i]; ++i)
        s.push_back(static_cast<char>(bytes_[i]));
    return s;
}

void settings_block::set_owner(owner_field f, std::string_view text) {
    const owner_def& d = def_of(f);
    // One byte is kept for the terminator: the state field has 3 bytes, so "Ohio" is stored as
    // "Oh" and a zero at offset 236.
    size_t n = std::min(text.size(), size_t{d.size} - 1);
    std::memcpy(bytes_.data() + d.offset, text.data(), n);
    bytes_[d.offset + n] = 0;
}

// Flips the bits where they lie: 'A' (0x41) becomes 0xBE, and flipping that again gives 0x41.
// owner and set_owner do no flipping, so the caller must know which form the block is in.
void settings_block::complement_owner(owner_field f) {
    const owner_def& d = def_of(f);
    for (size_t i = d.offset; i < d.offset + size_t{d.size} && bytes_[i]; ++i)
        bytes_[i] = static_cast<uint8_t>(~bytes_[i]);
}

settings_file default_settings(uint8_t colour) {
    settings_file s;
    for (size_t i = 0; i < colour_bytes; ++i) s.block.set_colour(static_cast<int>(i), colour);
    // The rows' defaults are written without regard to min_value; alarm_frequency gets 0 although
    // its editor starts at 50.
    for (const setting_def& d : setting_defs) s.block.set(d.id, d.default_value);
    return s;
}

std::array<uint8_t, settings_file_size> encode_settings(const settings_file& s) {
    std::array<uint8_t, settings_file_size> out{};
    std::memcpy(out.data(), s.block.bytes().data(), settings_block_size);
    for (int i = 0; i < holiday_count; ++i) {
        // Entry i starts at 336 + 20 * i, so the last one starts at 716 and ends at 736.
        uint8_t* p = out.data() + settings_block_size + holiday_entry_size * static_cast<size_t>(i);
        const holiday_entry& h = s.holidays[static_cast<size_t>(i)];
        pc::store_le<int32_t>(p, h.start_day);
        pc::store_le<int32_t>(p + 4, h.end_day);
        std::memcpy(p + 8, h.label.data(), 10);
        std::memcpy(p + 18, h.tail.data(), 2);
    }
    return out;
}

// Bytes past settings_file_size are ignored. A file may end inside a holiday entry: with 350
// bytes, entry 0 gets both day numbers and 6 label characters from the file and keeps its other 4
// characters and its tail.
void decode_settings(std::span<const uint8_t> bytes, settings_file& into) {
    std::memcpy(into.block.bytes().data(), bytes.data(), std::min(bytes.size(), settings_block_size));
    if (bytes.size() <= settings_block_size) return;
    // The table as it stands, overlaid with the bytes the file has.
    std::array<uint8_t, settings_file_size> all = encode_settings(into);
    std::memcpy(all.data() + settings_block_size, bytes.data() + settings_block_size,
                std::min(bytes.size(), settings_file_size) - settings_block_size);
    for (int i = 0; i < holiday_count; ++i) {
        const uint8_t* p = all.data() + settings_block_size + holiday_entry_size * static_cast<size_t>(i);
        holiday_entry& h = into.holidays[static_cast<size_t>(i)];
        h.start_day = pc::load_le<int32_t>(p);
        h.end_day = pc::load_le<int32_t>(p + 4);
        std::memcpy(h.label.data(), p + 8, 10);
        std::memcpy(h.tail.data(), p + 18, 2);
    }
}

bool read_settings_file(const std::string& path, settings_file& into) {
    file_refusal why;
    int fd = open_data_file(path, O_RDONLY, why);
    if (fd < 0) return false;
    std::array<uint8_t, settings_file_size> bytes{};
    ssize_t n = read_up_to(fd, bytes.data(), bytes.size());
    close_quietly(fd);
    // An empty file holds no settings at all: it is damaged, not a file of zeros.
    if (n <= 0) return false;
    // A short read is accepted here, and decode_settings leaves the rest of `into` alone. On the
    // failures above `into` has not been touched.
    decode_settings(std::span<const uint8_t>(bytes.data(), static_cast<size_t>(n)), into);
    return true;
}

bool write_settings_file(const std::string& path, const settings_file& s) {
    std::array<uint8_t, settings_file_size> bytes = encode_settings(s);
    file_refusal why;
    return replace_file(path, bytes, why);
}

}  // namespace store

namespace store {

void apply_settings(const settings_file& s, planner_settings& p) {
    int start = s.block.get(setting::start_hour);
    // first_hour begins at -1, so the first read counts as a layout change. The flag is only
    // raised here; clearing it is left to whoever lays out the map.
    if (start != p.first_hour) {
        p.layout_changed = true;
        p.first_hour = start;
    }
    // Only the first read takes the default. Later reads leave the switch as it was set since.
    if (p.alarm_switch == 9) p.alarm_switch = s.block.get(setting::default_alarm);
    p.travel_time = s.block.get(setting::travel_time);
    p.alarm_frequency = s.block.get(setting::alarm_frequency);
    p.alarm_length = s.block.get(setting::alarm_length);
    p.reshow_time = s.block.get(setting::reshow_time);
}

void hold_to_ranges(settings_file& s) {
    for (const setting_def& d : setting_defs) {
        int v = s.block.get(d.id);
        // A start hour of 24 becomes 10 and a travel time of -5 becomes 0. Rows without a held
        // range of their own span a whole signed word, so their values pass unchanged.
        if (v < d.held_min || v > d.held_max) s.block.set(d.id, std::clamp(v, d.held_min, d.held_max));
    }
}

bool alarms_switched_off(const std::string& dir) {
    struct stat st {};
    // Presence alone counts, not the contents, and lstat also finds a symbolic link whose target
    // is gone. A failed lstat reads as alarms not switched off.
    return pc::io().lstat((dir + "/" + alarm_switch_file).c_str(), &st) == 0;
}

bool publish_alarm_switch(const std::string& dir, bool on) {
    std::string path = dir + "/" + alarm_switch_file;
    // A file that is already gone is the state asked for, so ENOENT is success.
    if (on) return pc::io().unlink(path.c_str()) == 0 || errno == ENOENT;
    if (alarms_switched_off(dir)) return true;
    int fd = pc::create_private_file(path, O_WRONLY);
    if (fd < 0) return false;
    return pc::io().close(fd) == 0;
}

bool load_settings(const std::string& dir, settings_file& s, planner_settings& p) {
    if (!read_settings_file(dir + "/klconfig.fle", s)) return false;
    // Clamping before applying also keeps default_alarm at 0 or 1, so it cannot put the 9 that
    // means "not set yet" into the switch.
    hold_to_ranges(s);
    apply_settings(s, p);
    return true;
}

}  // namespace store
