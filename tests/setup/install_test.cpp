// The installation: the directory, the copy and AUTOEXEC.BAT.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <vector>

#include "pc/file_io.h"
#include "setup/autoexec.h"
#include "setup_fixture.h"
#include "support/faulty_files.h"

namespace {

using test::setup_fixture;

// Plays whole runs of setup on the headless machine and then compares the exit status and the
// files left behind. The answers are queued through setup_fixture before run() plays them, so a
// test's keys and screen checks must stand in the order in which setup asks. Most tests work on
// the fixture's temporary floppy and home directories, and the fault tests make chosen system
// calls fail during the run. The last test calls the filter for old command lines directly,
// without a screen.
std::string numbered(int from, int to) {
    std::string s;
    for (int i = from; i <= to; ++i) s += "LINE " + std::to_string(i) + "\n";
    return s;
}

// The two lines setup puts into AUTOEXEC.BAT for the default directory, with plain LF ends. The CR
// LF row and the test with a typed directory spell out their own.
const std::string commands = "CD C:\\KALEND!\nKalend! -R\n";

TEST(setup_install, a_whole_installation_copies_every_file_and_ends_on_the_closing_page) {
    setup_fixture f;
    setup_fixture::write(f.home / "AUTOEXEC.BAT", "PROMPT $P$G\n");
    // A freshly written file normally has no execute bit, so without this the comparison of
    // permissions below could pass on a copy that ignores them.
    std::filesystem::permissions(f.floppy / "Kalend!", std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::add);
    f.to_autoexec();
    // The first Enter accepts the line under the bar. The file has one line, so the commands go
    // above it and the closing page follows.
    f.h.key("Enter").then([](pc::headless& t) {
        EXPECT_EQ(t.compare_text(5, 10,
                                 {"That's all there is to it!", "", "", "Thank you for purchasing and using", "",
                                  "           Kalend! The Personal Appointment Keeper", "", "", "",
                                  "Press any key to exit SETUP"}),
                  "");
    });
    // This key leaves the closing page, which was checked in the step before.
    f.h.key("Enter");
    EXPECT_EQ(f.run().exit_status, 0);
    for (const char* name : {"Kalend!", "klconfig.fle", "klhelp.idx"})
        EXPECT_EQ(setup_fixture::read(f.home / "KALEND!" / name), setup_fixture::read(f.floppy / name)) << name;
    EXPECT_EQ(std::filesystem::status(f.home / "KALEND!" / "Kalend!").permissions(),
              std::filesystem::status(f.floppy / "Kalend!").permissions());
    // The settings file holds the owner's name, address and telephone: for the owner's eyes only.
    EXPECT_EQ(std::filesystem::status(f.home / "KALEND!" / "klconfig.fle").permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(setup_fixture::read(f.home / "AUTOEXEC.BAT"), commands + "PROMPT $P$G\n");
}

TEST(setup_install, the_copy_shows_each_name_as_it_goes_and_stops_at_a_failure) {
    setup_fixture f;
    std::filesystem::create_directories(f.home / "KALEND!" / "klhelp.idx");  // no file can replace it
    f.welcome().owner().floppy_and_hard_disk().directory();
    f.h.type("N");  // the directory exists: copy into it
    f.h.then([](pc::headless& t) {
        // The third name is on the screen although its copy fails, so a name is shown before its
        // file is copied.
        EXPECT_EQ(t.compare_text(0, 0, {"A:Kalend!", "A:klconfig.fle", "A:klhelp.idx"}), "");
        EXPECT_EQ(t.text(4, 3, 41), "ERROR: Files not copied. Make sure drives");
    });
    f.h.key("Enter");
    EXPECT_EQ(f.run().exit_status, 5);
    EXPECT_TRUE(std::filesystem::is_directory(f.home / "KALEND!" / "klhelp.idx"));
    // The failed replacement must also clear away the temporary file it was made from.
    EXPECT_FALSE(std::filesystem::exists(f.home / "KALEND!" / "klhelp.idx.new"));
}

// Each row is a full run with its own fixture: the old file, the keys at the display, and the file
// expected afterwards.
TEST(setup_install, autoexec_bat_cases) {
    struct row {
        const char* what;
        std::string old;                // "" : there is none
        std::vector<std::string> keys;  // at the display
        int code;
        std::string expected;  // the file afterwards
    };
    const row rows[] = {
        {"5 lines, Enter at once: the two lines on top", numbered(1, 5), {"Enter"}, 0, commands + numbered(1, 5)},
        {"30 lines, Enter at once: before line 11",
         numbered(1, 30),
         {"Enter"},
         0,
         numbered(1, 10) + commands + numbered(11, 30)},
        {"30 lines, Up from the first shown: before line 30",
         numbered(1, 30),
         {"Up", "Enter"},
         0,
         numbered(1, 29) + commands + "LINE 30\n"},
        {"30 lines, twenty Downs wrap to line 11",
         numbered(1, 30),
         {"Down", "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Down",
          "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Enter"},
         0,
         numbered(1, 10) + commands + numbered(11, 30)},
        {"an old installation's pair after the bar goes",
         "PATH C:\\DOS\nCD C:\\OLD\nKALEND! -r\nMENU\n",
         {"Enter"},
         0,
         commands + "PATH C:\\DOS\nMENU\n"},
        {"an old pair before the bar goes",
         "cd \\old\nkAlEnD -R\nMENU\n",
         {"Down", "Down", "Enter"},
         0,
         commands + "MENU\n"},
        {"a Kalend line that is the selected line stays",
         "CD C:\\OLD\nKALEND! -R\nMENU\n",
         {"Down", "Enter"},
         0,
         "CD C:\\OLD\n" + commands + "KALEND! -R\nMENU\n"},
        {"Esc leaves it as it was", numbered(1, 5), {"Down", "Esc"}, 0, numbered(1, 5)},
        {"150 lines all kept", numbered(1, 150), {"Enter"}, 0, numbered(1, 130) + commands + numbered(131, 150)},
        {"no file: just the two lines", "", {"Enter"}, 0, commands},
        {"CR LF lines get CR LF commands",
         "ECHO OFF\r\nMENU\r\n",
         {"Enter"},
         0,
         "CD C:\\KALEND!\r\nKalend! -R\r\nECHO OFF\r\nMENU\r\n"},
        {"no line end on the last line", "MENU", {"Enter"}, 0, commands + "MENU"},
        {"other keys beep", "A\nB\n", {"Left", "x", "Enter"}, 0, commands + "A\nB\n"},
    };
    for (const row& r : rows) {
        setup_fixture f;
        // An empty text means that no file is made at all, which is a different case for setup
        // than a file of no length.
        if (!r.old.empty()) setup_fixture::write(f.home / "AUTOEXEC.BAT", r.old);
        f.to_autoexec();
        // These keys follow those queued by to_autoexec(), so the first of them reaches the
        // display.
        for (const std::string& k : r.keys) f.h.key(k);
        f.h.on_wait([](pc::headless& t, const pc::wait_info&) { t.key("Enter"); });  // the closing page
        EXPECT_EQ(f.run().exit_status, r.code) << r.what;
        EXPECT_EQ(setup_fixture::read(f.home / "AUTOEXEC.BAT"), r.expected) << r.what;
        // The backup must hold the old bytes unchanged. This goes for the Esc row too, where
        // AUTOEXEC.BAT itself is not altered.
        if (r.old.empty()) EXPECT_FALSE(std::filesystem::exists(f.home / "AUTOEXEC.BAK")) << r.what;
        else EXPECT_EQ(setup_fixture::read(f.home / "AUTOEXEC.BAK"), r.old) << r.what;
        // The temporary name must be gone whether the new text was accepted or given up.
        EXPECT_FALSE(std::filesystem::exists(f.home / "AUTOEXEC.BAT.new")) << r.what;
    }
}

// What may lie at AUTOEXEC.BAT's name besides a batch file: setup never waits on it, never reads more
// than a batch file can be, says why it leaves it alone and ends with status 5.
TEST(setup_install, an_autoexec_bat_that_is_no_plain_file_or_too_large_is_left_alone_with_its_reason) {
    // One kind of obstacle: how it is put at the path, and the sentence that must appear on the
    // screen.
    struct row {
        const char* what;
        std::function<void(const std::filesystem::path&)> make;
        const char* said;
    };
    // Opening a pipe to read can block until somebody writes, and /dev/zero has no end, so a plain
    // read of either would hang the test or run on. The last row is 2 << 20 = 2097152 bytes, twice
    // the limit named in the message.
    const row rows[] = {
        {"a pipe", [](const std::filesystem::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
         "ERROR: AUTOEXEC.BAT is not a plain file of yours."},
        {"a link to /dev/zero", [](const std::filesystem::path& p) { std::filesystem::create_symlink("/dev/zero", p); },
         "ERROR: AUTOEXEC.BAT is not a plain file of yours."},
        {"2 MB", [](const std::filesystem::path& p) { setup_fixture::write(p, std::string(2 << 20, 'x')); },
         "ERROR: AUTOEXEC.BAT is larger than 1 MB."},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        setup_fixture f;
        std::filesystem::path bat = f.home / "AUTOEXEC.BAT";
        r.make(bat);
        // symlink_status looks at the link itself. status would follow it to the device, and a
        // link replaced by something else could go unnoticed.
        auto before = std::filesystem::symlink_status(bat).type();
        f.to_autoexec();
        // The rows are joined so that the box may stand anywhere on the screen. A phrase is still
        // found only if it fits on one row, because a line end is put between rows.
        f.h.then([&](pc::headless& t) {
            std::string box;
            for (const std::string& row : t.screen()) box += row + "\n";
            EXPECT_NE(box.find(r.said), std::string::npos) << box;
            EXPECT_NE(box.find("AUTOEXEC.BAT is left as it was."), std::string::npos) << box;
        });
        f.h.key("Enter");
        EXPECT_EQ(f.run().exit_status, 5);
        EXPECT_EQ(std::filesystem::symlink_status(bat).type(), before);
        // A refused file gets no backup either, since making one would mean reading it.
        EXPECT_FALSE(std::filesystem::exists(f.home / "AUTOEXEC.BAK"));
    }
}

TEST(setup_install, the_display_shows_the_last_twenty_lines_in_reverse_with_the_bar_on_the_first) {
    setup_fixture f;
    setup_fixture::write(f.home / "AUTOEXEC.BAT", numbered(1, 30));
    f.to_autoexec();
    f.h.then([](pc::headless& t) {
        EXPECT_EQ(t.text(2, 0, 64), "┌──────────────────────────────────────────────────────────────┐");
        EXPECT_EQ(t.text(3, 0, 12), "│ LINE 11   ");
        EXPECT_EQ(t.text(22, 0, 12), "│ LINE 30   ");
        EXPECT_EQ(t.text(23, 0, 2), "└─");
        // The bar shows as the normal attribute among reversed rows. Column 0 is the frame and
        // stays reversed, so the bar begins in column 1.
        EXPECT_EQ(t.compare_attrs(3, 0, {"rnnnnnnnnn", "rrrrrrrrrr"}, {{U'r', 0x70}, {U'n', 0x07}}), "");
    });
    f.h.key("Esc");
    EXPECT_EQ(f.run().exit_status, 0);
}

TEST(setup_install, a_directory_name_with_shell_metacharacters_is_only_a_name) {
    setup_fixture f;
    // The leading backslash makes the name start at the root of C:, and the lower-case letters
    // show that setup turns the name into capitals.
    const std::string typed = "\\$(touch pwned);touch X&Y|`touch Z`";
    f.to_autoexec(typed);
    f.h.key("Enter").key("Enter");
    EXPECT_EQ(f.run().exit_status, 0);
    const std::string dir = "$(TOUCH PWNED);TOUCH X&Y|`TOUCH Z`";
    EXPECT_TRUE(std::filesystem::exists(f.home / dir / "Kalend!"));
    // Had a shell seen the name, its touch commands could have left files of these names. Whole
    // file names are compared, so the directory that merely contains PWNED does not count.
    for (const auto& e : std::filesystem::recursive_directory_iterator(f.root.path())) {
        std::string name = e.path().filename().string();
        EXPECT_TRUE(name != "pwned" && name != "PWNED" && name != "X" && name != "Z") << e.path();
    }
    // A relative path, because a command started by setup would work in the test's own current
    // directory, outside the fixture.
    EXPECT_FALSE(std::filesystem::exists("pwned"));
    // There was no AUTOEXEC.BAT, so the file is just the two lines, with the name written as it is
    // and without quotes.
    EXPECT_EQ(setup_fixture::read(f.home / "AUTOEXEC.BAT"), "CD C:\\" + dir + "\nKalend! -R\n");
}

TEST(setup_install, an_existing_directory_copies_into_it_or_asks_again) {
    struct row {
        const char* answer;
        bool asked_again;
    };
    // N means that no other name is wanted and the copy goes ahead. Y leads back to the question
    // for the name.
    for (const row r : {row{"N", false}, row{"Y", true}}) {
        setup_fixture f;
        std::filesystem::create_directories(f.home / "KALEND!");
        f.welcome().owner().floppy_and_hard_disk().directory();
        f.h.type(r.answer);
        // Keeps the screen at the next wait, which is the page after the copy for N and the name
        // prompt for Y.
        f.look();
        f.h.key("Esc");
        f.run();
        EXPECT_EQ(f.seen.find("Enter directory name ==>") != std::string::npos, r.asked_again) << r.answer;
        // klhelp.idx is the last of the three files copied, so its presence shows that the copy
        // ran to its end.
        EXPECT_EQ(std::filesystem::exists(f.home / "KALEND!" / "klhelp.idx"), !r.asked_again) << r.answer;
    }
}

TEST(setup_install, run_again_from_its_own_installation_directory_its_files_are_in_place) {
    setup_fixture f;
    // With the root as C:, this is the default installation directory, so source and target are
    // the same files.
    const std::filesystem::path installed = f.root.path() / "KALEND!";
    std::filesystem::create_directories(installed);
    for (const char* name : {"Kalend!", "klconfig.fle", "klhelp.idx"})
        std::filesystem::copy_file(f.floppy / name, installed / name);
    // The fixture's drive services look the map up at each call, so replacing it here, before
    // run(), is enough to move A: and C:.
    f.map = host::drive_map::defaults(installed.string(), f.root.path().string());  // A: is C:\KALEND!
    f.welcome().owner("Ann Smith-Jones").floppy_and_hard_disk().directory();
    f.h.type("N");  // the directory exists: copy into it
    f.look();
    f.h.key("Esc");
    EXPECT_EQ(f.run().exit_status, 9);  // Esc at the key before AUTOEXEC.BAT: the copy went through
    EXPECT_NE(f.seen.find("I will begin by displaying your AUTOEXEC.BAT file"), std::string::npos) << f.seen;
    EXPECT_EQ(f.seen.find("Files not copied"), std::string::npos) << f.seen;
    // Opening the target for writing before the source was read would have emptied the only copy.
    // The full text shows that this did not happen.
    EXPECT_EQ(setup_fixture::read(installed / "Kalend!"), "the planner\n");
}

TEST(setup_install, a_write_that_fails_loses_nothing) {
    // The writes, in order: klconfig.fle, the three files copied, AUTOEXEC.BAK, AUTOEXEC.BAT.
    struct row {
        const char* what;
        // How many writes succeed before the rest fail, which picks the step that breaks.
        int allowed;
        int code;
        const char* installed_planner;  // Kalend! in the installation directory afterwards
        const char* backup;             // AUTOEXEC.BAK afterwards, "-" for none
    };
    // One write for the settings and three for the copy make four, so 4 allowed breaks the fifth,
    // the backup, and 5 allowed breaks the sixth, AUTOEXEC.BAT itself. With 1 allowed the settings
    // are saved and Kalend!, the first file copied, fails, so the old planner must survive.
    const row rows[] = {
        {"the settings file", 0, 3, "old planner\n", "-"},
        {"the first file copied", 1, 5, "old planner\n", "-"},
        {"the backup", 4, 5, "the planner\n", "-"},
        {"the new AUTOEXEC.BAT", 5, 5, "the planner\n", "PATH C:\\DOS\n"},
    };
    for (const row& r : rows) {
        setup_fixture f;
        std::string settings = setup_fixture::read(f.floppy / "klconfig.fle");
        std::filesystem::create_directories(f.home / "KALEND!");
        // These files are put in place before the fault is set up, so that they neither fail nor
        // use up the writes allowed.
        setup_fixture::write(f.home / "KALEND!" / "Kalend!", "old planner\n");
        setup_fixture::write(f.home / "AUTOEXEC.BAT", "PATH C:\\DOS\n");
        f.welcome().owner().floppy_and_hard_disk().directory();
        f.h.type("N");  // copy into the existing directory
        // The number of boxes differs from row to row, so whatever setup asks from here on is
        // answered with Enter.
        f.h.on_wait([](pc::headless& t, const pc::wait_info&) { t.key("Enter"); });
        // The first `allowed` writes go through and the rest fail, as on a full disk.
        test::faulty_files fail(test::fault::fail_from_then_on, r.allowed + 1, ENOSPC, test::calls::write);
        EXPECT_EQ(f.run().exit_status, r.code) << r.what;
        // Only in this row must the settings be unchanged. In the others their write succeeded and
        // the owner's name is in them.
        if (r.code == 3) {
            EXPECT_EQ(setup_fixture::read(f.floppy / "klconfig.fle"), settings) << r.what;
        }
        EXPECT_EQ(setup_fixture::read(f.home / "KALEND!" / "Kalend!"), r.installed_planner) << r.what;
        EXPECT_EQ(setup_fixture::read(f.home / "AUTOEXEC.BAT"), "PATH C:\\DOS\n") << r.what;
        std::string backup =
            std::filesystem::exists(f.home / "AUTOEXEC.BAK") ? setup_fixture::read(f.home / "AUTOEXEC.BAK") : "-";
        EXPECT_EQ(backup, r.backup) << r.what;
        // The search covers the floppy as well as the home directory, because the settings are
        // written on the floppy.
        for (const auto& e : std::filesystem::recursive_directory_iterator(f.root.path()))
            EXPECT_FALSE(e.path().extension() == ".new") << r.what << " " << e.path();
    }
}

TEST(setup_install, a_distribution_disk_that_cannot_be_read_is_told_not_taken_for_an_empty_one) {
    setup_fixture f;
    f.welcome().owner().floppy_and_hard_disk().directory();
    std::string seen;
    // Collects the screen of every wait this handler answers, so the message is found whichever
    // box it appears in.
    f.h.on_wait([&seen](pc::headless& t, const pc::wait_info&) {
        for (const std::string& r : t.screen()) seen += r + "\n";
        t.key("Enter");
    });
    {
        // The inner block ends the fault with the run, so directories can be listed again when the
        // fixture removes its own.
        test::faulty_files unreadable(test::fault::fail_from_then_on, 1, EIO, test::calls::opendir);
        EXPECT_EQ(f.run().exit_status, 5);
    }
    EXPECT_NE(seen.find("ERROR: Files not copied."), std::string::npos) << seen;
    EXPECT_FALSE(std::filesystem::exists(f.home / "KALEND!" / "Kalend!"));
}

// The range is a run of lines from the file, and kept is what remains of it in the same order.
TEST(autoexec_filter, pairs_of_an_earlier_installation) {
    struct row {
        std::vector<std::string> range, kept;
    };
    // A line counts when it begins with the six letters KALEND in either case, so KALENDAR counts
    // and Kalen does not. In the last row the first KALEND takes B with it. The second then has no
    // partner of its own and does not reach back to A, so both stay.
    const row rows[] = {
        {{}, {}},
        {{"KALEND! -R\n"}, {"KALEND! -R\n"}},  // no line before it: it stays
        {{"CD X\n", "kalend -r\n"}, {}},
        {{"CD X\n", "KALENDAR\n", "MENU\n"}, {"MENU\n"}},
        {{"CD X\n", "Kalen\n"}, {"CD X\n", "Kalen\n"}},  // five letters are not the name
        {{"A\n", "B\n", "KALEND\n", "KALEND\n"}, {"A\n", "KALEND\n"}},
    };
    for (const row& r : rows) EXPECT_EQ(setup::without_old_commands(r.range), r.kept);
}

}  // namespace
