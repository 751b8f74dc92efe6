// The pages that ask about the user: the welcome, the owner's name and address, the directory.
#include <array>
#include <cstring>

#include "pc/keys.h"
#include "screen/field.h"
#include "setup/session.h"

namespace setup {

namespace {

constexpr std::string_view no_changes = "\n\nExiting Kalend!. No changes have been made.";

}  // namespace

void welcome_pages(session& s) {
    s.d.clear_screen(s.normal);
    s.lines(5, 10,
            {
                "Welcome to the Kalend! Setup program. The Setup program is used",
                "to install Kalend! on your computer. It must be run before you",
                "can use Kalend!.",
                "",
                "First, I will ask for some personal information about yourself",
                "so that the Kalend! screen can be personalized. Next I will",
                "ask some questions about the disk drives and directories on your",
                "computer system so that the programs can be installed correctly.",
                "I will then use this information to install the programs on your",
                "computer. I will finish up by adding the Kalend! command to your",
                "AUTOEXEC.BAT file so that Kalend! will be loaded into memory each",
                "time you turn the computer on.",
                "",
                "",
                "Are you ready to begin? (answer by typing Y or N) ==>",
            });
    // The answer cell is tied to the text above: the question is the fifteenth line from row 5,
    // hence row 19, and its 53 characters from column 10 end at column 62. Adding a line to the
    // page means moving this row too.
    if (!s.yes_no(19, 64, 'Y')) s.leave(1, no_changes);

    s.d.clear_screen(s.normal);
    s.lines(5, 10,
            {
                "Let's start by entering some information about yourself. This",
                "information will be stored in the configuration file so that",
                "the Kalend! screens will be personalized for you.",
            });
    s.d.put_string(19, 10, s.normal, "                         Ready? (type Y to begin) ==>");
    if (!s.yes_no(19, 64, 'Y')) s.leave(1, no_changes);
}

namespace {

// One input field of the owner form: which setting it edits, where it starts on the screen, and
// how many characters of the setting are taken into it.
struct owner_row {
    store::owner_field field;
    int row, col, width;
};
// The order here is the order in which the cursor visits the fields. City, state and zip share row
// 11, so their widths must leave room for the labels between them: city fills columns 25 to 45 and
// "State:" starts at 46.
constexpr std::array<owner_row, 7> owner_form{{
    {store::owner_field::name, 8, 25, 40},
    {store::owner_field::address1, 9, 25, 40},
    {store::owner_field::address2, 10, 25, 40},
    {store::owner_field::city, 11, 25, 21},
    {store::owner_field::state, 11, 53, 2},
    {store::owner_field::zip, 11, 61, 9},
    {store::owner_field::telephone, 12, 25, 10},
}};

// Switches the owner fields between their form in the file and readable text. The same call serves
// both directions, so each read that is followed by a write needs it exactly twice.
void complement_owners(store::settings_block& b) {
    for (const store::owner_def& o : store::owner_defs) b.complement_owner(o.id);
}

const std::string settings_name = "klconfig.fle";

// Falls back to the current directory, giving "./klconfig.fle", when the startup directory has no
// host path.
std::string settings_path(const session& s) {
    std::optional<std::string> dir = s.drives.host_path(s.startup_dir);
    return (dir ? *dir : std::string(".")) + "/" + settings_name;
}

// Serves failed reads and failed writes alike. It does not return, so the code after a call can
// rely on the settings having been read or written.
[[noreturn]] void settings_refused(session& s) {
    s.message("Unable to open configuration file.", "");
    screen::abnormal_end(s.d.machine(), "Unable to open configuration file " + settings_path(s) + ".\n");
}

}  // namespace

// Lets the user edit the owner's details in the settings file. The edits live in local buffers and
// reach the settings block only once the user has confirmed the form; the block is then turned
// back to its stored form and written.
void owner_information(session& s) {
    if (!store::read_settings_file(settings_path(s), s.settings)) settings_refused(s);
    store::settings_block& b = s.settings.block;
    complement_owners(b);

    s.d.clear_screen(s.normal);
    screen::text_window box;
    screen::window_open(s.d, box, 7, 13, screen::box_single, 7, 59, s.normal, s.normal);
    // Points the session at a local variable, so it has to be null again before this function
    // returns.
    s.inner = &box;
    s.d.put_string(8, 19, s.normal, "Name:");
    s.d.put_string(9, 16, s.normal, "Address:");
    s.d.put_string(10, 23, s.normal, ":");
    s.d.put_string(11, 19, s.normal, "City:");
    s.d.put_string(11, 46, s.normal, "State:");
    s.d.put_string(11, 56, s.normal, "Zip:");
    s.d.put_string(12, 14, s.normal, "Telephone:");

    // The field descriptors hold pointers into these buffers, so the buffers must stay in place as
    // long as the fields are in use.
    std::array<std::array<char, screen::edit_buffer_size>, owner_form.size()> text{};
    std::array<screen::field_desc, owner_form.size()> fields{};
    for (size_t i = 0; i < owner_form.size(); ++i) {
        const owner_row& r = owner_form[i];
        // Cutting to the field width bounds the copy below: at most 40 characters plus the
        // terminating zero go into the edit buffer.
        std::string now = b.owner(r.field).substr(0, static_cast<size_t>(r.width));
        std::memcpy(text[i].data(), now.c_str(), now.size() + 1);
        fields[i] = {.row = r.row, .col = r.col, .width = r.width, .type = screen::field_text, .text = text[i].data()};
        screen::edit_field(s.d, fields[i], 0, s.normal, s.normal);
    }
    for (;;) {
        // Up goes back one field and other keys go forward: from index 3, Up leads to 2, and
        // moving on from index 6 gives 7, which ends the pass. The test for i > 0 keeps the
        // unsigned index from wrapping below zero.
        for (size_t i = 0; i < fields.size();) {
            int key = screen::edit_field(s.d, fields[i], 1, s.normal, s.normal);
            i = key == pc::scan::up && i > 0 ? i - 1 : i + 1;
        }
        s.d.put_string(19, 54, s.normal, "Finished?");
        // Any answer but yes starts again at the name, with everything typed so far kept, because
        // the buffers are filled before the loop.
        if (s.yes_no(19, 64, 'Y')) break;  // Esc leaves without writing the settings file
    }
    // Must come before the second complement, since the buffers hold readable text and the block
    // has to be back in its stored form when it is written.
    for (size_t i = 0; i < owner_form.size(); ++i) b.set_owner(owner_form[i].field, text[i].data());
    complement_owners(b);
    if (!store::write_settings_file(settings_path(s), s.settings)) settings_refused(s);
    screen::window_close(s.d, box);
    s.inner = nullptr;
}

namespace {

// Changes ASCII letters only, whatever the locale; digits, signs and bytes above 127 pass through.
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

// Asks until the user confirms a name, and returns it without a drive letter, in upper case, with
// a leading back-slash and no trailing blanks. create_directory relies on that shape when it puts
// the target drive and a colon in front, as in "C:\KALEND!".
std::string directory_question(session& s) {
    for (;;) {
        s.d.clear_screen(s.normal);
        s.lines(5, 10,
                {
                    "Now lets talk about directory names. I need for you to enter",
                    "a directory name so that I can keep the Kalend! files in a",
                    "safe place. If you don't want to type a directory name, just",
                    "press the ENTER key and I will place the Kalend! files in the",
                    "\\Kalend! directory. Please be sure to start your directory name",
                    "with a back-slash (\\).",
                });
        s.d.put_string(13, 1, s.normal, "Enter directory name ==>");
        std::array<char, screen::edit_buffer_size> typed{};
        // Prefilled so that ENTER alone accepts the default. It is set afresh on each round, so a
        // name the user turned down is not offered again.
        std::strcpy(typed.data(), "\\Kalend!");
        screen::field_desc f{.row = 13, .col = 26, .width = 53, .type = screen::field_text, .text = typed.data()};
        if (screen::edit_field(s.d, f, 1, s.normal, s.normal) == pc::ascii::esc) s.leave(9);

        // The field keeps its trailing blanks; a DOS name never ends in one.
        std::string dir = typed.data();
        while (!dir.empty() && dir.back() == ' ') dir.pop_back();
        // The empty test has to come first, as an entry of blanks only has nothing left at index
        // 0. Such an entry becomes a lone back-slash, and "WORK" becomes "\WORK".
        if (dir.empty() || dir[0] != '\\') {
            s.message("OOPs ! You forgot to start with a back-slash.", "I will add one for you.");
            dir.insert(dir.begin(), '\\');
        }
        for (char& c : dir) c = upper(c);

        s.d.clear_screen(s.normal);
        s.d.put_string(10, 10, s.normal, "I will place the Kalend! files in the directory named:");
        // Shows the name after trimming and folding, so what the user confirms is exactly what is
        // returned.
        s.d.put_string(12, 10, s.normal, dir);
        s.d.put_string(14, 10, s.normal, "Is this correct? (Y or N) ==>");
        if (s.yes_no(14, 40, 'Y')) return dir;
    }
}

}  // namespace setup
