// However Kalend! ends — a signal, or the terminal going away — with the planner up or popped up,
// what the user typed is on disk and the database is sound.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <thread>

#include "support/temp_dir.h"
#include "tmux_session.h"

namespace {

struct ending {
    const char* name;
    int sig;  // 0: the terminal goes away (its tmux server killed)
};
// The signals are checked through the exit status the shell reports. The entry with 0 has no
// screen left to read afterwards, so for it only the vanished process and the database count.
constexpr ending endings[] = {
    {"SIGHUP", SIGHUP}, {"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGQUIT", SIGQUIT}, {"a closed terminal", 0}};

// Returns what the checker prints, errors included, and ignores its exit status. If the pipe
// cannot be opened the result is empty, so a search for ": sound" fails instead of passing by
// accident.
std::string idxcheck(const std::string& file) {
    std::string out;
    FILE* p = popen((e2e::shell_quote(IDXCHECK) + " " + e2e::shell_quote(file) + " 2>&1").c_str(), "r");
    char buf[512];
    size_t n;
    while (p && (n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    if (p) pclose(p);
    return out;
}

// In a fresh directory: `up` brings the planner up, an appointment is typed in, the run is ended; then
// the next run shows the appointment and the database checks out.
void typed_then_ended(const std::string& command, const std::function<void(e2e::tmux_session&)>& up) {
    for (const ending& e : endings) {
        SCOPED_TRACE(e.name);
        test::temp_dir temp("e2e-end");
        // A new directory for each ending: an appointment saved by the previous one would
        // otherwise make the last check pass.
        const std::string dir = temp.path().string();
        std::filesystem::copy_file(KALEND_DIST "/klconfig.fle", dir + "/klconfig.fle");
        std::filesystem::copy_file(KALEND_DIST "/klhelp.idx", dir + "/klhelp.idx");
        std::string cd = "cd " + e2e::shell_quote(dir) + " && ";
        {
            // The echo runs once the planner has ended and puts its exit status on the screen; the
            // sleep keeps the session open so that it can still be read.
            e2e::tmux_session s(cd + command + "; echo status=$?; sleep 600");
            up(s);
            ASSERT_TRUE(s.wait_for_text(" 8:00a ...............")) << s.text();
            s.send_keys({"Enter"});
            ASSERT_TRUE(s.wait_for_text("Message:")) << s.text();
            s.send_text("Budget call");
            // The first Enter ends the message, the next four accept length, place, travel and
            // alarm as they stand, and y answers Entry Complete.
            s.send_keys({"Enter", "Enter", "Enter", "Enter", "Enter", "y"});
            ASSERT_TRUE(s.wait_for_text(" 8:00a Budget call")) << s.text();
            int pid = s.child_pid();
            // kill() takes 0 as the caller's own process group and -1 as every process it may
            // signal, so a failed lookup must stop here.
            ASSERT_GT(pid, 0);
            if (e.sig) {
                kill(pid, e.sig);
                // A shell reports a child ended by a signal as 128 plus its number: SIGTERM, 15,
                // gives status=143.
                EXPECT_TRUE(s.wait_for_text("status=" + std::to_string(128 + e.sig))) << s.text();
            } else {
                s.close_terminal();
            }
            // The database is read only after the process is gone, since it may still be writing
            // while it ends.
            ASSERT_TRUE(e2e::process_gone(pid));
        }
        EXPECT_NE(idxcheck(dir + "/kalend.idx").find(": sound"), std::string::npos) << idxcheck(dir + "/kalend.idx");
        // With -S the header row names the Secretary, which the wait below looks for along with
        // the appointment at the very start of its row.
        e2e::tmux_session next(cd + e2e::shell_quote(KALEND) + " -S; sleep 600");
        EXPECT_TRUE(next.wait_for([](const std::vector<std::string>& rows) {
            return rows.size() > 4 && rows[2].find("Secretary") != std::string::npos &&
                   rows[4].rfind(" 8:00a Budget call", 0) == 0;
        })) << next.text();
    }
}

TEST(ending, a_signal_or_a_closed_terminal_saves_what_was_typed_in_the_planner_run_once) {
    // Run once, the planner comes up by itself, so there is nothing to do here.
    typed_then_ended(e2e::shell_quote(KALEND), [](e2e::tmux_session&) {});
}

TEST(ending, a_signal_or_a_closed_terminal_saves_what_was_typed_in_the_planner_popped_up) {
    typed_then_ended("export SHELL=/bin/sh PS1='prompt> ' && " + e2e::shell_quote(KALEND) + " -R",
                     [](e2e::tmux_session& s) {
                         // The hot key is sent only when the shell's prompt shows that the
                         // resident program is running; PS1 is set above to make that prompt
                         // known.
                         ASSERT_TRUE(s.wait_for_text("prompt> ")) << s.text();
                         s.send_keys({"M-k"});
                         ASSERT_TRUE(s.wait_for_text("F1=Help")) << s.text();
                     });
}

// kill -9 cannot be caught: each action must be on the disk when it is finished.  Make, move and delete an
// appointment, the planner killed after each, run once and popped up; each next start shows exactly what
// was confirmed, and the database checks out.
TEST(ending, kill_9_after_each_action_loses_nothing_that_was_confirmed) {
    // Tomorrow as the date box takes it, by the clock the planner reads.
    std::time_t now = std::time(nullptr) + 24 * 60 * 60;
    std::tm t{};
    localtime_r(&now, &t);
    char tomorrow[40];
    // Month, day and two-digit year without separators: 27 December 2026 becomes "122726".
    std::snprintf(tomorrow, sizeof tomorrow, "%02d%02d%02d", t.tm_mon + 1, t.tm_mday, t.tm_year % 100);
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char tomorrow_header[48];  // as the day view's header ends: "Dec 27, 2026"
    // The day is padded with a blank, not a zero, so the fifth reads "Dec  5, 2026".
    std::snprintf(tomorrow_header, sizeof tomorrow_header, "%s %2d, %04d", months[t.tm_mon], t.tm_mday,
                  1900 + t.tm_year);
    struct action {
        const char* name;
        std::function<void(e2e::tmux_session&)> keys;
        const char* confirmed;  // what the screen shows once it is done
        // Checked after a restart: today's flag against the 8:00a row, tomorrow's against the
        // 9:00a row.
        bool today_has_it, tomorrow_has_it;
    };
    // The order matters: each action starts from the database the one before it left, so the move
    // needs the appointment made and the delete needs it moved.
    const action actions[] = {
        {"made",
         [](e2e::tmux_session& s) {
             s.send_keys({"Enter"});
             ASSERT_TRUE(s.wait_for_text("Message:")) << s.text();
             s.send_text("Budget call");
             s.send_keys({"Enter", "Enter", "Enter", "Enter", "Enter", "y"});
         },
         " 8:00a Budget call", true, false},
        {"moved to tomorrow, 9:00",  // Move, this appointment, the date and time, Y
         [&](e2e::tmux_session& s) {
             s.send_keys({"Enter"});
             ASSERT_TRUE(s.wait_for_text("Modify")) << s.text();
             // Two Downs reach Move, where one reaches Delete in the last action; the second Enter
             // takes this appointment.
             s.send_keys({"Down", "Down", "Enter", "Enter"});
             ASSERT_TRUE(s.wait_for_text("Message:")) << s.text();
             s.send_text(tomorrow);
             s.send_keys({"Enter"});
             s.send_text("0900");
             s.send_keys({"Enter"});
             s.send_text("am");
             s.send_keys({"Enter", "y"});
         },
         " 8:00a ...............", false, true},
        {"deleted",  // tomorrow, at 9:00: Delete, this appointment, Y
         [](e2e::tmux_session& s) {
             s.send_keys({"PgDn"});
             ASSERT_TRUE(s.wait_for_text(" 9:00a Budget call")) << s.text();
             // Each row is a quarter hour, so four Downs lead from 8:00a to 9:00a.
             s.send_keys({"Down", "Down", "Down", "Down", "Enter"});
             ASSERT_TRUE(s.wait_for_text("Modify")) << s.text();
             s.send_keys({"Down", "Enter", "Enter", "y"});
         },
         " 9:00a ...............", false, false},
    };
    for (bool popped_up : {false, true}) {
        SCOPED_TRACE(popped_up ? "popped up" : "run once");
        test::temp_dir temp("e2e-kill");
        const std::string dir = temp.path().string();
        std::filesystem::copy_file(KALEND_DIST "/klconfig.fle", dir + "/klconfig.fle");
        std::filesystem::copy_file(KALEND_DIST "/klhelp.idx", dir + "/klhelp.idx");
        const std::string cd = "cd " + e2e::shell_quote(dir) + " && ";
        for (const action& a : actions) {
            SCOPED_TRACE(a.name);
            {
                e2e::tmux_session s(cd + (popped_up ? "export SHELL=/bin/sh PS1='prompt> ' && " : "") +
                                    e2e::shell_quote(KALEND) + (popped_up ? " -R" : "") + "; sleep 600");
                if (popped_up) {
                    ASSERT_TRUE(s.wait_for_text("prompt> ")) << s.text();
                    s.send_keys({"M-k"});
                }
                ASSERT_TRUE(s.wait_for_text("F1=Help")) << s.text();
                a.keys(s);
                // The kill must not come before the action is finished. The row has to begin with
                // the expected text, and neither the form's "Message:" on it nor the Entry
                // Complete question may still be showing.
                ASSERT_TRUE(s.wait_for([&](const std::vector<std::string>& rows) {
                    return std::any_of(rows.begin(), rows.end(),
                                       [&](const std::string& r) {
                                           return r.rfind(a.confirmed, 0) == 0 &&
                                                  r.find("Message:") == std::string::npos;
                                       }) &&
                           s.text().find("Entry Complete") == std::string::npos;
                })) << s.text();
                int pid = s.child_pid();
                ASSERT_GT(pid, 0);
                kill(pid, SIGKILL);
                ASSERT_TRUE(e2e::process_gone(pid));
            }
            EXPECT_NE(idxcheck(dir + "/kalend.idx").find(": sound"), std::string::npos)
                << idxcheck(dir + "/kalend.idx");
            // The killed process had no chance to tidy up, so the journal must already have been
            // gone when the screen showed the action as done.
            EXPECT_FALSE(std::filesystem::exists(dir + "/kalend.idx.jnl"));
            // Both passes are checked by a planner run once, without -R.
            e2e::tmux_session next(cd + e2e::shell_quote(KALEND) + "; sleep 600");
            auto shows = [&](const char* row) {
                return next.wait_for([&](const std::vector<std::string>& rows) {
                    return std::any_of(rows.begin(), rows.end(),
                                       [&](const std::string& r) { return r.rfind(row, 0) == 0; });
                });
            };
            // Matches the 8:00a row whether free or taken. Without this wait, a screen not yet
            // drawn would pass as one without the appointment.
            ASSERT_TRUE(shows(" 8:00a ")) << next.text();
            EXPECT_EQ(next.text().find(" 8:00a Budget call") != std::string::npos, a.today_has_it) << next.text();
            next.send_keys({"PgDn"});
            ASSERT_TRUE(next.wait_for_text(tomorrow_header)) << next.text();
            EXPECT_EQ(next.text().find(" 9:00a Budget call") != std::string::npos, a.tomorrow_has_it) << next.text();
            // This run has to be gone before the next action opens the same database.
            next.send_keys({"Escape"});
            ASSERT_TRUE(e2e::process_gone(next.child_pid()));
        }
    }
}

}  // namespace
