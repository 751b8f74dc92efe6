// Help and message viewer, prompts and pick list.  The help texts and most messages of the
// planner and the configuration program are entries of the help file klhelp.idx:
//
//   offset 0      2 bytes   N, the number of index entries
//   offset 2+40i  40 bytes  help_entry i
//   after that              the text blocks: each line's characters complemented, then CR LF
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "screen/video.h"
#include "screen/window.h"

namespace screen {

inline constexpr size_t help_entry_size = 40;
inline constexpr int help_visible_lines = 10;
inline constexpr std::string_view prompt_any_key = "[Press any key to continue]";
inline constexpr std::string_view prompt_yes_no = "[Enter Y or N]";

struct help_entry {
    std::array<char, 11> key{};    // offset 0: up to 10 characters, NUL-padded
    std::array<char, 21> title{};  // offset 11: up to 20 characters, complemented, NUL-terminated
    uint32_t text_pos = 0;         // offset 32: file offset of the first text line
    uint16_t line_count = 0;       // offset 36
    uint16_t width = 0;            // offset 38: characters of the text area
};

// The 40 bytes of an index entry, and back; every field read within its own bytes.
help_entry decode_help_entry(const uint8_t* bytes);
void encode_help_entry(const help_entry& e, uint8_t* bytes);

// Complements each byte up to the terminator, in place.
void complement_text(char* text);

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
