// The terminal host in a real terminal (tmux), through the termcheck diagnostic program.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <thread>

#include "tmux_session.h"

namespace {

using e2e::tmux_session;

// Runs termcheck between two shell lines, so the normal screen before and after can be checked.
std::string framed(const std::string& extra_env = "") {
    // The variables in `extra_env` stand before the program as shell assignments, so they must end
    // with a space and hold for termcheck alone. `$?` has to be read straight after it. grep
    // prints "icanon" when line editing is on and "-icanon" when it is off, and the sleep keeps
    // the shell alive while the screen is read.
    return "echo BEFORE; " + extra_env + e2e::shell_quote(TERMCHECK) +
           "; echo status=$?; stty -a | grep -o -- '-*icanon'; sleep 600";
}

// Looks at the bottom row of an 80x25 screen. The size test comes first because a capture can
// return fewer rows, or none.
bool chart_is_up(const std::vector<std::string>& rows) {
    return rows.size() >= 25 && rows[24].rfind("Press keys to see them", 0) == 0;
}

// Characters are checked on rows 1 to 8, foregrounds on row 11, and background n on row 11 + n.
TEST(terminal, shows_the_256_characters_and_the_colour_pairs) {
    tmux_session s(framed());
    ASSERT_TRUE(s.wait_for(chart_is_up)) << s.text();
    std::vector<std::string> rows = s.screen();
    const char* expected[] = {
        "00    ☺ ☻ ♥ ♦ ♣ ♠ • ◘ ○ ◙ ♂ ♀ ♪ ♫ ☼ ► ◄ ↕ ‼ ¶ § ▬ ↨ ↑ ↓ → ← ∟ ↔ ▲ ▼",
        "20    ! \" # $ % & ' ( ) * + , - . / 0 1 2 3 4 5 6 7 8 9 : ; < = > ?",
        "40  @ A B C D E F G H I J K L M N O P Q R S T U V W X Y Z [ \\ ] ^ _",
        "60  ` a b c d e f g h i j k l m n o p q r s t u v w x y z { | } ~ ⌂",
        "80  Ç ü é â ä à å ç ê ë è ï î ì Ä Å É æ Æ ô ö ò û ù ÿ Ö Ü ¢ £ ¥ ₧ ƒ",
        "A0  á í ó ú ñ Ñ ª º ¿ ⌐ ¬ ½ ¼ ¡ « » ░ ▒ ▓ │ ┤ ╡ ╢ ╖ ╕ ╣ ║ ╗ ╝ ╜ ╛ ┐",
        "C0  └ ┴ ┬ ├ ─ ┼ ╞ ╟ ╚ ╔ ╩ ╦ ╠ ═ ╬ ╧ ╨ ╤ ╥ ╙ ╘ ╒ ╓ ╫ ╪ ┘ ┌ █ ▄ ▌ ▐ ▀",
        "E0  α ß Γ π Σ σ µ τ Φ Θ Ω δ ∞ φ ε ∩ ≡ ± ≥ ≤ ⌠ ⌡ ÷ ≈ ° ∙ · √ ⁿ ² ■ \u00A0",  // FFh: no-break space
    };
    // Only as many bytes as the expected text has are compared, so blanks after it do not matter.
    // Line r stands on row 1 + r: the characters from 40h (r = 2) are on row 3.
    for (int r = 0; r < 8; ++r)
        EXPECT_EQ(rows[static_cast<size_t>(1 + r)].substr(0, std::string(expected[r]).size()), expected[r]) << r;

    // Foreground 0-F in the PC's order: black, blue, green, cyan, red, magenta, brown, grey, then bright.
    std::vector<std::string> coloured = s.screen(true);
    // The PC counts blue as 1 and red as 4, ANSI the other way round, so those two bits swap: 1
    // becomes 34, 4 becomes 31, 6 (brown) becomes 33. From 8 up the bright codes 90-97 serve, so 9
    // becomes 94.
    const std::string fg_order =
        "\x1b[34m 1 \x1b[32m 2 \x1b[36m 3 \x1b[31m 4 \x1b[35m 5 \x1b[33m 6 \x1b[37m 7 "
        "\x1b[90m 8 \x1b[94m 9 \x1b[92m A \x1b[96m B \x1b[91m C \x1b[95m D \x1b[93m E "
        "\x1b[97m F ";
    EXPECT_NE(coloured[11].find(fg_order), std::string::npos) << coloured[11];
    EXPECT_NE(coloured[12].find("\x1b[44m"), std::string::npos) << coloured[12];  // background 1 is blue
    EXPECT_NE(coloured[15].find("\x1b[41m"), std::string::npos) << coloured[15];  // background 4 is red
}

// The high byte of a key word is the scan code and the low byte the character: 1E61 is scan 1E,
// character 61. In the shift byte the table expects 02 for Shift, 04 for Ctrl and 08 for Alt.
TEST(terminal, every_key_arrives_as_its_bios_key_word_and_shift_byte) {
    tmux_session s(framed());
    ASSERT_TRUE(s.wait_for(chart_is_up)) << s.text();
    struct row {
        const char* tmux_key;
        const char* shown;
    };
    // clang-format off
    const row rows[] = {
        {"a", "key word 1E61  scan 1E  char 61  shift 00"}, {"A", "key word 1E41  scan 1E  char 41  shift 02"},
        {"1", "key word 0231  scan 02  char 31  shift 00"}, {"!", "key word 0221  scan 02  char 21  shift 02"},
        {"Space", "key word 3920"},                          {"Enter", "key word 1C0D  scan 1C  char 0D  shift 00"},
        {"Tab", "key word 0F09  scan 0F  char 09  shift 00"}, {"BTab", "key word 0F00  scan 0F  char 00  shift 02"},
        {"BSpace", "key word 0E08"},                         {"Escape", "key word 011B  scan 01  char 1B  shift 00"},
        {"F1", "key word 3B00  scan 3B  char 00  shift 00"}, {"F10", "key word 4400"},
        {"S-F1", "key word 5400  scan 54  char 00  shift 02"}, {"S-F10", "key word 5D00"},
        {"C-F2", "key word 5F00  scan 5F  char 00  shift 04"}, {"C-F10", "key word 6700"},
        {"M-F3", "key word 6A00  scan 6A  char 00  shift 08"}, {"M-F10", "key word 7100"},
        {"Up", "key word 4800"},   {"Down", "key word 5000"}, {"Left", "key word 4B00"}, {"Right", "key word 4D00"},
        {"Home", "key word 4700"}, {"End", "key word 4F00"},  {"PPage", "key word 4900"}, {"NPage", "key word 5100"},
        {"DC", "key word 5300"},
        {"C-PPage", "key word 8400  scan 84  char 00  shift 04"}, {"C-NPage", "key word 7600  scan 76  char 00  shift 04"},
        {"C-a", "key word 1E01  scan 1E  char 01  shift 04"}, {"C-z", "key word 2C1A"},
        {"M-k", "key word 2500  scan 25  char 00  shift 08"}, {"M-1", "key word 7800  scan 78  char 00  shift 08"},
        {"IC", "key word 5200  scan 52  char 00  shift 80"},  // Insert also toggles its shift bit
    };
    // clang-format on
    for (const row& r : rows) {
        // One session serves the whole table, so state carries over from key to key. Insert stands
        // last because its toggled bit would still show in the shift byte of keys after it.
        s.send_keys({r.tmux_key});
        std::string want = r.shown;
        // A prefix match, so entries that give only the key word leave the rest unchecked.
        // Neighbouring entries must differ, or the line left by the key before would satisfy the
        // wait at once.
        EXPECT_TRUE(s.wait_for([&](const std::vector<std::string>& screen) {
            return screen.size() > 20 && screen[20].rfind(want, 0) == 0;
        })) << r.tmux_key
            << " shows: " << s.screen()[20];
    }
}

// Each size is waited for before the next resize, so no step is skipped. 70x25 is too small in
// width alone.
TEST(terminal, a_small_terminal_shows_a_message_until_it_is_enlarged) {
    tmux_session s(framed(), 60, 20);
    ASSERT_TRUE(s.wait_for_text("needs a terminal of 80x25; this one is 60x20")) << s.text();
    s.resize(80, 25);
    EXPECT_TRUE(s.wait_for(chart_is_up)) << s.text();
    s.resize(70, 25);
    EXPECT_TRUE(s.wait_for_text("this one is 70x25")) << s.text();
    s.resize(80, 25);
    EXPECT_TRUE(s.wait_for(chart_is_up)) << s.text();
    s.resize(30, 10);  // the message wraps to the width there is
    // The search looks within single rows, so at 30 columns it needs a piece short enough not to
    // be split by the wrapping.
    EXPECT_TRUE(s.wait_for_text("Please enlarge it.")) << s.text();
}

// Shared by the tests that expect the normal screen back; it relies on the lines that framed()
// prints around the program.
void expect_restored(const tmux_session& s, const std::string& status) {
    EXPECT_TRUE(s.wait_for_text(status)) << s.text();
    EXPECT_TRUE(s.wait_for_text("icanon")) << s.text();  // stty's answer comes after the status line
    std::string all = s.text();
    // Matching across the line break shows that the two lines are still neighbours, with nothing
    // of the picture left between them.
    EXPECT_NE(all.find("BEFORE\n│ Kalend! terminal check │\n"), std::string::npos) << all;
    // The newline on both sides matters: "-icanon", with line editing still off, would pass the
    // wait above but not this.
    EXPECT_NE(all.find("\nicanon\n"), std::string::npos) << all;     // the terminal's own modes are back
    EXPECT_EQ(all.find("Code page 437"), std::string::npos) << all;  // the full-screen picture is gone
}

TEST(terminal, after_the_program_ends_the_terminal_is_as_it_was) {
    tmux_session s(framed());
    ASSERT_TRUE(s.wait_for(chart_is_up)) << s.text();
    s.send_keys({"Escape"});
    // A single Escape is only shown as a key, as in the key table; the second in a row ends the
    // program.
    s.send_keys({"Escape"});
    expect_restored(s, "status=0");
    EXPECT_NE(s.text().find("termcheck ended.\nstatus=0"), std::string::npos) << s.text();
}

// With no second screen to switch to, the picture is drawn over the shell's own lines. So only its
// absence is checked, not the return of what stood there before.
TEST(terminal, a_terminal_without_an_alternate_screen_is_cleared_at_the_end) {
    tmux_session s(framed("TERM=vt100 "));
    ASSERT_TRUE(s.wait_for(chart_is_up)) << s.text();
    s.send_keys({"Escape"});
    s.send_keys({"Escape"});
    ASSERT_TRUE(s.wait_for_text("status=0")) << s.text();
    EXPECT_EQ(s.text().find("Colours: background"), std::string::npos) << s.text();  // no picture under the prompt
}

// Each signal gets a session of its own, since each ends the program. It goes to the program
// alone, so the shell lives on to print the status.
TEST(terminal, sigterm_and_sighup_end_the_program_and_restore_the_terminal) {
    for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
        SCOPED_TRACE(sig);
        tmux_session s(framed());
        ASSERT_TRUE(s.wait_for(chart_is_up)) << s.text();
        int pid = s.child_pid();
        // child_pid() gives 0 when there is no child, and kill(0, ...) would signal the test's own
        // process group.
        ASSERT_GT(pid, 0);
        kill(pid, sig);
        // The shell reports a death by signal as 128 plus its number: SIGTERM (15) gives 143,
        // SIGHUP (1) gives 129.
        expect_restored(s, "status=" + std::to_string(128 + sig));
    }
}

TEST(terminal, a_stop_from_outside_gives_the_terminal_back_and_fg_draws_it_again) {
    // A shell with job control, so that the stop is kept (a group without one drops it).
    tmux_session s("exec bash --norc --noprofile -i");
    // The text is sent literally, so "\r" stands for the Enter key.
    s.send_text("PS1='sh> '; " + e2e::shell_quote(TERMCHECK) + "\r");
    ASSERT_TRUE(s.wait_for(chart_is_up)) << s.text();
    // `exec` put bash in the place of the pane's first shell, so termcheck is a direct child of
    // the pane's process and can be found here.
    ASSERT_TRUE(s.wait_for([&](const std::vector<std::string>&) { return s.child_pid() > 0; }));
    // SIGTSTP, unlike SIGSTOP, can be caught, which lets a program restore the terminal before it
    // stops.
    kill(s.child_pid(), SIGTSTP);
    // This is bash's own job report, so the shell has the terminal again by the time it shows.
    ASSERT_TRUE(s.wait_for_text("Stopped")) << s.text();
    EXPECT_EQ(s.text().find("Code page 437"), std::string::npos) << s.text();  // the shell's own screen
    s.send_text("fg\r");
    ASSERT_TRUE(s.wait_for(chart_is_up)) << s.text();  // drawn whole again
    EXPECT_NE(s.text().find("Code page 437"), std::string::npos) << s.text();
    s.send_keys({"Escape"});
    s.send_keys({"Escape"});
    EXPECT_TRUE(s.wait_for_text("termcheck ended.")) << s.text();
}

TEST(terminal, the_program_ends_when_its_terminal_goes_away) {
    tmux_session s(framed());
    ASSERT_TRUE(s.wait_for(chart_is_up)) << s.text();
    // The process id is taken while tmux still runs; once the terminal is closed there is no
    // server left to ask.
    int pid = s.child_pid();
    ASSERT_GT(pid, 0);
    s.close_terminal();
    EXPECT_TRUE(e2e::process_gone(pid)) << "the program is still running without a terminal";
}

TEST(terminal, no_colour_gives_the_monochrome_pc) {
    tmux_session s(framed("NO_COLOR=1 "));
    ASSERT_TRUE(s.wait_for(chart_is_up)) << s.text();
    std::vector<std::string> coloured = s.screen(true);
    // Row 12 holds background 1, the same place where the colour test expects blue.
    EXPECT_EQ(coloured[12].find("\x1b[44m"), std::string::npos) << coloured[12];
    EXPECT_NE(coloured[18].find("\x1b[7m"), std::string::npos) << coloured[18];  // 70h: reverse
}

}  // namespace
