// The settings file klconfig.fle: a 336-byte settings block and twenty 20-byte holiday entries,
// 736 bytes, little-endian, no header.  The block is kept as its bytes, so the reserved bytes and the
// bytes behind an owner string's terminator come back out exactly as they went in; every field is
// read and written at its offset and within its width.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "screen/help_keys.h"

namespace store {

inline constexpr size_t settings_block_size = 336;
inline constexpr size_t holiday_entry_size = 20;
inline constexpr int holiday_count = 20;
inline constexpr size_t settings_file_size = settings_block_size + holiday_entry_size * holiday_count;  // 736
inline constexpr int colour_count = 16;

inline constexpr int word_min_value = -32768, word_max_value = 32767;

// The numeric settings, by name.
// clang-format off
enum class setting { start_hour, alarm_length, travel_time, hot_key_scan, hot_key_shift, default_alarm,
                     alarm_frequency, reshow_time, calendar_mode };
// clang-format on

// One row per setting: where it lies, what klconfig writes when there is no file, the values its editors
// accept (a field that is not checked accepts its whole width) and the help text of its editor.
struct setting_def {
    setting id;
    std::string_view name;
    uint16_t offset;
    uint8_t width;          // 1 or 2 bytes; 2-byte words are signed
    int16_t default_value;  // written by klconfig when no file exists
    int min_value, max_value;
    std::string_view help_key;  // "" for a setting without an editor of its own
    // The range Kalend! holds a value it reads to (a file written by hand or damaged): a start hour of
    // 24 would lay the time map out to "17:00p".  A setting that keeps what it holds (a frequency
    // outside 50..15000 is a silent alarm) has its width's range.
    int held_min = word_min_value, held_max = word_max_value;
    bool accepts(int v) const { return v >= min_value && v <= max_value; }
};

inline constexpr int word_min = word_min_value, word_max = word_max_value;  // a 2-byte field that is not checked

// One row per setting, in the order of `setting`.
// clang-format off
inline constexpr auto setting_defs = std::to_array<setting_def>({
    {.id = setting::start_hour, .name = "start_hour", .offset = 46, .width = 2, .default_value = 6,
     .min_value = 4, .max_value = 10, .help_key = screen::help_key::cstrthr, .held_min = 4, .held_max = 10},
    {.id = setting::alarm_length, .name = "alarm_length", .offset = 48, .width = 2, .default_value = 1,
     .min_value = word_min, .max_value = word_max, .help_key = screen::help_key::calarmlen},  // not checked
    {.id = setting::travel_time, .name = "travel_time", .offset = 50, .width = 2, .default_value = 10,
     .min_value = word_min, .max_value = 59, .help_key = screen::help_key::catime,  // no lower bound
     .held_min = 0, .held_max = 59},
    {.id = setting::hot_key_scan, .name = "hot_key_scan", .offset = 52, .width = 1, .default_value = 0,
     .min_value = 2, .max_value = 83, .help_key = ""},  // captured, never typed
    {.id = setting::hot_key_shift, .name = "hot_key_shift", .offset = 53, .width = 1, .default_value = 0,
     .min_value = 0, .max_value = 255, .help_key = ""},
    {.id = setting::default_alarm, .name = "default_alarm", .offset = 54, .width = 2, .default_value = 0,
     .min_value = 0, .max_value = 1, .help_key = screen::help_key::cdefalarm, .held_min = 0, .held_max = 1},
    {.id = setting::alarm_frequency, .name = "alarm_frequency", .offset = 56, .width = 2, .default_value = 0,
     .min_value = 50, .max_value = 15000, .help_key = screen::help_key::cfreq},
    {.id = setting::reshow_time, .name = "reshow_time", .offset = 60, .width = 2, .default_value = 0,
     .min_value = 0, .max_value = 60, .help_key = screen::help_key::creshow, .held_min = 0, .held_max = 60},
    {.id = setting::calendar_mode, .name = "calendar_mode", .offset = 258, .width = 1, .default_value = 0,
     .min_value = 0, .max_value = 1, .help_key = screen::help_key::ccalmode},
});
// clang-format on

constexpr bool setting_rows_in_order() {
    for (size_t i = 0; i < setting_defs.size(); ++i)
        if (static_cast<size_t>(setting_defs[i].id) != i) return false;
    return setting_defs.size() == static_cast<size_t>(setting::calendar_mode) + 1;
}
static_assert(setting_rows_in_order(), "one row a setting, in the order of the enum");

constexpr const setting_def& def_of(setting s) { return setting_defs[static_cast<size_t>(s)]; }

// The owner strings, stored complemented (each byte before the terminator).
enum class owner_field { name, address1, address2, city, state, zip, telephone };
struct owner_def {
    owner_field id;
    std::string_view name;
    uint16_t offset;
    uint8_t size;  // the field's bytes, terminator included
};
extern const std::array<owner_def, 7> owner_defs;  // in the order setup complements them

// The sixteen screen elements whose attributes the settings hold, by colour index; every screen names
// the attribute it draws with by its role.
// clang-format off
enum class colour_role : int {
    todays_date, appointment_date, calendar, time_map, appointment_cursor, entry_box, message_box,
    appointment_length, function_box, move_box, copy_box, delete_box, date_box, week_box, week_appointment,
    help_box,
};
// clang-format on
// The sixteen screen elements' labels, by colour index.
extern const std::array<std::string_view, colour_count> colour_labels;

class settings_block {
public:
    int get(setting s) const;
    void set(setting s, int value);
    // Colour bytes 0-24 (16 screen elements and 9 filler); other indexes read 0 and store nothing.
    uint8_t colour(int index) const;
    uint8_t colour(colour_role r) const { return colour(static_cast<int>(r)); }
    void set_colour(int index, uint8_t attr);

    // The owner string as it lies in the block, up to its terminator or the field's end.
    std::string owner(owner_field f) const;
    // Stores text (cut to the field) and a terminator; the bytes after it keep what they held.
    void set_owner(owner_field f, std::string_view text);
    // Complements the string in place, stopping at its terminator or the field's end.
    void complement_owner(owner_field f);

    std::span<const uint8_t, settings_block_size> bytes() const { return bytes_; }
    std::span<uint8_t, settings_block_size> bytes() { return bytes_; }

private:
    std::array<uint8_t, settings_block_size> bytes_{};
};

struct holiday_entry {
    int32_t start_day = 0;  // day numbers; 0 and 0: an empty entry
    int32_t end_day = 0;
    std::array<char, 10> label{' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    std::array<uint8_t, 2> tail{};  // carried unchanged
    bool empty() const { return start_day == 0 && end_day == 0; }
};

struct settings_file {
    settings_block block;
    std::array<holiday_entry, holiday_count> holidays;
};

// klconfig's defaults when there is no file: colours 0-24 the given attribute, start hour 6, one
// cycle, travel time 10, everything else zero, the holidays empty.
settings_file default_settings(uint8_t colour);

std::array<uint8_t, settings_file_size> encode_settings(const settings_file& s);
// Reads what there is: a short file leaves the rest of `into` as it was.
void decode_settings(std::span<const uint8_t> bytes, settings_file& into);

// Whole-file read and write.  The write goes to a new file that then replaces the old one, so a
// failed write (a full disk) leaves the old file as it was.
bool read_settings_file(const std::string& path, settings_file& into);
bool write_settings_file(const std::string& path, const settings_file& s);

}  // namespace store

namespace store {

// What Kalend! takes from each read of the settings, in the order it takes it.
struct planner_settings {
    int first_hour = -1;          // the planner's copy of start_hour
    bool layout_changed = false;  // start_hour changed: the time map is laid out anew
    int alarm_switch = 9;         // 1 on, 0 off; 9 until the first read sets it from default_alarm
    int travel_time = 0;
    int alarm_frequency = 0;
    int alarm_length = 0;
    int reshow_time = 0;
};

// Holds each setting Kalend! reads to its row's held range, in memory (the file stays as it is).
void hold_to_ranges(settings_file& s);

// Reads dir/klconfig.fle into s, holds it to its ranges and applies it to p; false when the file
// cannot be opened.
bool load_settings(const std::string& dir, settings_file& s, planner_settings& p);
void apply_settings(const settings_file& s, planner_settings& p);

// The alarm switch (F3 in the planner) as every program over the directory sees it: dir/kalend.off
// stands while alarms are switched off, so klics next and the other resident copies keep them off too.
inline constexpr const char* alarm_switch_file = "kalend.off";
bool alarms_switched_off(const std::string& dir);
// Makes the file stand or go as the switch says; false when that could not be done.
bool publish_alarm_switch(const std::string& dir, bool on);

}  // namespace store
