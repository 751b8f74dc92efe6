// Three terminals, each with Kalend! -R over one directory, as the start-up lines of the README make
// them: one planner.  Their clock is set (faketime, the same offset for all) to half a minute before a
// quarter hour, so that what is due at the quarter rings within the test.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "tmux_session.h"

namespace {

using namespace std::chrono_literals;

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream b;
    b << in.rdbuf();
    return b.str();
}

size_t count(const std::string& text, const std::string& needle) {
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

// kalend.idx with one appointment of the day `lt` at 0:00, its alarm armed and long due.
std::string database_with_an_alarm_due(const std::tm& lt) {
    std::string b(7393 + 91, '\0');
    auto put16 = [&](size_t at, int v) { b[at] = static_cast<char>(v), b[at + 1] = static_cast<char>(v >> 8); };
    b[1] = static_cast<char>(0x80);
    put16(93, lt.tm_mon + 1), put16(95, lt.tm_mday), put16(97, lt.tm_year), put16(99, 1);
    put16(101, 7393), put16(109, 93);
    b[7393 + 0] = 0, b[7393 + 1] = 0, b[7393 + 2] = 1, b[7393 + 3] = 0x01;
    std::memcpy(&b[7393 + 48], "Wake up", 7);
    return b;
}

bool box_up(const e2e::tmux_session& s) { return s.text().find("Press DELETE to remove alarm") != std::string::npos; }

TEST(copies, three_terminals_are_one_planner) {
    char tmpl[] = "/tmp/kalend-e2e-copies-XXXXXX";
    std::string dir = mkdtemp(tmpl);
    // The quarter hour the test rings at, and the offset that puts the terminals' clock 30 seconds before it.
    std::time_t real = std::time(nullptr);
    std::time_t quarter = (real + 60) / 900 * 900 + 900;
    long offset = static_cast<long>(quarter - 30 - real);
    std::tm q{};
    localtime_r(&quarter, &q);
    std::tm today{};
    std::time_t fake_now = real + offset;
    localtime_r(&fake_now, &today);
    if (q.tm_mday != today.tm_mday) GTEST_SKIP() << "the quarter hour is past midnight";
    auto fake_clock = [offset] { return std::time(nullptr) + offset; };
    static_assert(sizeof(std::time_t) == 8);

    std::filesystem::copy_file(KALEND_DIST "/klconfig.fle", dir + "/klconfig.fle");
    std::filesystem::copy_file(KALEND_DIST "/klhelp.idx", dir + "/klhelp.idx");
    std::ofstream(dir + "/kalend.idx", std::ios::binary) << database_with_an_alarm_due(today);
    std::string told = dir + "/told";
    std::ofstream(dir + "/tell") << "#!/bin/sh\nprintf '%s|%s\\n' \"$2\" \"$3\" >> " << e2e::shell_quote(told) << "\n";
    std::filesystem::permissions(dir + "/tell", std::filesystem::perms::owner_all);
    std::string command =
        "cd " + e2e::shell_quote(dir) +
        " && export SHELL=/bin/sh PS1='prompt> ' KALEND_ALARM_COMMAND=" + e2e::shell_quote(dir + "/tell") +
        // faketime's library comes before a sanitizer's runtime: that one is told so.
        " ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0 && exec faketime -f " +
        (offset >= 0 ? "+" : "") + std::to_string(offset) + " " + e2e::shell_quote(KALEND) + " -R";
    std::vector<std::unique_ptr<e2e::tmux_session>> t;
    for (int i = 0; i < 3; ++i) t.push_back(std::make_unique<e2e::tmux_session>(command));

    // The alarm long due rings in every terminal; Del in one closes all three, and the desktop heard once.
    for (auto& s : t) ASSERT_TRUE(s->wait_for([&](auto&) { return box_up(*s); }, 15s)) << s->text();
    t[0]->send_keys({"DC"});
    auto answered = std::chrono::steady_clock::now();
    for (auto& s : t) ASSERT_TRUE(s->wait_for([&](auto&) { return !box_up(*s); }, 5s)) << s->text();
    EXPECT_LT(std::chrono::steady_clock::now() - answered, 2s);
    for (auto& s : t) EXPECT_TRUE(s->wait_for_text("prompt>")) << s->text();
    EXPECT_EQ(count(read_file(told), "Wake up"), 1u) << read_file(told);

    // A reminder made in the first terminal for the quarter hour.
    int hour12 = q.tm_hour % 12 == 0 ? 12 : q.tm_hour % 12;
    char hhmm[8];
    std::snprintf(hhmm, sizeof hhmm, "%02d%02d", hour12, q.tm_min);
    t[0]->send_keys({"M-k"});
    ASSERT_TRUE(t[0]->wait_for_text("F1=Help")) << t[0]->text();
    t[0]->send_keys({"F5", "Enter"});
    t[0]->send_text(hhmm);
    t[0]->send_keys({"Enter"});
    t[0]->send_text(q.tm_hour < 12 ? "a" : "p");
    t[0]->send_keys({"Enter"});
    t[0]->send_text("Desk");
    t[0]->send_keys({"Enter"});
    t[0]->send_text("Stand-up");
    t[0]->send_keys({"Enter"});
    ASSERT_TRUE(t[0]->wait_for_text("[Entry Complete?]")) << t[0]->text();
    t[0]->send_text("y");
    ASSERT_TRUE(t[0]->wait_for([&](auto&) { return t[0]->text().find("Entry Complete") == std::string::npos; }));

    // The hot key in the second terminal while the first's planner is up: who holds the file, and the
    // planner comes up when the first is closed.
    t[1]->send_keys({"M-k"});
    ASSERT_TRUE(t[1]->wait_for_text("Held by Kalend! on /dev/pts/")) << t[1]->text();
    t[0]->send_keys({"Escape"});
    ASSERT_TRUE(t[0]->wait_for_text("prompt>")) << t[0]->text();
    ASSERT_TRUE(t[1]->wait_for_text("F1=Help", 5s)) << t[1]->text();
    t[1]->send_keys({"Escape"});
    ASSERT_TRUE(t[1]->wait_for_text("prompt>")) << t[1]->text();

    // An appointment klics imports for the quarter hour, with its alarm at the start.
    char start[32];
    std::strftime(start, sizeof start, "%Y%m%dT%H%M00", &q);
    std::ofstream(dir + "/meeting.ics") << "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\nBEGIN:VEVENT\r\n"
                                           "UID:copies-1@test\r\nDTSTAMP:20260101T000000Z\r\nDTSTART:"
                                        << start
                                        << "\r\nDURATION:PT30M\r\nSUMMARY:Imported\r\nBEGIN:VALARM\r\n"
                                           "ACTION:DISPLAY\r\nDESCRIPTION:Imported\r\nTRIGGER:-PT0M\r\nEND:VALARM\r\n"
                                           "END:VEVENT\r\nEND:VCALENDAR\r\n";
    std::string import = "cd " + e2e::shell_quote(dir) + " && " + e2e::shell_quote(KALEND_DIST "/klics") +
                         " import meeting.ics > import.log 2>&1";
    ASSERT_EQ(std::system(import.c_str()), 0) << read_file(dir + "/import.log");
    ASSERT_LT(fake_clock(), quarter) << "the test came to the quarter hour too late";

    // At the quarter hour both ring in every terminal, not before it (the second five seconds after the
    // first was answered, as the monitor's next look).
    for (const char* what : {"first", "second"}) {
        for (auto& s : t) {
            ASSERT_TRUE(s->wait_for([&](auto&) { return box_up(*s); }, 40s)) << what << s->text();
            EXPECT_GE(fake_clock(), quarter) << what;
            EXPECT_LE(fake_clock(), quarter + 10) << what;
        }
        std::string seen = t[0]->text();
        EXPECT_TRUE(seen.find("Stand-up") != std::string::npos || seen.find("Imported") != std::string::npos) << seen;
        t[2]->send_keys({"DC"});  // answered in the third: gone in all
        for (auto& s : t) ASSERT_TRUE(s->wait_for([&](auto&) { return !box_up(*s); }, 5s)) << s->text();
    }
    // The commands run on their own: each once, however many terminals rang.
    EXPECT_TRUE(t[0]->wait_for([&](auto&) { return count(read_file(told), "Imported") > 0; }, 5s));
    std::string all = read_file(told);
    EXPECT_EQ(count(all, "Stand-up"), 1u) << all;
    EXPECT_EQ(count(all, "Imported"), 1u) << all;
    t.clear();
    std::filesystem::remove_all(dir);
}

}  // namespace
