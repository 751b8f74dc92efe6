// Every help file key the planner and the configuration program look up, with the prompt each is
// shown with and where its box opens.  The delivered klhelp.idx must hold them all.
#pragma once

#include <string_view>

namespace screen {

enum class help_prompt { any_key, yes_no };

struct help_key_use {
    std::string_view key;
    help_prompt prompt;
    int row, col;  // where the box opens
};

// clang-format off
inline constexpr help_key_use planner_help_keys[] = {
    // Messages, at row 3, column 1.
    {"msg1", help_prompt::any_key, 3, 1},   {"msg2", help_prompt::any_key, 3, 1},
    {"msg3", help_prompt::any_key, 3, 1},   {"msg4", help_prompt::yes_no, 3, 1},
    {"msg5", help_prompt::yes_no, 3, 1},    {"msg6", help_prompt::any_key, 3, 1},
    {"msg7", help_prompt::any_key, 3, 1},   {"msg8", help_prompt::any_key, 3, 1},
    {"msg9", help_prompt::any_key, 3, 1},   {"msg13", help_prompt::any_key, 3, 1},
    {"msg14", help_prompt::yes_no, 3, 1},   {"msg15", help_prompt::yes_no, 3, 1},
    {"msg16", help_prompt::yes_no, 3, 1},   {"msg17", help_prompt::yes_no, 3, 1},
    {"msg18", help_prompt::yes_no, 3, 1},   {"msg19", help_prompt::yes_no, 3, 1},
    {"msg20", help_prompt::yes_no, 3, 1},   {"msg21", help_prompt::yes_no, 3, 1},
    {"msg22", help_prompt::any_key, 3, 1},  {"msg23", help_prompt::any_key, 3, 1},
    {"msg24", help_prompt::any_key, 3, 1},  {"msg25", help_prompt::any_key, 3, 1},
    {"msg26", help_prompt::any_key, 3, 1},  {"msg27", help_prompt::any_key, 3, 1},
    {"msg28", help_prompt::any_key, 3, 1},  {"msg29", help_prompt::any_key, 3, 1},
    {"msg30", help_prompt::any_key, 3, 1},  {"msg31", help_prompt::any_key, 3, 1},
    {"yearsmoved", help_prompt::any_key, 3, 1}, {"yearfile", help_prompt::any_key, 3, 1},
    // Screens and fields.
    {"apptkey", help_prompt::any_key, 5, 15},  {"notekey", help_prompt::any_key, 5, 15},
    {"apptmsg", help_prompt::any_key, 3, 0},   {"apptlen", help_prompt::any_key, 3, 0},
    {"apptplace", help_prompt::any_key, 3, 0}, {"traveltime", help_prompt::any_key, 3, 0},
    {"apptalarm", help_prompt::any_key, 3, 0}, {"funcbox", help_prompt::any_key, 3, 0},
    {"deletebox", help_prompt::any_key, 3, 0}, {"movebox", help_prompt::any_key, 3, 0},
    {"copybox", help_prompt::any_key, 3, 0},   {"mdate", help_prompt::any_key, 3, 0},
    {"mtime", help_prompt::any_key, 3, 0},     {"calendar", help_prompt::any_key, 6, 26},
    {"sumbox", help_prompt::any_key, 3, 28},   {"ntime", help_prompt::any_key, 3, 0},
    {"notedesc", help_prompt::any_key, 3, 0},
};
// clang-format on

// clang-format off
inline constexpr help_key_use config_help_keys[] = {
    {"cmain", help_prompt::any_key, 3, 0},      {"ccolors", help_prompt::any_key, 3, 0},
    {"cmisc", help_prompt::any_key, 3, 0},      {"cdefalarm", help_prompt::any_key, 13, 15},
    {"cstrthr", help_prompt::any_key, 13, 15},  {"calarmlen", help_prompt::any_key, 13, 15},
    {"catime", help_prompt::any_key, 13, 15},   {"cfreq", help_prompt::any_key, 13, 15},
    {"creshow", help_prompt::any_key, 13, 15},  {"ccalmode", help_prompt::any_key, 13, 15},
    {"cvacsel", help_prompt::any_key, 3, 0},    {"csdate", help_prompt::any_key, 13, 15},
    {"cedate", help_prompt::any_key, 13, 15},   {"cvlabel", help_prompt::any_key, 13, 15},
    {"purgedate", help_prompt::any_key, 3, 0},  {"msg24", help_prompt::any_key, 3, 1},
    {"msg25", help_prompt::any_key, 3, 1},      {"msg27", help_prompt::any_key, 3, 1},
    {"msg28", help_prompt::any_key, 3, 1},      {"msg29", help_prompt::any_key, 3, 1},
    {"msg30", help_prompt::any_key, 3, 1},      {"msg31", help_prompt::any_key, 3, 1},
    {"yearfile", help_prompt::any_key, 3, 1},
};
// clang-format on

}  // namespace screen
