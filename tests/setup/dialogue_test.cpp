// The dialogue of setup driven by keys: its pages, its answers and every way it ends.
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <vector>

#include "setup_fixture.h"
#include "store/settings.h"

namespace {

using test::setup_fixture;

TEST(setup_dialogue, each_exit_code_from_its_cause) {
    // One way out of setup per row. cause labels failures and is compared again below to pick out
    // one row; an empty shown matches whatever look() saw, for the rows that check no text.
    struct row {
        const char* cause;
        std::function<void(setup_fixture&)> script;
        int code;
        const char* shown;  // on the screen at the look() step
    };
    // The scripts only queue keys and steps; setup itself starts at f.run(). In these rows, 1 is a
    // no, 9 an Esc, and 2 to 5 are conditions that setup finds and reports before it ends.
    const row rows[] = {
        {"N on the welcome page", [](setup_fixture& f) { f.h.type("N").key("Enter"); }, 1, ""},
        {"n on the Ready? page", [](setup_fixture& f) { f.h.key("Enter").type("n").key("Enter"); }, 1, ""},
        {"Esc on the welcome page", [](setup_fixture& f) { f.h.key("Esc"); }, 9, ""},
        {"x counts as yes",
         [](setup_fixture& f) {
             f.h.type("x").key("Enter");
             f.look().h.key("Esc");
         },
         9, "Ready? (type Y to begin) ==>"},
        {"Esc at Finished?",
         [](setup_fixture& f) {
             // Seven Enters pass the seven owner fields, and the Esc then falls on the Finished?
             // question. One Enter more would accept the form and the settings would be written.
             f.welcome().h.keys({"Enter", "Enter", "Enter", "Enter", "Enter", "Enter", "Enter", "Esc"});
         },
         9, ""},
        {"Esc at the drive layout", [](setup_fixture& f) { f.welcome().owner().h.key("Esc"); }, 9, ""},
        {"one floppy",
         [](setup_fixture& f) {
             f.welcome().owner().h.type("1").key("Enter");
             f.look().h.key("Enter");
         },
         2, "I am very sorry, but I don't support"},
        {"no room on the hard disk",
         [](setup_fixture& f) {
             // 100 bytes free is less than the 753 needed. The check falls after the drives are
             // settled and before a directory is asked for, so the script types no directory.
             f.free_figure = 100;
             f.welcome().owner().floppy_and_hard_disk();
             f.look().h.key("Enter");
         },
         4, "I need about 753 bytes on drive C."},
        {"a path that does not exist",
         [](setup_fixture& f) {
             f.welcome().owner().floppy_and_hard_disk().directory("\\NO\\SUCH");
             f.look().h.type("N");
         },
         3, "ERROR: The directory name contained a path that does not exist."},
        {"a name that climbs out of the drive",
         [](setup_fixture& f) {
             // The .. would lead above the folder that stands for drive C, and it gets the same
             // message and status as a missing path.
             f.welcome().owner().floppy_and_hard_disk().directory("\\..\\ESCAPE");
             f.look().h.type("N");
         },
         3, "ERROR: The directory name contained a path that does not exist."},
        {"a file where the directory should be",
         [](setup_fixture& f) {
             // A plain file takes the name of the directory. The N answers a first question, and
             // only after it does the message about the directory come, which is why look()
             // follows the N here.
             setup_fixture::write(f.home / "PLAIN", "");
             f.welcome().owner().floppy_and_hard_disk().directory("\\PLAIN");
             f.h.type("N");
             f.look().h.key("Enter");
         },
         5, "ERROR: I can't locate the directory for the Kalend! files."},
        {"files that already are their own targets are in place: copied",
         [](setup_fixture& f) {
             // Drive C is mapped to the folder of the distribution disk and the directory is its
             // root, so each source file is also its own target. Setup has to get past the copying
             // to the AUTOEXEC.BAT page.
             f.map.set('C', f.floppy.string());
             f.welcome().owner().floppy_and_hard_disk().directory("\\");
             f.h.type("N");  // the directory exists: copy into it
             f.look().h.key("Esc");
         },
         9, "I will begin by displaying your AUTOEXEC.BAT file"},
        {"Esc after the explanation",
         [](setup_fixture& f) {
             f.welcome().owner().floppy_and_hard_disk().directory();
             f.h.key("Esc");
         },
         9, ""},
    };
    for (const row& r : rows) {
        setup_fixture f;
        f.h.machine().set_cell(0, 0, 0x0700 | 'X');  // the user's screen before setup
        r.script(f);
        // Read after the script, which may change files at once, and before the run, so that it
        // shows the settings as setup first finds them.
        std::string before = setup_fixture::read(f.floppy / "klconfig.fle");
        auto result = f.run();
        EXPECT_EQ(result.exit_status, r.code) << r.cause;
        EXPECT_NE(f.seen.find(r.shown), std::string::npos) << r.cause << "\n" << f.seen;
        EXPECT_EQ(f.h.text(0, 0, 2), "X ") << r.cause;  // the screen is back as it was
        EXPECT_TRUE(f.h.machine().cursor_visible()) << r.cause;
        if (r.code == 1) {
            EXPECT_EQ(f.h.standard_output(), "\n\nExiting Kalend!. No changes have been made.") << r.cause;
        }
        // Esc at Finished? must leave the file byte for byte as it was: nothing is written until
        // the form is accepted.
        if (std::string(r.cause) == "Esc at Finished?") {
            EXPECT_EQ(setup_fixture::read(f.floppy / "klconfig.fle"), before);
        }
    }
}

TEST(setup_dialogue, without_a_settings_file_it_says_so_and_ends_abnormally) {
    setup_fixture f;
    std::filesystem::remove(f.floppy / "klconfig.fle");
    f.welcome().look().h.key("Enter");
    EXPECT_EQ(f.run().exit_status, 3);
    EXPECT_NE(f.seen.find("│ Unable to open configuration file. │"), std::string::npos) << f.seen;
    EXPECT_EQ(f.h.standard_error(), "\nAbnormal program termination\n");
    // Trying to open the file must not create it as a side effect: an empty one left behind would
    // be found by the next run.
    EXPECT_FALSE(std::filesystem::exists(f.floppy / "klconfig.fle"));
}

TEST(setup_dialogue, the_welcome_page_and_the_owner_form_at_their_places) {
    setup_fixture f;
    // Queued before any key, so it runs while the first page is still up. The steps put in with
    // then() take their turn among the keys, each seeing the screen as the keys before it have
    // left it.
    f.h.then([](pc::headless& t) {
        EXPECT_EQ(t.compare_screen({
                      "",
                      "",
                      "",
                      "",
                      "",
                      "          Welcome to the Kalend! Setup program. The Setup program is used",
                      "          to install Kalend! on your computer. It must be run before you",
                      "          can use Kalend!.",
                      "",
                      "          First, I will ask for some personal information about yourself",
                      "          so that the Kalend! screen can be personalized. Next I will",
                      "          ask some questions about the disk drives and directories on your",
                      "          computer system so that the programs can be installed correctly.",
                      "          I will then use this information to install the programs on your",
                      "          computer. I will finish up by adding the Kalend! command to your",
                      "          AUTOEXEC.BAT file so that Kalend! will be loaded into memory each",
                      "          time you turn the computer on.",
                      "",
                      "",
                      "          Are you ready to begin? (answer by typing Y or N) ==> Y",
                  }),
                  "");
    });
    f.welcome().h.then([](pc::headless& t) {
        EXPECT_EQ(t.compare_text(7, 0,
                                 {
                                     "             ┌─────────────────────────────────────────────────────────┐",
                                     "             │     Name:                                               │",
                                     "             │  Address:                                               │",
                                     "             │         :                                               │",
                                     "             │     City:                      State:    Zip:           │",
                                     "             │Telephone:                                               │",
                                     "             └─────────────────────────────────────────────────────────┘",
                                 }),
                  "");
        // The position packs row and column into one number, row * 256 + column. The box starts at
        // row 7, so the name is on row 8, and its text begins at column 25, two past the colon at
        // column 23.
        EXPECT_EQ(t.machine().cursor_position(), 8 * 256 + 25);  // editing the name
    });
    f.h.on_wait([](pc::headless& t, const pc::wait_info&) { t.key("Esc"); });  // on through the fields, then out
    EXPECT_EQ(f.run().exit_status, 9);
}

TEST(setup_dialogue, every_page_at_its_rows_and_columns) {
    struct page {
        int row, col;
        std::vector<std::string> text;
        // An empty string takes the default already shown after the arrow. Are you ready? offers
        // N, so its row has to type the Y.
        const char* keys;  // typed at the page, then Enter
    };
    // The rows must stay in the order in which setup shows its pages, since the loop queues one
    // check and one answer per row. The two rows at 19 are one page at two moments: the first
    // question stays up while the second is asked below it.
    const page pages[] = {
        {5,
         10,
         {"Let's start by entering some information about yourself. This",
          "information will be stored in the configuration file so that",
          "the Kalend! screens will be personalized for you.", "", "", "", "", "", "", "", "", "", "", "",
          "                         Ready? (type Y to begin) ==> Y"},
         ""},
        {5,
         10,
         {"Now I need to know about your disk drives. Please specify which",
          "of the following best describes your computer system.", "", "", "1. A single Floppy Drive only",
          "2. Two or more Floppy Drives", "3. One or more Floppy Drives and one or more Hard Drives", "", "",
          "Please enter either a 1, 2 or 3 ==> 3"},
         ""},
        {19, 10, {"What is the drive letter of your first floppy? ==> A"}, ""},
        {19,
         10,
         {"What is the drive letter of your first floppy? ==> A",
          "What is the drive letter of your hard disk drive? ==> C"},
         ""},
        {10,
         10,
         {"You have at least one floppy disk drive and a hard disk drive", "Floppy Drive ==> A,  Hard Drive ==> C", "",
          "Is this correct? (Y or N) ==> Y"},
         ""},
        {5,
         10,
         {"Now place the Kalend! distribution disk in drive A.", "", "", "", "", "", "", "",
          "Are you ready?   (Y or N) ==> N"},
         "Y"},
        {5,
         0,
         {"          Now lets talk about directory names. I need for you to enter",
          "          a directory name so that I can keep the Kalend! files in a",
          "          safe place. If you don't want to type a directory name, just",
          "          press the ENTER key and I will place the Kalend! files in the",
          "          \\Kalend! directory. Please be sure to start your directory name",
          "          with a back-slash (\\).", "", "", " Enter directory name ==> \\Kalend!"},
         ""},
        {10,
         10,
         {"I will place the Kalend! files in the directory named:", "", "\\KALEND!", "",
          "Is this correct? (Y or N) ==> Y"},
         ""},
        {3,
         10,
         {"Now its time to do something that may seem a little difficult at",
          "first. But, it really is very easy because I am going to do all of",
          "the hard parts. We are going to change your AUTOEXEC.BAT file to",
          "include the Kalend! start-up commands. This is done so that Kalend!",
          "can be loaded into memory each time you turn on your computer.", "",
          "Its best to place the Kalend! commands after any other memory res-",
          "ident programs. If you have an application that starts each time",
          "you turn on the computer (such as a menu system), place the Kalend!", "commands before that application.",
          "", "I will begin by displaying your AUTOEXEC.BAT file on the screen.",
          "All you have to do is show me where you want the Kalend! commands",
          "inserted by moving the hilite bar up or down with the arrow keys.",
          "Then press the ENTER key when you are at the right place. If you",
          "don't want to add the Kalend! commands now, just press the ESC key.", "",
          "So when your ready, just press any key......"},
         ""},
    };
    setup_fixture f;
    f.h.key("Enter");  // the welcome page
    // Counts the checks that really ran. A step that the dialogue never reaches makes no
    // comparison and so no failure; the total at the end catches it.
    int shown = 0;
    for (const page& p : pages) {
        if (&p == &pages[1]) f.owner();  // the owner form comes before the drives
        // The lambda runs during f.run(), after this loop has ended. It may hold references
        // because p refers to an element of pages, and both pages and shown outlive the run.
        f.h.then([&](pc::headless& t) {
            EXPECT_EQ(t.compare_text(p.row, p.col, p.text), "") << p.text[0];
            EXPECT_EQ(t.compare_attrs(p.row, p.col, {"nnnnnnnnnn"}, {{U'n', 0x07}}), "") << p.text[0];
            ++shown;
        });
        f.h.type(p.keys).key("Enter");
    }
    f.h.key("Esc");  // at the AUTOEXEC.BAT step's message
    f.h.on_wait([](pc::headless& t, const pc::wait_info&) { t.key("Esc"); });
    f.run();
    EXPECT_EQ(shown, static_cast<int>(std::size(pages)));
}

TEST(setup_dialogue, the_owner_data_is_stored_complemented) {
    setup_fixture f;
    f.welcome();
    // Up in the name goes on; Up in address line 1 goes back to the name.
    // A paste longer than its field keeps its start (address line 1, the telephone).
    f.h.type("Ann").key("Up").type("1 Main Street, Building 4, Floor 12, Suite 1200 rear");
    f.h.key("Up").type("B").key("Enter").key("Enter");
    f.h.type("Flat 2").key("Enter").type("Springfield").key("Enter").type("IL").key("Enter");
    f.h.type("62701").key("Enter").type("555123456789").key("Enter").key("Enter");
    f.h.key("Esc");  // at the drive layout: the settings are written already
    EXPECT_EQ(f.run().exit_status, 9);

    std::string file = setup_fixture::read(f.floppy / "klconfig.fle");
    // ASSERT and not EXPECT, since the loops below index file by offset and a short file would be
    // read past its end.
    ASSERT_EQ(file.size(), store::settings_file_size);
    // s must not be longer than width: the unsigned difference would wrap to a huge count of
    // blanks.
    auto padded = [](std::string s, size_t width) { return s + std::string(width - s.size(), ' '); };
    // Each text has the full stored width of its field: short answers are padded with blanks and
    // long ones cut, so the telephone keeps 10 of its 12 digits.
    const struct {
        store::owner_field field;
        std::string text;
    } owners[] = {
        {store::owner_field::name, padded("Bnn", 40)},
        {store::owner_field::address1, "1 Main Street, Building 4, Floor 12, Sui"},
        {store::owner_field::address2, padded("Flat 2", 40)},
        {store::owner_field::city, padded("Springfield", 21)},
        {store::owner_field::state, "IL"},
        {store::owner_field::zip, padded("62701", 9)},
        {store::owner_field::telephone, "5551234567"},
    };
    for (const auto& o : owners) {
        const store::owner_def& def = store::owner_defs[static_cast<size_t>(o.field)];
        // The casts bring both sides down to one byte, as ~ yields an int. 'B', 0x42, is stored as
        // 0xBD and a padding blank, 0x20, as 0xDF.
        for (size_t i = 0; i < o.text.size(); ++i)
            EXPECT_EQ(static_cast<uint8_t>(file[def.offset + i]), static_cast<uint8_t>(~o.text[i]))
                << def.name << " " << i;
        // The terminating zero is stored as it is; complemented it would be 0xFF. It comes after
        // the full padded width, not after the last typed letter.
        EXPECT_EQ(file[def.offset + o.text.size()], '\0') << def.name;
    }
}

TEST(setup_dialogue, drive_letters_and_their_checks) {
    struct row {
        const char* what;
        std::function<void(setup_fixture&)> answers;  // from the drive layout on
        const char* shown;
    };
    const row rows[] = {
        {"a layout that is not offered is asked again",
         [](setup_fixture& f) {
             f.h.type("4").key("Enter");
             f.look();
         },
         "Please enter either a 1, 2 or 3 ==> 3"},
        {"the same letter twice",
         [](setup_fixture& f) {
             f.h.type("2").key("Enter").key("Enter").type("A").key("Enter");
             f.look();
         },
         "You must specify different drive letters"},
        {"a digit for a letter is asked again",
         [](setup_fixture& f) {
             f.h.key("Enter").type("1").key("Enter");
             f.look();
         },
         "What is the drive letter of your first floppy? ==> A"},
        {"letters typed in lower case",
         [](setup_fixture& f) {
             f.h.key("Enter").type("a").key("Enter").type("c").key("Enter");
             f.look();
         },
         "Floppy Drive ==> A,  Hard Drive ==> C"},
        {"two floppies: the disk in the second, the boot floppy in the first",
         [](setup_fixture& f) {
             // The three Enters take both drive letters and the confirmation. With the default
             // letters the distribution disk goes into B and the boot floppy into A.
             f.h.type("2").key("Enter").keys({"Enter", "Enter", "Enter"});
             f.look();
         },
         "Now place the Kalend! distribution disk in drive B."},
        {"two floppies: the boot floppy in the first",
         [](setup_fixture& f) {
             // The same keys as above, for another part of the page. The newline and the ten
             // blanks in the expected text tie the match to a line whose text starts at column 10.
             f.h.type("2").key("Enter").keys({"Enter", "Enter", "Enter"});
             f.look();
         },
         "\n          in drive A. "},
        {"two floppies: the space check names the boot floppy",
         [](setup_fixture& f) {
             // 10 bytes free fall short of the 753 needed. The script has to go as far as the Y at
             // Are you ready? before the message can be looked for.
             f.free_figure = 10;
             f.h.type("2").key("Enter").keys({"Enter", "Enter", "Enter"}).type("Y").key("Enter");
             f.look();
         },
         "I need about 753 bytes on drive A."},
        {"Are you ready? waits for a yes",
         [](setup_fixture& f) {
             // Four Enters take the layout, both letters and the confirmation; the fifth takes the
             // N offered by Are you ready?, and the question stays.
             f.h.keys({"Enter", "Enter", "Enter", "Enter", "Enter"});
             f.look();
         },
         "Are you ready?   (Y or N) ==> N"},
        {"no planner on the disk",
         [](setup_fixture& f) {
             std::filesystem::remove(f.floppy / "Kalend!");
             f.floppy_and_hard_disk();
             f.look();
         },
         "I don't think that you have inserted the Kalend!"},
        {"a hard disk that is not there: its letter is asked again",
         [](setup_fixture& f) {
             // Q passes the letter question and the confirmation; the error is looked for only
             // after the Y at Are you ready?.
             f.h.keys({"Enter", "Enter"}).type("Q").key("Enter").key("Enter").type("Y").key("Enter");
             f.look().h.key("Enter");
             f.look();
         },
         "ERROR: Invalid hard drive letter."},
    };
    for (const row& r : rows) {
        setup_fixture f;
        f.welcome().owner();
        r.answers(f);
        f.h.key("Esc");
        // The rows stop at different pages, so more Escs are given until setup ends. Only the text
        // seen is checked, not the exit status.
        f.h.on_wait([](pc::headless& t, const pc::wait_info&) { t.key("Esc"); });
        f.run();
        EXPECT_NE(f.seen.find(r.shown), std::string::npos) << r.what << "\n" << f.seen;
    }
}

TEST(setup_dialogue, the_directory_question_adds_the_back_slash_and_upper_cases) {
    setup_fixture f;
    f.welcome().owner().floppy_and_hard_disk();
    // The default \Kalend! is eight characters long. Without the Dels, kal would overtype its
    // start and leave the rest of it in the name.
    for (int i = 0; i < 8; ++i) f.h.key("Del");
    f.h.type("kal").key("Enter");
    f.h.then([](pc::headless& t) {
        EXPECT_EQ(t.compare_text(3, 1,
                                 {
                                     "┌───────────────────────────────────────────────┐",
                                     "│ OOPs ! You forgot to start with a back-slash. │",
                                     "│ I will add one for you.                       │",
                                     "│ Press any key to continue                     │",
                                     "└───────────────────────────────────────────────┘",
                                 }),
                  "");
        EXPECT_EQ(t.compare_attrs(3, 1, {"rrrrr", "rrrrr"}, {{U'r', 0x70}}), "");  // setup's boxes in reverse
    });
    // kal becomes \kal and then \KAL. The fifth cell must be blank, which shows that no tail of
    // the default is left.
    f.h.key("Enter").then([](pc::headless& t) { EXPECT_EQ(t.text(12, 10, 5), "\\KAL "); });
    f.h.key("Esc");
    EXPECT_EQ(f.run().exit_status, 9);
}

}  // namespace
