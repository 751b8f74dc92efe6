// What Kalend! shows in terminals that are not the usual one: no colours, other terminfo entries, the
// C locale, a terminal that cannot address its cursor.  Read with the attributes tmux keeps.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>

#include "tmux_session.h"

namespace {

const std::string delivered = "cp " + e2e::shell_quote(KALEND_DIST "/klconfig.fle") + " " +
                              e2e::shell_quote(KALEND_DIST "/klhelp.idx") + " . && ";
std::string kalend(const std::string& env, const std::string& args = "") {
    return delivered + env + " " + e2e::shell_quote(KALEND) + args + "; echo status=$?; sleep 600";
}

bool day_view_up(const std::vector<std::string>& rows) {
    return rows.size() > 4 && rows[4].find(" 8:00a ") != std::string::npos;
}

TEST(output, without_colours_every_selection_stands_apart) {
    // Read with the attributes: a selection is where the look changes (an escape) inside text that
    // otherwise has one look.  The delivered colours decide which side is the reverse one.
    e2e::tmux_session s(kalend("NO_COLOR=1"));
    ASSERT_TRUE(s.wait_for(day_view_up)) << s.text();
    // The day view's cursor bar on 8:00 (71h over 17h: reverse); 8:15 is not selected.
    std::string row = s.screen(true)[4];
    EXPECT_EQ(row.rfind(" 8:00a \x1b[7m...............\x1b[0m", 0), 0u) << row;
    EXPECT_EQ(s.screen(true)[5].rfind(" 8:15a ...............", 0), 0u) << s.screen(true)[5];
    // The week at a glance marks today's row, the month today's day: the look changes just before them.
    std::time_t now = std::time(nullptr);
    std::tm lt{};
    localtime_r(&now, &lt);
    char week_date[16], month_day[16];
    std::snprintf(week_date, sizeof week_date, "m%2d/%02d", lt.tm_mon + 1, lt.tm_mday);
    std::snprintf(month_day, sizeof month_day, "m%2d\x1b[", lt.tm_mday);
    auto press_until = [&](const char* key, const std::string& shown) {  // a key typed while drawing is dropped
        for (int i = 0; i < 5 && !s.wait_for_text(shown, std::chrono::milliseconds(500)); ++i) s.send_keys({key});
        return s.wait_for_text(shown);
    };
    auto some_row_has = [&](const std::string& needle) {  // the bar comes after the drawing
        return s.wait_for([&](const std::vector<std::string>&) {
            for (const std::string& r : s.screen(true))
                if (r.find(needle) != std::string::npos) return true;
            return false;
        });
    };
    ASSERT_TRUE(press_until("F2", "Week At-A-Glance")) << s.text();
    EXPECT_TRUE(some_row_has(week_date)) << s.text();
    for (int i = 0; i < 5 && s.text().find("Week At-A-Glance") != std::string::npos; ++i) {
        s.send_keys({"Escape"});
        s.wait_for(
            [&](const std::vector<std::string>&) { return s.text().find("Week At-A-Glance") == std::string::npos; },
            std::chrono::milliseconds(500));
    }
    ASSERT_TRUE(press_until("F4", "S  M  T  W  T  F  S")) << s.text();
    EXPECT_TRUE(some_row_has(month_day)) << s.text();
}

TEST(output, the_editing_cursor_shows_on_every_terminfo_entry) {
    for (const char* term : {"tmux-256color", "screen", "xterm-256color", "vt100"}) {
        SCOPED_TRACE(term);
        e2e::tmux_session s(kalend(std::string("TERM=") + term));
        ASSERT_TRUE(s.wait_for(day_view_up)) << s.text();
        if (std::string(term) != "vt100") {                   // which cannot hide it
            EXPECT_EQ(s.pane_format("#{cursor_flag}"), "0");  // the day view hides it
        }
        s.send_keys({"Enter"});
        ASSERT_TRUE(s.wait_for_text("Message:")) << s.text();
        // The form's first field, in overwrite mode, shows its cursor; so does insert mode.
        EXPECT_TRUE(
            s.wait_for([&](const std::vector<std::string>&) { return s.pane_format("#{cursor_flag}") == "1"; }));
        s.send_keys({"IC"});
        s.send_text("x");
        ASSERT_TRUE(s.wait_for_text("x")) << s.text();
        EXPECT_EQ(s.pane_format("#{cursor_flag}"), "1");
        s.send_keys({"Escape"});
    }
}

// The rows tmux captured with its escapes as each cell's character and look, one cell a line: the
// same picture reads the same however the program put it there.
std::vector<std::string> cells_of(const std::vector<std::string>& rows) {
    int fg = -1, bg = -1;
    bool bold = false, underline = false, blink = false, reverse = false;
    std::vector<std::string> out;
    for (const std::string& row : rows) {
        std::vector<std::string> cells;
        for (size_t i = 0; i < row.size();) {
            if (row[i] == '\x1b' && i + 1 < row.size() && row[i + 1] == '[') {
                size_t end = row.find_first_not_of("0123456789;", i + 2);
                if (end == std::string::npos) break;
                std::vector<int> p;
                for (size_t at = i + 2; at <= end && at < row.size();) {
                    size_t next = row.find_first_of(";m", at);
                    p.push_back(next > at && next <= end ? std::atoi(row.substr(at, next - at).c_str()) : 0);
                    at = next + 1;
                    if (next >= end) break;
                }
                for (size_t k = 0; row[end] == 'm' && k < p.size(); ++k) {
                    int v = p[k];
                    if (v == 0) fg = bg = -1, bold = underline = blink = reverse = false;
                    else if (v == 1) bold = true;
                    else if (v == 4) underline = true;
                    else if (v == 5) blink = true;
                    else if (v == 7) reverse = true;
                    else if (v == 22) bold = false;
                    else if (v == 24) underline = false;
                    else if (v == 25) blink = false;
                    else if (v == 27) reverse = false;
                    else if (v >= 30 && v <= 37) fg = v - 30;
                    else if (v >= 90 && v <= 97) fg = v - 82;
                    else if (v == 39) fg = -1;
                    else if (v >= 40 && v <= 47) bg = v - 40;
                    else if (v >= 100 && v <= 107) bg = v - 92;
                    else if (v == 49) bg = -1;
                    else if ((v == 38 || v == 48) && k + 2 < p.size()) (v == 38 ? fg : bg) = p[k + 2], k += 2;
                }
                i = end + 1;
                continue;
            }
            if (static_cast<unsigned char>(row[i]) < 0x20) {  // the line-drawing set's shifts
                ++i;
                continue;
            }
            size_t length = 1;
            while (i + length < row.size() && (static_cast<unsigned char>(row[i + length]) & 0xC0) == 0x80) ++length;
            cells.push_back(row.substr(i, length) + " " + std::to_string(fg) + "/" + std::to_string(bg) +
                            (bold ? "b" : "") + (underline ? "u" : "") + (blink ? "k" : "") + (reverse ? "r" : ""));
            i += length;
        }
        // Blanks at the end of a row are kept by tmux where they were written, not where they were erased.
        while (!cells.empty() && cells.back()[0] == ' ') cells.pop_back();
        std::string joined;
        for (const std::string& c : cells) joined += c + "\n";
        out.push_back(joined);
    }
    return out;
}

// The planner's screens, each once drawn whole: a new appointment, other days, the help over the day
// view and gone again, the month, the week.  Row 0, with the clock, is left out.
std::vector<std::vector<std::string>> walk_the_screens(e2e::tmux_session& s, bool with_escapes) {
    std::vector<std::vector<std::string>> seen;
    auto keep = [&] {
        // Settled: the same screen at two looks in a row.
        std::vector<std::string> last;
        EXPECT_TRUE(s.wait_for([&](const std::vector<std::string>& rows) {
            bool same = rows == last;
            last = rows;
            return same;
        }));
        std::vector<std::string> rows = with_escapes ? cells_of(s.screen(true)) : s.screen();
        rows.erase(rows.begin());
        if (!with_escapes)
            for (std::string& row : rows) row.erase(row.find_last_not_of(' ') + 1);  // as above
        seen.push_back(rows);
    };
    auto press = [&](const std::string& key) {
        std::vector<std::string> before = s.screen();
        s.send_keys({key});
        EXPECT_TRUE(s.wait_for([&](const std::vector<std::string>& rows) { return rows != before; })) << key;
        keep();
    };
    EXPECT_TRUE(s.wait_for(day_view_up)) << s.text();
    s.send_keys({"Enter"});
    EXPECT_TRUE(s.wait_for_text("Message:")) << s.text();
    s.send_text("Standup");
    for (int i = 0; i < 5; ++i) s.send_keys({"Enter"});
    EXPECT_TRUE(s.wait_for_text("[Entry Complete?]")) << s.text();
    s.send_keys({"y"});
    EXPECT_TRUE(s.wait_for_text(" 8:00a Standup")) << s.text();
    keep();
    for (const char* key : {"NPage", "NPage", "PPage", "PPage", "F1", "Escape", "F4", "Escape", "F2"}) press(key);
    return seen;
}

void expect_same_screens(const std::vector<std::vector<std::string>>& seen,
                         const std::vector<std::vector<std::string>>& wanted) {
    ASSERT_EQ(seen.size(), wanted.size());
    for (size_t i = 0; i < seen.size(); ++i) {
        ASSERT_EQ(seen[i].size(), wanted[i].size());
        for (size_t row = 0; row < seen[i].size(); ++row)
            EXPECT_EQ(seen[i][row], wanted[i][row]) << "screen " << i << ", row " << row + 1;
    }
}

TEST(output, every_terminfo_entry_shows_the_same_screens) {
    std::vector<std::vector<std::string>> text, coloured;
    {
        e2e::tmux_session s(kalend("TERM=tmux-256color"));
        coloured = walk_the_screens(s, true);
    }
    {
        e2e::tmux_session s(kalend("TERM=xterm-256color"));
        expect_same_screens(walk_the_screens(s, true), coloured);  // colours and attributes too
    }
    {
        e2e::tmux_session s(kalend("TERM=tmux-256color"));
        text = walk_the_screens(s, false);
    }
    // Other motions, no colours, no movement along a row, a last cell that scrolls: the same characters.
    for (const char* term : {"screen", "linux", "vt100", "ansi"}) {
        SCOPED_TRACE(term);
        e2e::tmux_session s(kalend(std::string("TERM=") + term));
        expect_same_screens(walk_the_screens(s, false), text);
    }
}

TEST(output, in_the_c_locale_frames_use_the_line_drawing_set) {
    e2e::tmux_session s(kalend("LANG=C LC_ALL=C TERM=screen"));
    ASSERT_TRUE(s.wait_for(day_view_up)) << s.text();
    // An appointment with its alarm (the delivered default): its note mark is plain ASCII.
    s.send_keys({"Enter"});
    ASSERT_TRUE(s.wait_for_text("Message:")) << s.text();
    s.send_text("Standup");
    for (int i = 0; i < 5; ++i) s.send_keys({"Enter"});
    ASSERT_TRUE(s.wait_for_text("[Entry Complete?]")) << s.text();
    s.send_keys({"y"});
    ASSERT_TRUE(s.wait_for_text(" 8:00a Standup")) << s.text();
    std::vector<std::string> rows = s.screen(true);
    // tmux marks the alternate set with SO and SI: the header's line and the columns' separators.
    EXPECT_NE(rows[3].find("\x0eq\x0f["), std::string::npos) << rows[3];
    EXPECT_NE(rows[4].find("\x0ex\x0f"), std::string::npos) << rows[4];
    // The length's corner and the separator from the set (its 'k' and 'x'), the note mark as '*'.
    EXPECT_NE(s.screen()[4].find("Standup        k*x"), std::string::npos) << rows[4];
    s.send_keys({"F1"});
    ASSERT_TRUE(s.wait_for_text("[Day View Keys]")) << s.text();
    rows = s.screen(true);
    bool corner = false;
    for (const std::string& r : rows) corner |= r.find("\x0elq") != std::string::npos;
    EXPECT_TRUE(corner) << s.text();
    // What the planner writes to its standard output, the banner, is plain ASCII too.
    s.send_keys({"Escape"});  // the help closes at its "[more]"
    ASSERT_TRUE(s.wait_for([](const std::vector<std::string>& r) {
        return r.size() > 5 && r[5].rfind(" 8:15a", 0) == 0;
    })) << s.text();
    // A key typed while the planner draws is dropped: Esc again until it leaves.
    for (int i = 0; i < 5 && !s.wait_for_text("status=0", std::chrono::milliseconds(500)); ++i) s.send_keys({"Escape"});
    ASSERT_TRUE(s.wait_for_text("status=0")) << s.text();
    EXPECT_NE(s.text().find("+------------------------------------------------+\n"
                            "|  Kalend! The Personal Appointment Keeper V1.0  |\n"),
              std::string::npos)
        << s.text();
}

TEST(output, the_hosted_shell_shows_the_terminal_cursor_and_no_reverse_cell) {
    for (const char* term : {"tmux-256color", "screen"}) {
        SCOPED_TRACE(term);
        e2e::tmux_session s(kalend(std::string("export SHELL=/bin/sh PS1='prompt> ' TERM=") + term + ";", " -R"));
        ASSERT_TRUE(s.wait_for_text("prompt> ")) << s.text();
        s.send_text("echo");
        ASSERT_TRUE(s.wait_for_text("prompt> echo")) << s.text();
        int row = 0;
        std::vector<std::string> plain = s.screen();
        while (row < static_cast<int>(plain.size()) && plain[static_cast<size_t>(row)].rfind("prompt> echo", 0) != 0)
            ++row;
        EXPECT_TRUE(s.wait_for([&](const std::vector<std::string>&) {
            return s.pane_format("#{cursor_flag} #{cursor_x},#{cursor_y}") == "1 12," + std::to_string(row);
        })) << s.pane_format("#{cursor_flag} #{cursor_x},#{cursor_y}");
        std::string line = s.screen(true)[static_cast<size_t>(row)];
        EXPECT_EQ(line.find("\x1b[7m"), std::string::npos) << line;
    }
}

TEST(output, a_terminal_without_cursor_addressing_is_refused) {
    e2e::tmux_session s(kalend("TERM=dumb"));
    ASSERT_TRUE(s.wait_for_text("status=")) << s.text();
    EXPECT_NE(
        s.text().find("The terminal TERM=dumb cannot move its cursor: a full-screen terminal is needed.\nstatus=1"),
        std::string::npos)
        << s.text();
}

}  // namespace
