// klconfig, the configuration program: a title screen and a menu over the settings file klconfig.fle,
// which it edits in memory screen by screen and writes back whole whenever the user leaves, and the
// purge of old days from the appointment database kalend.idx.  Every screen draws in the normal and
// reverse attributes of the default table, never in the colours being edited.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "pc/pc.h"
#include "screen/help_keys.h"
#include "screen/video.h"
#include "store/settings.h"

namespace config {

namespace help_key = screen::help_key;

struct klconfig {
    // The help file is the one in the directory unless one is named.
    klconfig(pc::machine& m, std::string installation_dir, std::string help_file = "");

    pc::machine& machine;
    screen::display display;
    std::string dir;                       // holds klconfig.fle, kalend.idx and klhelp.idx
    std::string help_path;                 // klhelp.idx
    std::string holder_name = "klconfig";  // who holds kalend.idx during a purge, with its terminal
    uint8_t start_mode = 3;                // the video mode klconfig found
    uint8_t normal = 0x07;                 // entry 7 of the default table
    uint8_t reverse = 0x70;                // the same, nibbles swapped
    store::settings_file settings;
    std::string read_only;  // why klconfig.fle cannot be written, said before the menu; empty when it can
};

// The whole program, from the banner to the restored screen; the exit status.
int run_klconfig(klconfig& c);

// The settings file: read, or the defaults silently; written whole, or "Unable to create config file."
// and an abnormal end.  One that cannot be written at all is said before the menu and not written.
void load_config(klconfig& c);
void save_config(klconfig& c);

// A key as the menus compare it (pc::key_code): a typed letter is a letter, an arrow an arrow.
int menu_key(klconfig& c);
// A list position moved by `step` and kept within 0..count-1, wrapping round at both ends.
int wrap(int index, int step, int count);
// A list of rows with a bar on the chosen one: Enter calls `choose` with its index (false ends the list),
// Esc ends it, F1 shows the list's help, Up and Left, Down and Right move the bar round; other keys beep.
// The bar is painted back with the attribute that was under it.
struct list_layout {
    int first_row, bar_col, bar_width, count;
    std::string_view help_key;
};
void run_list(klconfig& c, const list_layout& l, const std::function<bool(int)>& choose);
// What the lists share: the help text of a screen, and a two-line message with a key to go on.
void show_help(klconfig& c, std::string_view key);
void show_note(klconfig& c, std::string_view line1, std::string_view line2);

// Colour selection.  The 26 choices: entries 1-13 of the default table, then the same with their
// nibbles swapped.  set_colour wraps the choice index, stores that choice as the element's colour and
// gives the wrapped index back.
std::array<uint8_t, 26> colour_choices(const std::array<uint8_t, 15>& default_attrs);
int set_colour(klconfig& c, int element, int choice);
void colour_menu(klconfig& c);

void misc_options(klconfig& c);

// Holidays and vacations: dates typed as mm/dd/yy under the two-digit year rule, from 01/01/80 to the
// end of the window, 12/31/69 (2069).
inline constexpr int32_t first_holiday_day = 723180;  // 01/01/80
inline constexpr int32_t last_holiday_day = 756052;   // 12/31/69, 2069
void holiday_menu(klconfig& c);
void show_holidays(klconfig& c, int first, int last);
void edit_holiday(klconfig& c, int entry);

// Hot key capture: every combination pressed while the window is open becomes the hot key, until Esc.
void hot_key_menu(klconfig& c);
// "ALT + CTRL + K": the set shift bits, highest first, then the key.
std::string hot_key_name(uint8_t scan, uint8_t shift);
void show_hot_key(klconfig& c);
void flush_keyboard(klconfig& c);

// The purge of a range of days from kalend.idx.
void purge_days(klconfig& c);
// 0 for a real date of 1970-2069 (year since 1900), else "Invalid Date" and -1.
int purge_check_date(klconfig& c, int month, int day, int year);

}  // namespace config
