// The drive layout, the drive letters, the distribution disk and the space check.
#include <cstdio>

#include "pc/file_io.h"
#include "pc/keys.h"
#include "screen/field.h"
#include "setup/install.h"
#include "setup/session.h"

namespace setup {
namespace {

// Step 1 and 2: the layout, asked until it is 1, 2 or 3.
void ask_layout(session& s) {
    for (;;) {
        s.d.clear_screen(s.normal);
        s.lines(5, 10,
                {
                    "Now I need to know about your disk drives. Please specify which",
                    "of the following best describes your computer system.",
                    "",
                    "",
                    "1. A single Floppy Drive only",
                    "2. Two or more Floppy Drives",
                    "3. One or more Floppy Drives and one or more Hard Drives",
                    "",
                    "",
                    "Please enter either a 1, 2 or 3 ==>",
                });
        int16_t layout = 3;
        screen::field_desc f{.row = 14, .col = 46, .width = 1, .type = screen::field_int, .number = &layout};
        if (screen::edit_field(s.d, f, 1, s.normal, s.normal) == pc::ascii::esc) s.leave(9);
        if (layout >= 1 && layout <= 3) {
            s.layout = layout;
            return;
        }
    }
}

struct letter_question {
    int row;
    const char* text;
    int field_col;
    char default_letter;
};
constexpr letter_question first_floppy{19, "What is the drive letter of your first floppy? ==>", 61, 'A'};
constexpr letter_question second_floppy{20, "What is the drive letter of your second floppy? ==>", 62, 'B'};
constexpr letter_question hard_disk{20, "What is the drive letter of your hard disk drive? ==>", 64, 'C'};

// One letter, asked until it is a letter, folded to upper case.
char ask_letter(session& s, const letter_question& q) {
    s.d.put_string(q.row, 10, s.normal, q.text);
    for (;;) {
        char answer[2] = {q.default_letter, 0};
        screen::field_desc f{.row = q.row, .col = q.field_col, .width = 1, .type = screen::field_text, .text = answer};
        if (screen::edit_field(s.d, f, 1, s.normal, s.normal) == pc::ascii::esc) s.leave(9);
        char c = answer[0];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c >= 'A' && c <= 'Z') return c;
    }
}

// Step 4: both letters, or the second alone (the first, by now the source, stays).
void ask_letters(session& s, bool second_only) {
    const letter_question& q2 = s.layout == 2 ? second_floppy : hard_disk;
    for (;;) {
        if (!second_only) {
            s.first = ask_letter(s, first_floppy);
            s.swapped = false;  // the new answers are in the order they were asked
        }
        s.second = ask_letter(s, q2);
        if (s.first != s.second) return;
        s.message("You must specify different drive letters", "for your disk drives.");
        second_only = false;
    }
}

// Step 5: the summary; false when the user wants to start the drives again.
bool drives_confirmed(session& s) {
    s.d.clear_screen(s.normal);
    char line[64];
    if (s.layout == 2) {
        s.d.put_string(10, 10, s.normal, "You have at least two floppy disk drives");
        std::snprintf(line, sizeof line, "First Drive ==> %c,  Second Drive ==> %c", s.first, s.second);
    } else {
        s.d.put_string(10, 10, s.normal, "You have at least one floppy disk drive and a hard disk drive");
        std::snprintf(line, sizeof line, "Floppy Drive ==> %c,  Hard Drive ==> %c", s.first, s.second);
    }
    s.d.put_string(11, 10, s.normal, line);
    s.d.put_string(13, 10, s.normal, "Is this correct? (Y or N) ==>");
    return s.yes_no(13, 40, 'Y');
}

// Steps 6 to 8: the roles, and the distribution disk asked for until the planner is on it.
void wait_for_distribution_disk(session& s) {
    s.d.clear_screen(s.normal);
    if (s.layout == 2 && !s.swapped) {
        std::swap(s.first, s.second);  // the boot floppy, asked for first, receives the files
        s.swapped = true;
    }
    char line[80];
    std::snprintf(line, sizeof line, "Now place the Kalend! distribution disk in drive %c.", s.source());
    s.d.put_string(5, 10, s.normal, line);
    if (s.layout == 2) {
        s.d.put_string(7, 10, s.normal, "Place the floppy that you normally boot from (must contain DOS)");
        std::snprintf(line, sizeof line, "in drive %c.", s.target());
        s.d.put_string(8, 10, s.normal, line);
    }
    for (;;) {
        s.d.put_string(13, 10, s.normal, "Are you ready?   (Y or N) ==>");
        if (!s.yes_no(13, 40, 'N')) continue;
        // The planner's name on the host, where DOS had KALEND!.EXE.
        std::optional<std::string> planner = s.drives.host_path(std::string(1, s.source()) + ":Kalend!");
        if (planner && pc::is_plain_file(*planner)) return;
        s.message("I don't think that you have inserted the Kalend!", "distribution disk in the right drive.");
    }
}

enum class space_check { enough, bad_source, bad_target };

// Steps 9 to 11.  The room needed is what the copy will take: the distribution files' sizes.
space_check check_space(session& s) {
    if (!s.drives.free_bytes(s.source())) {
        s.message("ERROR: Invalid floppy drive letter.", "");
        s.d.clear_screen(s.normal);
        return space_check::bad_source;
    }
    std::optional<uint64_t> available = s.drives.free_bytes(s.target());
    if (!available) {
        s.message(s.layout == 2 ? "ERROR: Invalid floppy drive letter." : "ERROR: Invalid hard drive letter.", "");
        s.d.clear_screen(s.normal);
        return space_check::bad_target;
    }
    std::optional<std::string> dir = s.drives.host_path(std::string(1, s.source()) + ":");
    uint64_t needed = dir ? total_size(distribution_files(*dir).value_or(std::vector<distribution_file>{})) : 0;
    if (*available < needed) {
        char line[80];
        std::snprintf(line, sizeof line, "I need about %llu bytes on drive %c.",
                      static_cast<unsigned long long>(needed), s.target());
        s.message("ERROR: Not enough space to copy the Kalend! files.", line);
        s.leave(4);
    }
    return space_check::enough;
}

}  // namespace

void settle_drives(session& s) {
    for (;;) {
        ask_layout(s);
        if (s.layout == 1) {
            s.message("I am very sorry, but I don't support", "one drive computers.");
            s.leave(2);
        }
        s.swapped = false;
        bool second_only = false;
        for (;;) {
            ask_letters(s, second_only);
            if (!drives_confirmed(s)) break;
            wait_for_distribution_disk(s);
            space_check c = check_space(s);
            if (c == space_check::enough) return;
            second_only = c == space_check::bad_target;
        }
    }
}

}  // namespace setup
