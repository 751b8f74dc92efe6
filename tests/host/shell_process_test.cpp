// The shell in its pseudo-terminal, as the hosted shell runs it, with its output in the emulator.
#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "host/shell_process.h"
#include "host/shell_screen.h"
#include "pc/headless.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace {

// Reads what the shell prints into the emulator until `done` holds or the shell ends (10 s at most).
void pump(host::shell_process& p, host::shell_screen& s, const std::function<bool()>& done) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < end) {
        // Sends what write_input left waiting, which includes the emulator's replies when its
        // callback passes them to the shell.
        p.flush_input();
        pollfd fds{p.fd(), POLLIN, 0};
        poll(&fds, 1, 50);
        s.feed(p.read_output());
        int status;
        // The exit alone is not enough to stop, because the last output may still be unread; the
        // hang-up must have been reported too.
        if (p.ended(status) && (fds.revents & POLLHUP)) break;
    }
}

TEST(shell_process, output_arrives_input_is_taken_and_the_exit_status_comes_back) {
    pc::headless h;
    host::shell_process p(
        80, 25,
        {"/bin/sh", "-c", "echo \"KALEND=$KALEND_RESIDENT\"; stty size; read line; echo \"got $line\"; exit 7"});
    host::shell_screen s(80, 25, [&](std::string_view reply) { p.write_input(reply); });
    // Builds a condition for pump that copies the screen afresh at each call. The text is captured
    // by value because the parameter is gone by the time pump asks.
    auto shows = [&](const std::string& text) {
        return [&, text] {
            s.mirror(h.machine());
            for (int r = 0; r < 25; ++r)
                if (h.row_text(r).find(text) != std::string::npos) return true;
            return false;
        };
    };
    pump(p, s, shows("25 80"));
    EXPECT_TRUE(shows("KALEND=" + std::to_string(getpid()))());
    EXPECT_TRUE(shows("25 80")());
    p.write_input("hello\r");
    pump(p, s, shows("got hello"));
    EXPECT_TRUE(shows("got hello")());
    // Starts at -1 so that running out of time cannot pass for an exit status. If pump already saw
    // the end, ended has to give the status again.
    int status = -1;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!p.ended(status) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(status, 7);
}

TEST(shell_process, a_resize_reaches_the_program) {
    pc::headless h;
    // The read holds the shell until the resize is done, so stty cannot print the old size; it
    // prints rows first, hence "40 100" for 100 columns.
    host::shell_process p(80, 25, {"/bin/sh", "-c", "read x; stty size; sleep 5"});
    host::shell_screen s(80, 25, [](std::string_view) {});
    p.resize(100, 40);
    p.write_input("\r");
    p.flush_input();
    std::string all;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (all.find("40 100") == std::string::npos && std::chrono::steady_clock::now() < end) {
        pollfd fds{p.fd(), POLLIN, 0};
        poll(&fds, 1, 50);
        all += p.read_output();
    }
    EXPECT_NE(all.find("40 100"), std::string::npos) << all;
}

TEST(shell_process, input_the_pseudo_terminal_cannot_take_yet_is_kept_until_it_can) {
    test::temp_dir temp("shell-input");
    const std::string dir = temp.path().string();
    std::string file = dir + "/got";
    // Short lines of letters, which the terminal's line discipline passes unchanged in any mode; the
    // program reads only after a while, so the first writes fill the terminal's queue.
    host::shell_process p(80, 25, {"/bin/sh", "-c", "stty -echo; sleep 0.2; head -c 1000000 > '" + file + "'"});
    std::string sent;
    for (int i = 0; sent.size() < 1000000; ++i) sent += "line " + std::to_string(i) + "\n";
    // Cut to 999,999 bytes plus a newline, exactly the 1,000,000 that head waits for. The newline
    // matters because a terminal reading by lines hands over only finished ones.
    sent.resize(1000000 - 1);
    sent += '\n';
    p.write_input(sent);
    p.flush_input();
    EXPECT_GT(p.input_waiting(), 0u);
    int status = -1;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!p.ended(status) && std::chrono::steady_clock::now() < end) {
        // Asks for POLLOUT only while input waits; otherwise a writable terminal would end each
        // poll at once and the loop would spin.
        pollfd fds{p.fd(), static_cast<short>(POLLIN | (p.input_waiting() ? POLLOUT : 0)), 0};
        poll(&fds, 1, 50);
        p.flush_input();
        p.read_output();
    }
    EXPECT_EQ(status, 0);
    EXPECT_EQ(p.input_waiting(), 0u);
    std::string got = test::read_all(file);
    EXPECT_EQ(got.size(), sent.size());
    // Compared inside EXPECT_TRUE so that a failure does not print both megabyte strings.
    EXPECT_TRUE(got == sent);
}

}  // namespace
