// The state one run of setup carries from page to page, and the few habits every page shares.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "screen/video.h"
#include "screen/window.h"
#include "setup/setup.h"
#include "store/settings.h"

namespace setup {

struct session {
    session(pc::machine& m, const drive_services& ds);

    screen::display d;
    const drive_services& drives;
    uint8_t normal = 0x07;                 // every text and field: entry 7 of the default attributes
    screen::text_window full;              // the screen as it was when setup started
    screen::text_window* inner = nullptr;  // a box over it that every way out closes first
    std::string startup_dir;               // "A:\": where the settings file and the distribution files are
    store::settings_file settings;

    int layout = 3;                  // 2: two floppies, 3: floppy and hard disk
    char first = 'A', second = 'C';  // the drive answers; after the roles are chosen, source and target
    bool swapped = false;            // layout 2: the answers were exchanged into source and target
    std::string install_path;        // "C:\KALEND!"

    char source() const { return first; }
    char target() const { return second; }

    // Every way out: the screen as it was, the cursor back and shown, then the exit code.
    [[noreturn]] void leave(int code, std::string_view output = {});
    // Lines one under the other from (row, col).
    void lines(int row, int col, std::initializer_list<std::string_view> text);
    // The shared one-character Y/N field: Esc leaves with 9; true unless the answer is N (or n).
    bool yes_no(int row, int col, char default_answer);
    // A two-line message box in setup's colours; true when the key was Y.
    bool message(std::string_view line1, std::string_view line2, bool yes_no_question = false);
};

// The pages, in the order they come.
void welcome_pages(session& s);
void owner_information(session& s);
void settle_drives(session& s);              // layout, letters, the distribution disk and the space check
std::string directory_question(session& s);  // the directory, from a back-slash, in upper case

}  // namespace setup
