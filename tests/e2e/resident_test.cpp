// Kalend! -R in a real terminal: the user's shell under the resident planner.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "support/files.h"
#include "support/temp_dir.h"
#include "tmux_session.h"

namespace {

const std::string setup = "cp " + e2e::shell_quote(KALEND_DIST "/klconfig.fle") + " " +
                          e2e::shell_quote(KALEND_DIST "/klhelp.idx") + " . && export SHELL=/bin/sh PS1='prompt> ' && ";

TEST(resident, the_shell_runs_under_the_planner_and_the_hot_key_pops_it_up) {
    e2e::tmux_session s(setup + e2e::shell_quote(KALEND) + " -R; echo status=$?; sleep 600");
    ASSERT_TRUE(s.wait_for_text("prompt> ")) << s.text();
    std::string all = s.text();
    // The start-up lines stay above the shell's first prompt.
    EXPECT_NE(all.find("│  Kalend! The Personal Appointment Keeper V1.0  │"), std::string::npos) << all;
    EXPECT_NE(all.find("Loading program into memory\nPress Alt+K to activate\nprompt>"), std::string::npos) << all;

    s.send_text("echo hello there");
    s.send_keys({"Enter"});
    ASSERT_TRUE(s.wait_for([&](const std::vector<std::string>&) {
        return s.text().find("\nhello there\n") != std::string::npos;
    })) << s.text();
    std::string shell_screen = s.text();

    s.send_keys({"M-k"});  // the delivered hot key, Alt+K
    ASSERT_TRUE(s.wait_for_text("F1=Help ║ F2=Weekly Summary")) << s.text();
    s.send_keys({"Escape"});
    ASSERT_TRUE(s.wait_for([&](const std::vector<std::string>&) { return s.text() == shell_screen; })) << s.text();

    s.send_text("echo again");  // typing goes on
    s.send_keys({"Enter"});
    ASSERT_TRUE(s.wait_for([&](const std::vector<std::string>&) {
        return s.text().find("\nagain\n") != std::string::npos;
    })) << s.text();

    // Keys reach the shell as the terminal sent them, keys the PC keyboard lacks included; the cursor
    // keys in the form the shell's program asked for (here the normal one).
    s.send_text("cat -v");
    s.send_keys({"Enter"});
    s.send_keys({"F12", "C-Up", "Up"});
    s.send_text("\xe2\x82\xac");  // the euro sign, outside code page 437
    s.send_keys({"Enter", "C-d"});
    ASSERT_TRUE(s.wait_for_text("^[[24~^[[1;5A^[[AM-bM-^BM-,")) << s.text();
    s.send_text("printf '\\033[?1hasked\\n'; cat -v; printf '\\033[?1l'");  // the application form
    s.send_keys({"Enter"});
    ASSERT_TRUE(s.wait_for([&](const std::vector<std::string>&) {
        return s.text().find("\nasked\n") != std::string::npos;
    })) << s.text();
    s.send_keys({"Up", "Down", "Enter", "C-d"});
    ASSERT_TRUE(s.wait_for_text("^[OA^[OB")) << s.text();

    // A resize of the terminal reaches the shell.
    s.resize(100, 30);
    s.send_text("stty size");
    s.send_keys({"Enter"});
    ASSERT_TRUE(s.wait_for_text("30 100")) << s.text();
    s.resize(80, 25);
    s.send_text("clear");
    s.send_keys({"Enter"});

    // A second resident start inside the shell refuses.
    s.send_text(e2e::shell_quote(KALEND) + " -R; echo inner=$?");
    s.send_keys({"Enter"});
    ASSERT_TRUE(s.wait_for_text("inner=3")) << s.text();
    EXPECT_NE(s.text().find("Kalend is already in memory"), std::string::npos);

    // The shell's end is Kalend!'s, with its status.
    s.send_text("exit 5");
    s.send_keys({"Enter"});
    EXPECT_TRUE(s.wait_for_text("status=5")) << s.text();
}

TEST(resident, a_pop_up_without_its_help_file_says_so_over_the_shell_and_the_hot_key_stays_out_of_it) {
    // The help file beside the data goes while the planner is resident.
    e2e::tmux_session s(setup + e2e::shell_quote(KALEND) + " -R; echo status=$?; sleep 600");
    ASSERT_TRUE(s.wait_for_text("prompt> ")) << s.text();
    s.send_text("rm klhelp.idx; clear");
    s.send_keys({"Enter"});
    ASSERT_TRUE(s.wait_for([&](const std::vector<std::string>& rows) {
        return rows[0].rfind("prompt>", 0) == 0 && rows[1].empty();
    })) << s.text();
    s.send_keys({"M-k"});
    ASSERT_TRUE(s.wait_for_text("Error: Can't open help file.")) << s.text();
    s.send_keys({"Enter"});
    ASSERT_TRUE(s.wait_for([&](const std::vector<std::string>&) {
        return s.text().find("[Kalend!]") == std::string::npos;
    })) << s.text();
    s.send_text("echo done");
    s.send_keys({"Enter"});
    EXPECT_TRUE(s.wait_for([&](const std::vector<std::string>&) {
        return s.text().find("prompt> echo done\ndone\n") != std::string::npos;
    })) << s.text();
    s.send_text("exit");
    s.send_keys({"Enter"});
    EXPECT_TRUE(s.wait_for_text("status=0")) << s.text();
}

TEST(resident, started_anywhere_it_keeps_its_files_in_the_data_directory_and_the_shell_where_it_started) {
    // A new user: an empty home, started in a directory without klconfig.fle.
    e2e::tmux_session s(
        "mkdir home work && cd work && unset XDG_DATA_HOME KALEND_DIR && export HOME=\"$PWD/../home\" "
        "SHELL=/bin/sh PS1='prompt> ' && " +
        e2e::shell_quote(KALEND) + " -R; echo status=$?; sleep 600");
    ASSERT_TRUE(s.wait_for_text("prompt> ")) << s.text();
    s.send_text("pwd; ls");
    s.send_keys({"Enter"});
    ASSERT_TRUE(s.wait_for([&](const std::vector<std::string>&) {
        return s.text().find("prompt> pwd; ls\n" + s.dir() + "/work\nprompt>") !=
               std::string::npos;  // nothing made here
    })) << s.text();
    std::string data = s.dir() + "/home/.local/share/kalend";
    EXPECT_TRUE(std::filesystem::is_regular_file(data + "/klconfig.fle"));
    EXPECT_TRUE(std::filesystem::is_regular_file(data + "/kalend.idx"));
    s.send_keys({"M-k"});
    ASSERT_TRUE(s.wait_for_text("F1=Help")) << s.text();
    s.send_keys({"F1"});  // the delivered help file
    ASSERT_TRUE(s.wait_for_text("Day View Keys")) << s.text();
    s.send_keys({"Escape"});
    ASSERT_TRUE(s.wait_for([&](const std::vector<std::string>&) {
        return s.text().find("Day View Keys") == std::string::npos;
    })) << s.text();
    s.send_keys({"Escape"});
    ASSERT_TRUE(s.wait_for([&](const std::vector<std::string>&) {
        return s.text().find("F1=Help") == std::string::npos;
    })) << s.text();
    s.send_text("exit");
    s.send_keys({"Enter"});
    EXPECT_TRUE(s.wait_for_text("status=0")) << s.text();
}

TEST(resident, a_stale_resident_variable_blocks_nothing) {
    // The variable names a process that does not run: this is no shell of a resident copy.
    e2e::tmux_session s(setup + "KALEND_RESIDENT=999999 " + e2e::shell_quote(KALEND) +
                        " -R; echo status=$?; sleep 600");
    ASSERT_TRUE(s.wait_for_text("prompt> ")) << s.text();
    EXPECT_EQ(s.text().find("already in memory"), std::string::npos) << s.text();
    s.send_text("exit");
    s.send_keys({"Enter"});
    EXPECT_TRUE(s.wait_for_text("status=0")) << s.text();
}

}  // namespace

namespace {

// A kalend.idx written byte by byte: today, one appointment at 0:00 with its alarm armed, long due.
std::string database_with_an_alarm_due() {
    std::time_t now = std::time(nullptr);
    std::tm lt{};
    localtime_r(&now, &lt);
    std::string b(7393 + 91, '\0');
    auto put16 = [&](size_t at, int v) { b[at] = static_cast<char>(v), b[at + 1] = static_cast<char>(v >> 8); };
    b[1] = static_cast<char>(0x80);
    put16(93, lt.tm_mon + 1), put16(95, lt.tm_mday), put16(97, lt.tm_year), put16(99, 1);
    put16(101, 7393), put16(109, 93);
    b[7393 + 0] = 0, b[7393 + 1] = 0, b[7393 + 2] = 1, b[7393 + 3] = 0x01;  // 0:00, 15 minutes, armed
    std::memcpy(&b[7393 + 48], "Wake up", 7);
    return b;
}

TEST(resident, an_alarm_due_rings_over_the_shell_and_delete_silences_it) {
    test::temp_dir temp("e2e-db");
    const std::string dir = temp.path().string();
    std::ofstream(dir + "/kalend.idx", std::ios::binary) << database_with_an_alarm_due();
    e2e::tmux_session s(setup + "cp " + e2e::shell_quote(dir + "/kalend.idx") + " . && " + e2e::shell_quote(KALEND) +
                        " -R; echo status=$?; cp kalend.idx " + e2e::shell_quote(dir + "/after.idx") + "; sleep 600");
    ASSERT_TRUE(s.wait_for_text("prompt>")) << s.text();
    ASSERT_TRUE(s.wait_for_text("[Kalend!]", std::chrono::seconds(15))) << s.text();  // the first check: five seconds
    EXPECT_TRUE(s.wait_for_text("Wake up"));
    EXPECT_TRUE(s.wait_for_text("Press DELETE to remove alarm"));
    s.send_keys({"DC"});
    ASSERT_TRUE(s.wait_for([&](const std::vector<std::string>&) {
        return s.text().find("[Kalend!]") == std::string::npos;
    })) << s.text();
    // The answer is written back by the background activation that follows; then the shell ends.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    s.send_text("exit");
    s.send_keys({"Enter"});
    ASSERT_TRUE(s.wait_for_text("status=0")) << s.text();
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::string after;
    while (after.size() < 7393 + 91 && std::chrono::steady_clock::now() < end) {
        after = test::read_all(dir + "/after.idx");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_GE(after.size(), 7393u + 91u);
    EXPECT_EQ(static_cast<uint8_t>(after[7393 + 3]), 0x08);  // the alarm was given and removed
}

TEST(resident, a_line_typed_into_the_shell_as_the_alarm_box_comes_up_reaches_it_after_the_answer) {
    test::temp_dir temp("e2e-db");
    const std::string dir = temp.path().string();
    std::ofstream(dir + "/kalend.idx", std::ios::binary) << database_with_an_alarm_due();
    e2e::tmux_session s(setup + "cp " + e2e::shell_quote(dir + "/kalend.idx") + " . && " + e2e::shell_quote(KALEND) +
                        " -R; echo status=$?; sleep 600");
    ASSERT_TRUE(s.wait_for_text("prompt>")) << s.text();
    ASSERT_TRUE(s.wait_for_text("Press DELETE to remove alarm", std::chrono::seconds(15))) << s.text();
    s.send_text("echo typed-under-the-box");
    s.send_keys({"Enter", "DC"});
    ASSERT_TRUE(s.wait_for([](const std::vector<std::string>& rows) {  // the shell ran the line
        for (const std::string& r : rows)
            if (r.rfind("typed-under-the-box", 0) == 0) return true;
        return false;
    })) << s.text();
    s.send_text("exit");
    s.send_keys({"Enter"});
    EXPECT_TRUE(s.wait_for_text("status=0")) << s.text();
}

TEST(resident, the_hot_key_pressed_during_an_alarm_box_brings_the_planner_after_the_answer) {
    test::temp_dir temp("e2e-db");
    const std::string dir = temp.path().string();
    std::ofstream(dir + "/kalend.idx", std::ios::binary) << database_with_an_alarm_due();
    e2e::tmux_session s(setup + "cp " + e2e::shell_quote(dir + "/kalend.idx") + " . && " + e2e::shell_quote(KALEND) +
                        " -R; echo status=$?; sleep 600");
    ASSERT_TRUE(s.wait_for_text("prompt>")) << s.text();
    ASSERT_TRUE(s.wait_for_text("Press DELETE to remove alarm", std::chrono::seconds(15))) << s.text();
    s.send_keys({"M-k", "DC"});  // the box takes only Del; the hot key waits for it
    ASSERT_TRUE(s.wait_for_text("F1=Help ║ F2=Weekly Summary")) << s.text();
    s.send_keys({"Escape"});
    ASSERT_TRUE(s.wait_for([&](const std::vector<std::string>&) {
        return s.text().find("F1=Help") == std::string::npos;
    })) << s.text();
    s.send_text("exit");
    s.send_keys({"Enter"});
    EXPECT_TRUE(s.wait_for_text("status=0")) << s.text();
}

}  // namespace

namespace {

// Text lines of words, as a listing or a log has them.
std::string text_lines(size_t bytes) {
    std::string text;
    uint32_t random = 1;
    auto next = [&random] { return random = random * 1103515245 + 12345, (random >> 16) & 0x7FFF; };
    while (text.size() < bytes) {
        size_t length = 20 + next() % 100, start = text.size();
        while (text.size() - start < length) {
            for (size_t i = 1 + next() % 9; i > 0; --i) text += static_cast<char>('a' + next() % 26);
            text += next() % 7 == 0 ? ", " : " ";
        }
        text += '\n';
    }
    return text;
}

// Not read under AddressSanitizer, whose quarantine holds freed memory.
[[maybe_unused]] long peak_resident_kib(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

TEST(resident, a_paste_of_megabytes_into_a_slow_reader_arrives_whole_in_bounded_memory) {
    test::temp_dir temp("e2e-paste");
    const std::string dir = temp.path().string();
    e2e::tmux_session s(setup + e2e::shell_quote(KALEND) + " -R; echo status=$?; sleep 600");
    ASSERT_TRUE(s.wait_for_text("prompt> ")) << s.text();
    // The shell reads the paste a byte at a time and rests every 500 lines: far slower than it comes.
    s.send_text(
        "stty -echo; i=0; while IFS= read -r l && [ \"$l\" != END ]; do printf '%s\\n' \"$l\"; "
        "i=$((i + 1)); [ $((i % 500)) = 0 ] && sleep 0.1; done > " +
        e2e::shell_quote(dir + "/pasted.txt") + "; stty echo; echo pasted-$((40 + 2))");
    s.send_keys({"Enter"});
    std::string text = text_lines(2 << 20);
    s.paste(text + "END\n");
    ASSERT_TRUE(s.wait_for_text("pasted-42", std::chrono::seconds(100))) << s.text();
    std::string got = test::read_all(dir + "/pasted.txt");
    EXPECT_EQ(got.size(), text.size());
    EXPECT_TRUE(got == text) << "the paste arrived changed";
#if !defined(__SANITIZE_ADDRESS__)
    long kib = peak_resident_kib(s.child_pid());
    EXPECT_GT(kib, 0);
    EXPECT_LT(kib, 16 * 1024) << "peak resident set in KiB";
#endif
}

}  // namespace

namespace {

bool has_row(const std::vector<std::string>& rows, const std::string& wanted) {
    for (std::string r : rows) {
        while (!r.empty() && r.back() == ' ') r.pop_back();
        if (r == wanted) return true;
    }
    return false;
}

TEST(resident, a_paste_into_bash_waits_for_enter_as_bash_asked) {
    e2e::tmux_session s(setup + "export SHELL=/bin/bash HOME=$PWD INPUTRC=/dev/null && " + e2e::shell_quote(KALEND) +
                        " -R; echo status=$?; sleep 600");
    s.send_text("echo term=$TERM-$((2 + 3))");
    s.send_keys({"Enter"});
    ASSERT_TRUE(s.wait_for_text("term=xterm-256color-5")) << s.text();  // the emulator's terminal, not tmux's
    // tmux brackets the paste only when the terminal it pastes into (Kalend!) asked, as bash asked it.
    s.paste("echo pasted-$((6 * 7))\n");
    ASSERT_TRUE(s.wait_for_text("echo pasted-$((6 * 7))")) << s.text();
    s.send_keys({"C-c"});  // the pasted line is given up, never run
    s.send_text("echo done-$((1 + 1))");
    s.send_keys({"Enter"});
    ASSERT_TRUE(s.wait_for_text("done-2")) << s.text();
    EXPECT_FALSE(has_row(s.screen(), "pasted-42")) << s.text();
}

}  // namespace

namespace {

// The screen file cannot be read back when the planner closes: the message is told once, and what is
// typed after it reaches the shell whole.
TEST(resident, after_a_pop_up_that_could_not_put_the_screen_back_the_shell_gets_every_key) {
    test::temp_dir temp("e2e-screen");
    const std::string dir = temp.path().string();
    e2e::tmux_session s("cd " + e2e::shell_quote(dir) + " && " + setup + e2e::shell_quote(KALEND) +
                        " -R; echo status=$?; sleep 600");
    ASSERT_TRUE(s.wait_for_text("prompt> ")) << s.text();
    s.send_keys({"M-k"});
    ASSERT_TRUE(s.wait_for_text("F1=Help")) << s.text();
    std::filesystem::remove(dir + "/screen.fle");
    std::filesystem::create_directory(dir + "/screen.fle");
    s.send_keys({"Escape"});
    ASSERT_TRUE(s.wait_for_text("[Screen File]")) << s.text();
    s.send_keys({"Space"});
    s.send_text("echo first-$((1 + 1))");
    s.send_keys({"Enter"});
    s.send_text("echo second-$((2 + 2))");
    s.send_keys({"Enter"});
    ASSERT_TRUE(s.wait_for([](const std::vector<std::string>& rows) {
        return has_row(rows, "second-4") || std::any_of(rows.begin(), rows.end(), [](const std::string& r) {
                   return r.find("not found") != std::string::npos;
               });
    })) << s.text();
    EXPECT_TRUE(has_row(s.screen(), "first-2")) << s.text();
    EXPECT_TRUE(has_row(s.screen(), "second-4")) << s.text();
}

TEST(resident, changes_a_pop_up_could_not_save_are_tried_again_when_the_shell_ends_and_their_loss_is_told) {
    for (bool disk_mended : {false, true}) {
        SCOPED_TRACE(disk_mended ? "the disk mended before the shell ends" : "the disk still failing");
        e2e::tmux_session s(setup + e2e::shell_quote(KALEND) + " -R; echo status=$?; sleep 600");
        ASSERT_TRUE(s.wait_for_text("prompt> ")) << s.text();
        s.send_keys({"M-k"});
        ASSERT_TRUE(s.wait_for_text("F1=Help ║ F2=Weekly Summary")) << s.text();
        s.send_keys({"Enter"});
        s.send_text("Budget review");
        s.send_keys({"Enter", "Enter", "Enter", "Enter"});
        s.send_text("N");  // no alarm, so none rings over what follows
        s.send_keys({"Enter"});
        ASSERT_TRUE(s.wait_for_text("[Entry Complete?]")) << s.text();
        // Where the roll-back journal must go stands a directory: no save can begin, and the journal's
        // message says what is in the way.
        std::string blocker = s.dir() + "/kalend.idx.jnl";
        std::filesystem::create_directory(blocker);
        s.send_text("y");  // the form's end saves it, and says it could not
        auto answer_not_saved = [&] {
            ASSERT_TRUE(s.wait_for_text("[Journal]")) << s.text();
            EXPECT_NE(s.text().find("kalend.idx.jnl is in the way"), std::string::npos) << s.text();
            s.send_keys({"Space"});
            ASSERT_TRUE(s.wait_for([&](const std::vector<std::string>&) {
                return s.text().find("[Journal]") == std::string::npos;
            })) << s.text();
        };
        answer_not_saved();
        s.send_keys({"Escape"});  // and the pop-up's end asks again
        answer_not_saved();
        if (disk_mended) std::filesystem::remove(blocker);
        s.send_text("exit");
        s.send_keys({"Enter"});
        ASSERT_TRUE(s.wait_for_text(disk_mended ? "status=0" : "status=1")) << s.text();
        EXPECT_EQ(s.text().find("could not be written to kalend.idx.") == std::string::npos, disk_mended) << s.text();
        std::string bytes = test::read_all(s.dir() + "/kalend.idx");
        EXPECT_EQ(bytes.find("Budget review") != std::string::npos, disk_mended);
    }
}

// Stopped at the shell's prompt (SIGTSTP from outside) and continued with fg: the shell's picture is
// back at once, not a blank screen until the shell next writes.
TEST(resident, a_stop_and_fg_at_the_shell_prompt_show_the_shell_again_at_once) {
    e2e::tmux_session s("exec bash --norc --noprofile -i");  // job control, so that the stop is kept
    s.send_text("PS1='sh> '; " + setup + e2e::shell_quote(KALEND) + " -R\r");
    ASSERT_TRUE(s.wait_for_text("prompt> ")) << s.text();
    s.send_text("echo before-$((20 + 1))\r");
    ASSERT_TRUE(s.wait_for_text("before-21")) << s.text();
    ASSERT_TRUE(s.wait_for([&](const std::vector<std::string>&) { return s.child_pid() > 0; }));
    kill(s.child_pid(), SIGTSTP);
    ASSERT_TRUE(s.wait_for_text("Stopped")) << s.text();
    s.send_text("fg\r");
    EXPECT_TRUE(s.wait_for([](const std::vector<std::string>& rows) {
        auto shown = [&rows](const char* text) {
            return std::any_of(rows.begin(), rows.end(),
                               [text](const std::string& r) { return r.find(text) != std::string::npos; });
        };
        return shown("before-21") && shown("prompt>");
    })) << s.text();
    s.send_text("exit\r");
}

// A planner open in another terminal holds kalend.idx while a new terminal starts its resident copy: the
// copy stays resident all the same, and chooses the alarm once the file is given back.
TEST(resident, started_while_another_program_holds_the_data_base_it_stays_and_rings_once_the_file_is_given_back) {
    test::temp_dir temp("e2e-db");
    const std::string dir = temp.path().string();
    std::ofstream(dir + "/kalend.idx", std::ios::binary) << database_with_an_alarm_due();
    e2e::tmux_session s(setup + "cp " + e2e::shell_quote(dir + "/kalend.idx") +
                        " . && { sh -c 'exec 9<>kalend.idx; flock 9; sleep 3' & } && sleep 0.3 && " +
                        e2e::shell_quote(KALEND) + " -R; echo status=$?; sleep 600");
    ASSERT_TRUE(s.wait_for_text("prompt>")) << s.text();
    EXPECT_EQ(s.text().find("[Data Base In Use]"), std::string::npos) << s.text();
    ASSERT_TRUE(s.wait_for_text("[Kalend!]", std::chrono::seconds(15))) << s.text();
    EXPECT_TRUE(s.wait_for_text("Wake up"));
}

TEST(resident, the_hot_key_says_when_another_program_holds_the_data_base_and_screen_fle_goes_after_a_pop_up) {
    e2e::tmux_session s(setup + e2e::shell_quote(KALEND) + " -R; echo status=$?; sleep 600");
    ASSERT_TRUE(s.wait_for_text("prompt> ")) << s.text();
    s.send_text("flock kalend.idx sleep 600 & sleep 0.3; echo held");
    s.send_keys({"Enter"});
    auto shown = [&](const char* line) {
        return s.wait_for([&](const std::vector<std::string>&) { return s.text().find(line) != std::string::npos; });
    };
    ASSERT_TRUE(shown("\nheld\n")) << s.text();
    s.send_keys({"M-k"});
    ASSERT_TRUE(s.wait_for_text("[Data Base In Use]")) << s.text();
    EXPECT_TRUE(s.wait_for_text("held by another program"));
    s.send_keys({"Enter"});
    ASSERT_TRUE(s.wait_for([&](const std::vector<std::string>&) {
        return s.text().find("[Data Base In Use]") == std::string::npos;
    })) << s.text();

    s.send_text("kill %1; wait; echo freed");
    s.send_keys({"Enter"});
    ASSERT_TRUE(shown("\nfreed\n")) << s.text();
    s.send_keys({"M-k"});
    ASSERT_TRUE(s.wait_for_text("F1=Help ║ F2=Weekly Summary")) << s.text();
    s.send_keys({"Escape"});
    ASSERT_TRUE(s.wait_for([&](const std::vector<std::string>&) {
        return s.text().find("F1=Help") == std::string::npos;
    })) << s.text();
    s.send_text("ls screen.fle 2>/dev/null || echo no-screen-file");
    s.send_keys({"Enter"});
    EXPECT_TRUE(shown("\nno-screen-file\n")) << s.text();
}

TEST(resident, an_alarm_starts_the_users_command_with_the_alarm_as_its_arguments) {
    test::temp_dir temp("e2e-cmd");
    const std::string dir = temp.path().string();
    std::ofstream(dir + "/kalend.idx", std::ios::binary) << database_with_an_alarm_due();
    std::string script = dir + "/record";
    std::ofstream(script)
        << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.tmp\"\nmv \"$0.tmp\" \"$0.args\"\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    e2e::tmux_session s(setup + "cp " + e2e::shell_quote(dir + "/kalend.idx") + " . && KALEND_ALARM_COMMAND=" +
                        e2e::shell_quote(script) + " " + e2e::shell_quote(KALEND) + " -R; echo status=$?; sleep 600");
    ASSERT_TRUE(s.wait_for_text("Press DELETE to remove alarm", std::chrono::seconds(15))) << s.text();
    auto args = [&] { return test::read_all(script + ".args"); };
    EXPECT_TRUE(s.wait_for([&](const std::vector<std::string>&) { return !args().empty(); })) << s.text();
    EXPECT_EQ(args(), "0:00\nWake up\n\n");
    s.send_keys({"DC"});
    s.send_text("exit");
    s.send_keys({"Enter"});
    EXPECT_TRUE(s.wait_for_text("status=0")) << s.text();
}

}  // namespace
