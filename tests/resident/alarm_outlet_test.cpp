// What an alarm tells outside the PC: the user's command with the alarm as plain arguments, never
// through a shell, its output discarded; and the notice for the terminal.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "resident/alarm_outlet.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Checks how an alarm record becomes a notice, then an argument list, then a running child
// process. Records built here pass through notice_of and alarm_command_argv directly, or through
// tell, which starts the command and calls the terminal sink. A child counts as running until reap
// collects it, so the process test waits for its end before reaping.
store::appt_record appointment(int hour, int quarter, const char* message, const char* place) {
    store::appt_record r;
    r.hour = static_cast<uint8_t>(hour), r.quarter = static_cast<uint8_t>(quarter), r.length = 1;
    r.marks = store::mark_alarm;
    std::strncpy(r.message.data(), message, r.message.size() - 1);
    std::strncpy(r.place.data(), place, r.place.size() - 1);
    return r;
}

using test::read_all;

TEST(alarm_outlet, the_command_is_split_at_blanks_and_nothing_else_is_read_into_it) {
    struct row {
        const char* setting;
        std::vector<std::string> words;
    };
    // Runs of spaces and tabs separate words and yield no empty ones; quotes group nothing, so
    // 'two words' stays two words with its quote marks.
    const row rows[] = {
        {nullptr, {}},
        {"", {}},
        {"notify-send", {"notify-send"}},
        {"  kalend-notify\t--urgent  ", {"kalend-notify", "--urgent"}},
        {"say 'two words' $HOME", {"say", "'two", "words'", "$HOME"}},
    };
    for (const row& r : rows)
        EXPECT_EQ(resident::command_words(r.setting), r.words) << (r.setting ? r.setting : "none");
    // With the reminder mark, quarter holds the minute itself: 7 gives 14:07, while for an
    // appointment quarter 2 gives 9:30.
    store::appt_record reminder = appointment(14, 7, "Call home", "");
    reminder.marks |= store::mark_reminder;
    // The empty place is still passed as an argument, so the command finds time, message and place
    // at fixed positions.
    EXPECT_EQ(resident::alarm_command_argv({"cmd", "-x"}, resident::notice_of(reminder)),
              (std::vector<std::string>{"cmd", "-x", "14:07", "Call home", ""}));
    EXPECT_EQ(resident::notice_of(appointment(9, 2, "Caf\x82", "")).message, "Café");  // code page 437 to UTF-8
}

TEST(alarm_outlet, the_texts_reach_the_command_as_the_glyphs_klics_lists_and_no_control_character) {
    // An imported arrow (0x1B, ESC as a byte), a typed Ctrl+G (BEL), a tab, a DEL and a line feed.
    const char message[] = {0x1B, 'e', 'x', 'i', 't', 0x07, '!', 0};
    resident::alarm_notice n = resident::notice_of(appointment(9, 0, message, "A\tB\x7F\nC"));
    EXPECT_EQ(n.message, "←exit•!");
    EXPECT_EQ(n.place, "A○B⌂◙C");
    // The cast matters: bytes of multi-byte UTF-8 glyphs are 0x80 or more and would compare as
    // negative where char is signed.
    for (const std::string& text : {n.message, n.place})
        for (char c : text) EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) << text;
}

TEST(alarm_outlet, the_command_gets_the_alarm_as_plain_arguments_and_its_output_goes_nowhere) {
    test::temp_dir dir("outlet");
    std::string script = dir / "record";
    // The temporary stream closes at the end of this statement, so the script is complete before
    // it is started.
    std::ofstream(script) << "#!/bin/sh\n"
                             "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args\"\n"
                             "readlink /proc/self/fd/0 /proc/self/fd/2 > \"$0.std\"\n"
                             "echo noise\n";
    fs::permissions(script, fs::perms::owner_all);
    std::string pwned = dir / "pwned";
    std::vector<std::string> told;
    resident::alarm_outlet outlet({script}, [&](std::string_view title, std::string_view body) {
        told.push_back(std::string(title) + "|" + std::string(body));
    });
    pid_t pid = outlet.tell(appointment(9, 2, "Dentist; rm -rf ~", ("$(touch " + pwned + ")").c_str()));
    ASSERT_GT(pid, 0);
    EXPECT_EQ(outlet.running(), 1u);
    siginfo_t info{};
    // WNOWAIT leaves the ended child collectable; without it this wait would take the child and
    // reap would have none to collect.
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT), 0);  // ended, not yet taken
    EXPECT_EQ(info.si_status, 0);
    outlet.reap();
    EXPECT_EQ(outlet.running(), 0u);
    // One line per argument shows that the semicolon and $(...) arrived literally, each inside its
    // own argument.
    EXPECT_EQ(read_all(script + ".args"), "9:30\nDentist; rm -rf ~\n$(touch " + pwned + ")\n");
    // Descriptor 1 can't be checked this way, since readlink's own output is redirected to the
    // file.
    EXPECT_EQ(read_all(script + ".std"), "/dev/null\n/dev/null\n");  // and so is its standard output
    EXPECT_FALSE(fs::exists(pwned));
    EXPECT_EQ(told, std::vector<std::string>{"Kalend!|9:30 Dentist; rm -rf ~, $(touch " + pwned + ")"});
}

TEST(alarm_outlet, a_command_that_cannot_be_started_changes_nothing) {
    int told = 0;
    // One absolute path and one bare name; both failures must come back from tell itself as -1,
    // with no child left counted.
    for (const char* missing : {"/nonexistent/kalend-notify", "kalend-no-such-command"}) {
        resident::alarm_outlet outlet({missing}, [&](std::string_view, std::string_view) { ++told; });
        EXPECT_EQ(outlet.tell(appointment(9, 2, "Dentist", "")), -1) << missing;
        EXPECT_EQ(outlet.running(), 0u) << missing;
    }
    EXPECT_EQ(told, 2);  // the terminal is still told
    resident::alarm_outlet nothing;
    EXPECT_EQ(nothing.tell(appointment(9, 2, "Dentist", "")), -1);
}

}  // namespace
