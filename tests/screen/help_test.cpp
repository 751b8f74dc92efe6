// The help viewer, message box and pick list, on help files written byte by byte here.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include <unistd.h>

#include "pc/headless.h"
#include "screen/help.h"

namespace {

// Help files are put together byte by byte, some of them damaged on purpose, and shown through
// help_box on a headless machine; message_box and menu_select are tested the same way without a
// file. An entry describes what is to be stored, and help_file turns a list of them into the bytes
// that fixture writes to a temporary file. Most checks of an open box sit in an on_wait callback,
// which looks at the screen while the box waits and then supplies the key that lets it go on.
struct entry {
    std::string key, title;
    int width;
    std::vector<std::string> lines;
    int line_count = -1;    // as stored; -1: the number of lines
    int64_t text_pos = -1;  // as stored; -1: where the text is
};

std::string complemented(const std::string& s) {
    std::string out = s;
    // Inverting the bits promotes the byte to int, and the cast back keeps the low eight: 'A',
    // 0x41, becomes 0xBE.
    for (char& c : out) c = static_cast<char>(~static_cast<unsigned char>(c));
    return out;
}

// A help file in its layout: count, 40-byte entries, then the texts (complemented, CR LF).
std::string help_file(const std::vector<entry>& entries, int count = -1) {
    std::string index, texts;
    // Each entry takes 40 bytes, so the start of the texts is known before the index is built. For
    // two entries it is 82, and a first text of ten characters with its CR LF puts the second at
    // 94.
    size_t text_start = 2 + 40 * entries.size();
    for (const entry& e : entries) {
        std::string b(40, '\0');
        b.replace(0, e.key.size(), e.key.substr(0, 11));
        // The title goes in before the numbers at 32 to 39, which overwrite whatever reaches that
        // far. The 27-character title below thus keeps its first 21 characters, with no zero byte
        // after them.
        b.replace(11, e.title.size(), complemented(e.title));
        uint32_t pos =
            e.text_pos >= 0 ? static_cast<uint32_t>(e.text_pos) : static_cast<uint32_t>(text_start + texts.size());
        int lines = e.line_count >= 0 ? e.line_count : static_cast<int>(e.lines.size());
        // Lowest byte first, as are the line count, the width and the number of entries.
        for (int i = 0; i < 4; ++i) b[static_cast<size_t>(32 + i)] = static_cast<char>(pos >> (8 * i));
        b[36] = static_cast<char>(lines), b[37] = static_cast<char>(lines >> 8);
        b[38] = static_cast<char>(e.width), b[39] = static_cast<char>(e.width >> 8);
        index += b;
        // Only the text is complemented; the CR LF stays as it is.
        for (const std::string& l : e.lines) texts += complemented(l) + "\r\n";
    }
    int n = count >= 0 ? count : static_cast<int>(entries.size());
    return std::string{static_cast<char>(n), static_cast<char>(n >> 8)} + index + texts;
}

struct fixture {
    pc::headless h;
    // d is built on h's machine, so h has to be declared first.
    screen::display d{h.machine()};
    std::string path;
    explicit fixture(const std::string& bytes) {
        char tmpl[] = "/tmp/kalend-help-XXXXXX";
        // mkstemp creates the file to claim a unique name. The descriptor is closed at once
        // because the stream below opens the file again by that name.
        int fd = mkstemp(tmpl);
        close(fd);
        path = tmpl;
        std::ofstream(path, std::ios::binary) << bytes;
        d.video_init(0xFF);
    }
    ~fixture() { std::remove(path.c_str()); }
    int show(const std::string& key, int yes_no, int row = 3, int col = 1) {
        // Stays -1 if help_box does not return, as with a missing file, and so differs from its
        // answers 0 and 1.
        int r = -1;
        h.run([&](pc::machine&) { r = screen::help_box(d, key, yes_no, row, col, 0x70, path.c_str()); });
        return r;
    }
};

std::vector<std::string> numbered(int n) {
    std::vector<std::string> v;
    for (int i = 1; i <= n; ++i) v.push_back("line " + std::to_string(i));
    return v;
}

TEST(help_box, long_texts_page_ten_lines_at_a_time) {
    fixture f(help_file({{"long", "Paging", 30, numbered(25)}}));
    std::vector<std::string> pages;
    f.h.on_wait([&](pc::headless& t, const pc::wait_info&) {
        // Row 4 is the first line of text and row 14 the bottom border. The last page has five
        // lines, yet its border is read from the same row: the box keeps its height.
        pages.push_back(t.text(3 + 1, 2, 8) + "|" + t.text(3 + 11, 1, 29));
        t.key("Space");
    });
    EXPECT_EQ(f.show("long", 0), 0);
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(pages[0], "line 1  |└─[more]─────────────────────");
    EXPECT_EQ(pages[1], "line 11 |└─[more]─────────────────────");
    EXPECT_EQ(pages[2], "line 21 |└─[Press any key to continue]");
}

TEST(help_box, a_golden_box_of_ten_lines_shows_no_more) {
    // Exactly one full page: an eleventh line would be needed for the [more] prompt.
    fixture f(help_file({{"ten", "Ten Lines", 28, numbered(10)}}));
    std::string diff;
    f.h.on_wait([&](pc::headless& t, const pc::wait_info&) {
        // clang-format off
        diff = t.compare_text(3, 1, {
            "┌─[Ten Lines]────────────────┐",
            "│line 1                      │",
            "│line 2                      │",
            "│line 3                      │",
            "│line 4                      │",
            "│line 5                      │",
            "│line 6                      │",
            "│line 7                      │",
            "│line 8                      │",
            "│line 9                      │",
            "│line 10                     │",
            "└─[Press any key to continue]┘",
        });
        // clang-format on
        t.key("y");
    });
    EXPECT_EQ(f.show("ten", 0), 1);  // any key ends it, and Y still says yes
    EXPECT_EQ(diff, "");
    EXPECT_EQ(f.h.compare_text(3, 1, {"                              "}), "");  // the box is gone
}

TEST(help_box, questions_wait_for_y_or_n_and_escape_at_more_says_no) {
    fixture f(help_file({{"ask", "", 20, {"Delete it?"}}, {"long", "", 20, numbered(12)}}));
    // The question refuses 'x' and Enter with a bell each and stays open until 'n' answers it.
    f.h.keys({"x", "Enter", "n"});
    EXPECT_EQ(f.show("ask", 1), 0);
    EXPECT_EQ(f.h.bells(), 2);
    f.h.key("Y");
    EXPECT_EQ(f.show("ask", 1), 1);
    // Twelve lines make two pages, so Esc comes at the [more] prompt and answers no before the
    // question's own prompt is reached.
    f.h.key("Esc");
    EXPECT_EQ(f.show("long", 1), 0);
    f.h.on_wait([](pc::headless& t, const pc::wait_info&) {
        EXPECT_EQ(t.text(3, 1, 4), "┌───");  // no title, no brackets
        t.key("n");
    });
    f.show("ask", 1);
}

// "traveltime" has just ten characters, so the X behind it is not compared. A shorter key is no
// match for a longer one: "travel" does not find it. Esc and a missing key both return 0, and
// presents tells them apart.
TEST(help_box, keys_match_on_their_first_ten_characters) {
    fixture f(help_file({{"traveltime", "Travel", 30, {"Minutes before the start."}}}));
    f.h.key("Esc");
    EXPECT_EQ(f.show("traveltime", 0), 0);
    EXPECT_EQ(f.h.presents(), 1);
    f.h.key("Esc");
    f.show("traveltimeX", 0);
    EXPECT_EQ(f.h.presents(), 2);       // the same entry came up
    EXPECT_EQ(f.show("travel", 0), 0);  // not found: nothing shown, nothing waited for
    EXPECT_EQ(f.h.presents(), 2);
}

TEST(help_box, damaged_entries_stay_on_the_screen_and_never_hang) {
    std::string long_line(79, 'x');
    // clang-format off
    fixture f(help_file({
        {"wide", "A title far too long for it", 200, {long_line, "short"}},
        {"lost", "", 30, {}, 65535, 1 << 30},  // its text lies past the end of the file
        {"short", "", 30, {"only line"}, 40},  // claims more lines than the file has
        {"feeds", "Two\nLine\nFeeds", 30, {"text"}},  // a title with line feeds in it
    }));
    // clang-format on
    std::vector<std::string> rows;
    // rows holds the screen of the latest wait, so each check has to follow its own show. Enter
    // answers each wait and takes a long text through its pages.
    f.h.on_wait([&](pc::headless& t, const pc::wait_info&) {
        rows = t.screen();
        t.key("Enter");
    });
    // Two lines and two borders need four rows. From row 23 they would end at 26, so the box moves
    // up to start at 21 and end on the last row, 24.
    f.show("wide", 0, 23, 70);
    // A line-drawing character takes three bytes in UTF-8, hence the three bytes compared at
    // either end of the row.
    EXPECT_EQ(rows[21].substr(0, 3), "┌") << rows[21];  // moved left and up to fit: 80 columns, 4 rows
    EXPECT_EQ(rows[24].substr(0, 3), "└") << rows[24];
    EXPECT_EQ(rows[21].substr(rows[21].size() - 3), "┐") << rows[21];
    EXPECT_EQ(f.show("lost", 0, 23, 0), 0);
    EXPECT_EQ(f.show("short", 0), 0);
    f.show("feeds", 0, 3, 1);
    EXPECT_NE(rows[3].find("┌─[Two Line Feeds]─"), std::string::npos) << rows[3];  // the title keeps to its row
    EXPECT_EQ(rows[4].find(" │text "), 0u) << rows[4];

    // The key is not in the file, so the search runs past the one real entry and has to stop at
    // the end of the data, not after 65535 entries.
    fixture g(help_file({{"a", "", 10, {"x"}}}, 65535));  // an index that claims 65535 entries
    g.h.on_wait([](pc::headless& t, const pc::wait_info&) {
        EXPECT_NE(t.row_text(3).find("[Help File]"), std::string::npos);  // said to be damaged
        t.key("Enter");
    });
    EXPECT_EQ(g.show("zzz", 0), 0);
}

TEST(help_box, a_missing_help_file_ends_the_program) {
    pc::headless h;
    screen::display d(h.machine());
    // help_box ends the program here instead of returning; run catches that and hands back the
    // exit status, so the test itself goes on.
    pc::headless::run_result r =
        h.run([&](pc::machine&) { screen::help_box(d, "msg1", 0, 3, 1, 0x70, "/nonexistent/klhelp.idx"); });
    EXPECT_EQ(r.exit_status, 3);
    EXPECT_EQ(h.standard_output(), "Error: Can't open help file.\n");
    EXPECT_EQ(h.standard_error(), "\nAbnormal program termination\n");
}

TEST(message_box, two_lines_in_the_programs_box_colour) {
    pc::headless h;
    screen::display d(h.machine());
    d.video_init(0xFF);
    std::string diff;
    uint8_t attr = 0;
    h.on_wait([&](pc::headless& t, const pc::wait_info&) {
        // clang-format off
        diff = t.compare_text(3, 1, {
            "┌───────────────────────────┐",
            "│ Invalid Date              │",
            "│                           │",
            "│ Press any key to continue │",
            "└───────────────────────────┘",
        });
        // clang-format on
        attr = t.attr(4, 3);
        t.key("y");
    });
    int r = -1;
    // The empty second line still takes a row of the box, and the prompt, longer than the text,
    // sets the width.
    h.run([&](pc::machine&) { r = screen::message_box(d, "Invalid Date", "", 0, screen::message_colouring::config); });
    EXPECT_EQ(diff, "");
    EXPECT_EQ(attr, 0x07);
    EXPECT_EQ(r, 1);
    h.key("n");
    // The callback is removed so that the queued 'n' alone answers the second box.
    h.on_wait(nullptr);
    h.run([&](pc::machine&) {
        r = screen::message_box(d, "Unable to create config file.", "", 1, screen::message_colouring::setup);
    });
    EXPECT_EQ(r, 0);
}

TEST(menu_select, moves_wrap_and_characters_beep) {
    pc::headless h;
    screen::display d(h.machine());
    d.video_init(0xFF);
    const char* items[12] = {"one",   "two",   "three", "four", "five",   "six",
                             "seven", "eight", "nine",  "ten",  "eleven", "twelve"};
    screen::menu_box menu;
    // Twelve items and two borders make the height 14. Item i stands on row 3 + i, which puts
    // "twelve", item 11, on row 14.
    menu.row = 2, menu.col = 10, menu.width = 12, menu.height = 14;
    menu.border_attr = 0x1F, menu.text_attr = 0x17, menu.item_count = 12;
    std::vector<int> currents;
    int k = 0;
    // Each then records the current item after the key before it: Up from item 0 wraps to 11, and
    // Down from 11 wraps back to 0.
    h.key("Up").then([&](pc::headless&) { currents.push_back(menu.current); });
    h.key("Down").then([&](pc::headless&) { currents.push_back(menu.current); });
    // 'H' is 72, the same number as the scan code of Up. It must beep and leave the current item
    // at 0.
    h.type("H").then([&](pc::headless&) { currents.push_back(menu.current); });  // 'H' is a letter
    h.key("Up").key("x").key("Enter");
    h.run([&](pc::machine&) { k = screen::menu_select(d, menu, items, 0x70); });
    EXPECT_EQ(currents, (std::vector<int>{11, 0, 0}));
    EXPECT_EQ(k, 13);
    EXPECT_EQ(menu.current, 11);
    EXPECT_EQ(h.bells(), 2);
    EXPECT_EQ(menu.is_open, 1);  // close_on_exit 0: the list stays, without its highlight
    EXPECT_EQ(h.compare_text(14, 12, {"twelve"}), "");
    EXPECT_EQ(h.attr(14, 11), 0x17);
    h.key("PgDn");
    // The menu is still open from the first call and is used again as it stands. A key that does
    // not move the highlight, such as PgDn, comes back to the caller.
    h.run([&](pc::machine&) { k = screen::menu_select(d, menu, items, 0x70); });
    EXPECT_EQ(k, pc::key::pgdn);
    // Since menu_select left the window open, the caller closes it, and that brings back the blank
    // cells underneath.
    screen::window_close(d, menu.window);
    EXPECT_EQ(h.compare_text(2, 10, {"            "}), "");
}

}  // namespace
