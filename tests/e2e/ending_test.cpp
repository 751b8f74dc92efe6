// However Kalend! ends — a signal, or the terminal going away — with the planner up or popped up,
// what the user typed is on disk and the database is sound.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "support/temp_dir.h"
#include "tmux_session.h"

namespace {

struct ending {
    const char* name;
    int sig;  // 0: the terminal goes away (its tmux server killed)
};
constexpr ending endings[] = {
    {"SIGHUP", SIGHUP}, {"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGQUIT", SIGQUIT}, {"a closed terminal", 0}};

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
        const std::string dir = temp.path().string();
        std::filesystem::copy_file(KALEND_DIST "/klconfig.fle", dir + "/klconfig.fle");
        std::filesystem::copy_file(KALEND_DIST "/klhelp.idx", dir + "/klhelp.idx");
        std::string cd = "cd " + e2e::shell_quote(dir) + " && ";
        {
            e2e::tmux_session s(cd + command + "; echo status=$?; sleep 600");
            up(s);
            ASSERT_TRUE(s.wait_for_text(" 8:00a ...............")) << s.text();
            s.send_keys({"Enter"});
            ASSERT_TRUE(s.wait_for_text("Message:")) << s.text();
            s.send_text("Budget call");
            s.send_keys({"Enter", "Enter", "Enter", "Enter", "Enter", "y"});
            ASSERT_TRUE(s.wait_for_text(" 8:00a Budget call")) << s.text();
            int pid = s.child_pid();
            ASSERT_GT(pid, 0);
            if (e.sig) {
                kill(pid, e.sig);
                EXPECT_TRUE(s.wait_for_text("status=" + std::to_string(128 + e.sig))) << s.text();
            } else {
                s.close_terminal();
            }
            ASSERT_TRUE(e2e::process_gone(pid));
        }
        EXPECT_NE(idxcheck(dir + "/kalend.idx").find(": sound"), std::string::npos) << idxcheck(dir + "/kalend.idx");
        e2e::tmux_session next(cd + e2e::shell_quote(KALEND) + " -S; sleep 600");
        EXPECT_TRUE(next.wait_for([](const std::vector<std::string>& rows) {
            return rows.size() > 4 && rows[2].find("Secretary") != std::string::npos &&
                   rows[4].rfind(" 8:00a Budget call", 0) == 0;
        })) << next.text();
    }
}

TEST(ending, a_signal_or_a_closed_terminal_saves_what_was_typed_in_the_planner_run_once) {
    typed_then_ended(e2e::shell_quote(KALEND), [](e2e::tmux_session&) {});
}

TEST(ending, a_signal_or_a_closed_terminal_saves_what_was_typed_in_the_planner_popped_up) {
    typed_then_ended("export SHELL=/bin/sh PS1='prompt> ' && " + e2e::shell_quote(KALEND) + " -R",
                     [](e2e::tmux_session& s) {
                         ASSERT_TRUE(s.wait_for_text("prompt> ")) << s.text();
                         s.send_keys({"M-k"});
                         ASSERT_TRUE(s.wait_for_text("F1=Help")) << s.text();
                     });
}

}  // namespace
