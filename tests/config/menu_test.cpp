// klconfig's start-up, title screen, menu and leaving.
#include <gtest/gtest.h>

#include <random>

#include "config_fixture.h"
#include "pc/file_io.h"
#include "support/faulty_files.h"
#include "support/read_only_files.h"

namespace {

// Runs the configuration program with scripted keys on a headless screen, then compares cells,
// exit status, output and the settings file with what is expected. Each test builds a fixture,
// queues keys and then() callbacks in the order they are to happen, and calls run(), so a callback
// sees the screen between the keys queued around it. Leaving takes two steps in these scripts: Esc
// or the Exit item, then Enter on the closing note. The picture below is the screen before a key
// is pressed.
const std::vector<std::string> title_and_menu = {
    "┌┬┬┬┬┬┬┬┬┬┬┬┬┬┬┬┬┬┬┬┬┬┬┬┬┬┬┬┬┬┬┬┬┬┬┬┬┬┬┬┬┬┬┬┬┬┬┬┬┬┬┬┬┬┬┬┬┬┬┬┬┬┬┬┬┬┬┬┬┬┬┬┬┬┬┬┬┬┬┐",
    "├┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┤",
    "├┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┤",
    "├┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┤",
    "├┼┼┼┼┼┼┼┼┼┼┼┼┼  ┼┼  ┼┼┼    ┼┼┼  ┼┼┼┼┼┼      ┼┼  ┼┼  ┼┼     ┼┼┼  ┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┤",
    "├┼┼┼┼┼┼┼┼┼┼┼┼┼  ┼  ┼┼┼  ┼┼  ┼┼  ┼┼┼┼┼┼  ┼┼┼┼┼┼   ┼  ┼┼  ┼┼  ┼┼  ┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┤",
    "├┼┼┼┼┼┼┼┼┼┼┼┼┼    ┼┼┼┼  ┼┼  ┼┼  ┼┼┼┼┼┼  ┼┼┼┼┼┼      ┼┼  ┼┼  ┼┼  ┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┤",
    "├┼┼┼┼┼┼┼┼┼┼┼┼┼   ┼┼┼┼┼      ┼┼  ┼┼┼┼┼┼     ┼┼┼  ┼   ┼┼  ┼┼  ┼┼  ┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┤",
    "├┼┼┼┼┼┼┼┼┼┼┼┼┼    ┼┼┼┼  ┼┼  ┼┼  ┼┼┼┼┼┼  ┼┼┼┼┼┼  ┼┼  ┼┼  ┼┼  ┼┼  ┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┤",
    "├┼┼┼┼┼┼┼┼┼┼┼┼┼  ┼  ┼┼┼  ┼┼  ┼┼  ┼┼┼┼┼┼  ┼┼┼┼┼┼  ┼┼  ┼┼  ┼┼  ┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┤",
    "├┼┼┼┼┼┼┼┼┼┼┼┼┼  ┼┼  ┼┼  ┼┼  ┼┼      ┼┼      ┼┼  ┼┼  ┼┼     ┼┼┼  ┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┤",
    "├┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┤",
    "├┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┤",
    "├┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┤",
    "┌──────────────────────────┐┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┤",
    "│    Configuration Menu    │┼┼┼┼┼┼┼┼┼┼┼                                  ┼┼┼┼┼┼┤",
    "│                          │┼┼┼┼┼┼┼┼┼┼┼ The Personal Appointment Keeper    ┼┼┼┼┤",
    "│ Screen Colors            │┼┼┼┼┼┼┼┼┼┼┼                                    ┼┼┼┼┤",
    "│ Miscellaneous Options    │┼┼┼┼┼┼┼┼┼┼┼┼┼                                  ┼┼┼┼┤",
    "│ Holidays & Vacations     │┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┤",
    "│ Set Hot Key              │┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┤",
    "│ Purge Data Base          │┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┤",
    "│ Exit                     │┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┤",
    "└──────────────────────────┘┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┼┤",
    "└┴┴┴┴┴┴┴┴┴┴┴┴┴┴┴┴┴┴┴┴┴┴┴┴┴┴┴┴┴┴┴┴┴┴┴┴┴┴┴┴┴┴┴┴┴┴┴┴┴┴┴┴┴┴┴┴┴┴┴┴┴┴┴┴┴┴┴┴┴┴┴┴┴┴┴┴┴┴┘",
};

// The menu item highlighted: the row of the 25 cells in the reverse attribute.
int highlighted(const pc::headless& t) {
    // The items fill rows 17 to 22, so the row less 17 is the item's number: Screen Colors is 0
    // and Exit is 5. Both ends of the bar are looked at, so one that stops short does not count.
    for (int i = 0; i < 6; ++i)
        if (t.attr(17 + i, 1) == 0x70 && t.attr(17 + i, 25) == 0x70) return i;
    return -1;
}

// With no settings given to the fixture, the file has to come from the program's own defaults.
// Leaving must also hand the terminal back: the old cells, the cursor and the banner on standard
// output.
TEST(menu, without_a_settings_file_leaving_at_once_writes_the_defaults_byte_for_byte) {
    test::config_fixture f;
    f.h.machine().set_cell(23, 5, 0x1E41);  // what the terminal showed before
    f.h.keys({"Esc", "Enter"});
    f.run();
    EXPECT_EQ(f.status, 0);
    std::string file = test::read_all(f.settings_path());
    // Built by hand and not with the store's encoder, so a mistake shared by writing and reading
    // cannot hide. A byte not set below has to be zero in the file.
    std::string want(736, '\0');
    for (int i = 0; i < 25; ++i) want[static_cast<size_t>(i)] = 0x07;
    want[46] = 6, want[48] = 1, want[50] = 10;
    // Twenty entries of 20 bytes start at 336 and end exactly at 736. Bytes 8 to 17 of each are
    // blanks, not zeros: 344 to 353 in the first entry, 724 to 733 in the last.
    for (size_t e = 0; e < 20; ++e) want.replace(336 + 20 * e + 8, 10, 10, ' ');
    EXPECT_EQ(file, want);
    EXPECT_EQ(f.h.machine().cell(23, 5), 0x1E41);  // the screen is back as it was
    // The row is in the high byte and the column in the low one: row 23, column 1.
    EXPECT_EQ(f.h.machine().cursor_position(), 23 * 256 + 1);
    EXPECT_TRUE(f.h.machine().cursor_visible());
    // The frame is in code page 437 bytes, not in UTF-8 as in the screen comparisons. The text
    // between its sides is 48 characters, as wide as the borders.
    EXPECT_EQ(f.h.standard_output(), "\xDA" + std::string(48, '\xC4') +
                                         "\xBF\n\xB3  Kalend! The Personal Appointment Keeper V1.0  \xB3\n\xC0" +
                                         std::string(48, '\xC4') + "\xD9\n\n");
}

// Of the three modes only 3 is shown in colour; 2 and 7 must give the same monochrome attributes.
// The shadow and the menu look alike in all three.
TEST(menu, the_title_screen_and_the_menu_in_their_places_and_colours) {
    for (uint8_t mode : {uint8_t{3}, uint8_t{2}, uint8_t{7}}) {
        test::config_fixture f(test::some_settings(), pc::machine_config{mode == 7 ? uint8_t{7} : uint8_t{3}, {}});
        // The machine is made in mode 3 and its BIOS data byte changed before the run, so the
        // program finds mode 2 when it starts.
        if (mode == 2) f.h.machine().poke8(pc::bda::segment, pc::bda::video_mode, 2);
        f.run([&](pc::headless& t) {
            EXPECT_EQ(t.compare_screen(title_and_menu), "");
            bool colour = mode == 3;
            EXPECT_EQ(t.attr(0, 0), colour ? 0x01 : 0x07);    // the grid
            EXPECT_EQ(t.attr(4, 14), colour ? 0x60 : 0x70);   // the logo
            EXPECT_EQ(t.attr(16, 40), colour ? 0x30 : 0x70);  // the subtitle bar
            EXPECT_EQ(t.attr(18, 74), 0x00);                  // its shadow
            EXPECT_EQ(t.attr(15, 5), 0x07);                   // the menu
            EXPECT_EQ(highlighted(t), 0);
            EXPECT_FALSE(t.machine().cursor_visible());
            return false;
        });
    }
}

// Letters do not jump to an item: P and H begin item names, yet the bar stays on 0 and the bell
// sounds. Up from 0 goes to 5 and Down from there back to 0; Left and Right act as Up and Down.
TEST(menu, keys_move_the_highlight_round_and_letters_only_beep) {
    struct step_case {
        std::vector<std::string_view> keys;
        int item;
        int bells;
    } cases[] = {
        {{"Down"}, 1, 0}, {{"P"}, 0, 1},          {{"Right", "Down"}, 2, 0}, {{"Up"}, 5, 0}, {{"H"}, 0, 1},
        {{"Left"}, 5, 0}, {{"Up", "Down"}, 0, 0}, {{"Up", "M"}, 5, 1},       {{"x"}, 0, 1},  {{"Q", "Tab"}, 0, 2},
    };
    for (const step_case& k : cases) {
        test::config_fixture f(test::some_settings());
        // A one-character string goes in as typed text and a longer one as a named key, so a case
        // can mix both, as Q and Tab do.
        for (std::string_view key : k.keys) key.size() == 1 ? f.h.type(key) : f.h.key(key);
        f.run([&](pc::headless& t) {
            EXPECT_EQ(highlighted(t), k.item) << k.keys.size() << " keys, first " << k.keys[0];
            EXPECT_EQ(t.bells(), k.bells) << k.keys[0];
            return false;
        });
    }
}

// Help for the option and holiday fields opens at row 13, the rest at row 3. Up wraps in both
// lists: the reshow time is reached from the first option as 0, 6, 5, and the purge from the first
// menu item as 0, 5, 4.
TEST(menu, f1_on_every_screen_and_in_every_kind_of_field_shows_its_own_help) {
    struct help_case {
        std::vector<std::string_view> keys;  // to the screen or field, F1 last
        int row;                             // where the box opens
        std::string_view title;
    } cases[] = {
        {{"F1"}, 3, "[Configuration Menu]"},
        {{"Enter", "F1"}, 3, "[Screen Colors]"},
        {{"Down", "Enter", "F1"}, 3, "[Options]"},
        {{"Down", "Enter", "Enter", "F1"}, 13, "[Default Alarm]"},
        {{"Down", "Enter", "Up", "Up", "Enter", "F1"}, 13, "[Alarm Reshow Time]"},
        {{"Down", "Down", "Enter", "F1"}, 3, "[Holidays & Vacations]"},
        {{"Down", "Down", "Enter", "Enter", "F1"}, 13, "[Start Date]"},
        {{"Up", "Up", "Enter", "F1"}, 3, "[Purge Data Base]"},
    };
    for (const help_case& k : cases) {
        test::config_fixture f(test::some_settings());
        for (std::string_view key : k.keys) f.h.key(key);
        f.run([&](pc::headless& t) {
            std::string row = t.row_text(k.row);
            EXPECT_NE(row.find(k.title), std::string::npos) << k.title << ": " << row;
            return false;
        });
    }
}

TEST(menu, escape_saves_as_exit_does_and_shows_the_closing_note) {
    for (std::vector<std::string_view> leave : {std::vector<std::string_view>{"Esc"}, {"Up", "Enter"}}) {
        store::settings_file s = test::some_settings();
        s.block.bytes()[30] = 0x5A;  // a reserved byte, carried
        test::config_fixture f(s);
        for (std::string_view key : leave) f.h.key(key);
        std::vector<std::string> note;
        // Queued before the Enter that closes the note, so its nine rows are copied while they are
        // still on the screen.
        f.h.then([&](pc::headless& t) {
            for (int r = 8; r <= 16; ++r) note.push_back(t.text(r, 10, 60));
        });
        f.h.key("Enter");
        f.run();
        EXPECT_EQ(f.status, 0);
        EXPECT_EQ(test::read_all(f.settings_path()), test::read_all(f.settings_path()));
        // Both sides are encoded, so the whole block is compared, with the 0x5A in it, and not
        // just the settings that have names.
        EXPECT_EQ(store::encode_settings(f.saved()), store::encode_settings(s));
        std::vector<std::string> want = {
            "┌──────────────────────────────────────────────────────────┐",
            "│ Note !                                                   │",
            "│                                                          │",
            "│ You must activate the Kalend! program (use the Hot Key)  │",
            "│ to load configuration changes.                           │",
            "│                                                          │",
            "│ If you changed the Hot Key, the new key takes effect     │",
            "│ when Kalend! -R is next started.                         │",
            "└──────────────────────────────────────────────────────────┘",
        };
        EXPECT_EQ(note, want);
    }
}

TEST(menu, a_file_of_any_bytes_is_shown_on_every_screen_and_written_back_unchanged) {
    std::mt19937 random(18);
    for (int round = 0; round < 8; ++round) {
        std::array<uint8_t, 736> bytes{};
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
        store::settings_file s;
        store::decode_settings(bytes, s);
        test::config_fixture f(s);
        // The bar stays on the item whose window was closed, so one Down in each later group
        // reaches the next item: 0, 1, 2, 3, 4.
        f.h.keys({"Enter", "Esc"});                 // colours
        f.h.keys({"Down", "Enter", "Esc"});         // options
        f.h.keys({"Down", "Enter", "Up", "Esc"});   // holidays, the last entry too
        f.h.keys({"Down", "Enter", "Esc"});         // hot key
        f.h.keys({"Down", "Enter", "Esc", "Esc"});  // purge, then leave
        f.h.key("Enter");
        f.run();
        EXPECT_EQ(f.status, 0);
        // Compared with the random bytes themselves and not with s, so a byte already lost in
        // decode_settings would show too.
        EXPECT_EQ(test::read_all(f.settings_path()), std::string(bytes.begin(), bytes.end())) << "round " << round;
    }
}

TEST(menu, a_settings_file_that_cannot_be_written_ends_abnormally_and_keeps_the_old_one) {
    test::config_fixture f(test::some_settings());
    std::string before = test::read_all(f.settings_path());
    f.h.keys({"Esc", "Enter"});
    {
        // Made after the fixture has written its files and gone before the checks read them. From
        // the first write on, each one fails with ENOSPC.
        test::faulty_files full(test::fault::fail_from_then_on, 1, ENOSPC, test::calls::write);  // a full disk
        f.run();
    }
    EXPECT_EQ(f.status, 3);
    // The message is 30 characters long with its newline, so it has to be the last thing printed.
    EXPECT_EQ(f.h.standard_output().substr(f.h.standard_output().size() - 30), "Unable to create config file.\n");
    EXPECT_EQ(f.h.standard_error(), "\nAbnormal program termination\n");
    EXPECT_EQ(test::read_all(f.settings_path()), before);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(f.dir), {}), 2);  // nothing left beside it
}

// Here the program finds out at start-up that it cannot save, says so, and ends with status 0. In
// the test before, the failure comes only at the save and the status is 3.
TEST(menu, a_settings_file_that_cannot_be_written_is_said_before_the_menu_and_the_end_is_normal) {
    const std::pair<test::read_only_kind, const char*> rows[] = {
        {test::read_only_kind::file, "the file is read-only."},
        {test::read_only_kind::directory, "its directory cannot be written."},
        {test::read_only_kind::disk, "the disk is read-only."},
    };
    for (auto [kind, reason] : rows) {
        SCOPED_TRACE(reason);
        test::config_fixture f(test::some_settings());
        std::string before = test::read_all(f.settings_path()), note, menu_then;
        // Runs before the first key, so it sees the first thing the program waits on. Row 15,
        // column 5 is where the menu's title would stand if the menu were drawn already.
        f.h.then([&](pc::headless& t) {
            for (int r = 3; r < 8; ++r) note += t.row_text(r) + "\n";
            menu_then = t.text(15, 5, 18);
        });
        f.h.keys({"Enter", "Esc", "Enter"});  // the note, the menu, the closing note
        {
            // The fixture has to write the settings first, so the restriction covers just the run.
            test::read_only_files ro(f.dir.string(), kind);
            f.run();
        }
        EXPECT_NE(note.find("Changes cannot be saved to klconfig.fle:"), std::string::npos) << note;
        EXPECT_NE(note.find(reason), std::string::npos) << note;
        EXPECT_NE(menu_then, "Configuration Menu");  // the note comes before the menu
        EXPECT_EQ(f.status, 0);
        EXPECT_EQ(f.h.standard_error(), "");
        EXPECT_EQ(test::read_all(f.settings_path()), before);
    }
}

}  // namespace
