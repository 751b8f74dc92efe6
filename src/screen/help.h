// Help and message viewer, prompts and pick list.  The help texts and most messages of the
// planner and the configuration program are entries of the help file klhelp.idx (its layout:
// screen/help_file.h).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "screen/help_file.h"
#include "screen/video.h"
#include "screen/window.h"

namespace screen {

inline constexpr int help_visible_lines = 10;
inline constexpr std::string_view prompt_any_key = "[Press any key to continue]";
inline constexpr std::string_view prompt_yes_no = "[Enter Y or N]";

void open_help(display& d, const char* path);
void close_help(display& d);
int find_help_entry(display& d, std::string_view key, help_entry& entry);
int help_box(display& d, std::string_view key, int yes_no, int row, int col, uint8_t attr, const char* help_file);
// The same, with a name in the text (such as "{date}") replaced by what the caller gives for it.
struct help_fill {
    std::string_view name;
    std::string_view text;
};
int help_box(display& d, std::string_view key, int yes_no, int row, int col, uint8_t attr, const char* help_file,
             std::span<const help_fill> fill);

// The configuration and setup programs' two-line message box.
enum class message_colouring { config, setup };
int message_box(display& d, std::string_view line1, std::string_view line2, int yes_no, message_colouring c);

struct menu_box {
    int row = 0, col = 0;
    int width = 0, height = 0;
    uint8_t border_attr = 0, text_attr = 0;
    const char* help_file = nullptr;
    const char* help_key = nullptr;
    int item_count = 0;
    int current = 0;
    int close_on_exit = 0;
    text_window window;
    int is_open = 0;
};

// The key that ended the list, as pc::key_code gives it: Enter, Escape, PgUp or PgDn.
int menu_select(display& d, menu_box& menu, const char* const* items, uint8_t help_attr);

}  // namespace screen
