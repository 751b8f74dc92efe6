// The field editor and the configuration program's line editor.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pc/headless.h"
#include "screen/field.h"

namespace {

// Scripted keys are run through the field editor and the line editor on a headless machine, and
// the tests check the stored value, the cells drawn, the bells and the return code. Keys are
// queued before the run starts, and the editor takes them from that queue until one of them makes
// it leave. Results come back through the pointers in the field description, so the test's own
// variables change. edit starts a new machine per call, while the later tests build one themselves
// to set the cursor shape first or to edit two fields in a row.
struct edit_run {
    int result = 0;
    std::string shown;  // the field's cells after the edit
    int bells = 0;
};

// Edits field f with the keys given (names), on a fresh machine.
edit_run edit(screen::field_desc f, std::initializer_list<std::string_view> keys, int width_shown = 12,
              std::function<void(pc::headless&)> midway = nullptr) {
    pc::headless h;
    screen::display d(h.machine());
    d.video_init(0xFF);
    for (std::string_view k : keys) {
        // A bar is not a key: it marks where midway runs between two keys, to look at the screen
        // or cursor while the field is still open. A key list with a bar needs a midway.
        if (k == "|") h.then(midway);
        else h.key(k);
    }
    edit_run r;
    // f is a copy, but its pointers still lead to the caller's variables. The 1 asks for editing;
    // with 0 the field is just drawn.
    h.run([&](pc::machine&) { r.result = screen::edit_field(d, f, 1, 0x1F, 0x70); });
    // width_shown may exceed the field: 12 cells read from a field 10 wide also show that the two
    // cells after it stayed blank.
    r.shown = h.text(f.row, f.col, width_shown);
    r.bells = h.bells();
    return r;
}

TEST(edit_field, text_fields_keep_their_trailing_blanks) {
    // Ten characters and the terminating zero. The editor fills the text up to the field's width,
    // so a buffer needs width + 1 bytes even when its text is short.
    char text[11] = "abc";
    screen::field_desc f{.row = 5, .col = 10, .width = 10, .type = screen::field_text, .text = text};
    edit_run r = edit(f, {"Enter"});
    EXPECT_EQ(r.result, 13);
    EXPECT_STREQ(text, "abc       ");
    EXPECT_EQ(r.shown, "abc         ");

    std::strcpy(text, "abc");
    edit(f, {"Home", "Ins", "x", "End", "Del", "Enter"});  // insert moves the rest right
    EXPECT_STREQ(text, "xabc      ");
    std::strcpy(text, "abcdefghij");
    edit(f, {"End", "Del", "Home", "Backspace", "Enter"});  // Del at the end blanks it; Backspace at 0 does nothing
    EXPECT_STREQ(text, "abcdefghi ");
    std::strcpy(text, "abcdefghij");
    // Two moves put the cursor on 'c'. The first Backspace removes 'b' and the second 'a', the
    // rest closing up to the left and blanks coming in at the end.
    edit(f, {"Right", "Right", "Backspace", "Backspace", "Enter"});
    EXPECT_STREQ(text, "cdefghij  ");
}

TEST(edit_field, insert_into_a_full_field_beeps_drops_and_leaves_insert_mode) {
    char text[11] = "abcdefghij";
    screen::field_desc f{.row = 5, .col = 10, .width = 10, .type = screen::field_text, .text = text};
    uint16_t shape = 0;
    // The refused 'x' rings the bell, and the shape is taken at the bar, before 'y' arrives. With
    // insert mode off again, 'y' overwrites the 'a' instead of being refused too.
    edit_run r =
        edit(f, {"Ins", "x", "|", "y", "Enter"}, 12, [&](pc::headless& t) { shape = t.machine().cursor_shape(); });
    EXPECT_EQ(r.bells, 1);
    EXPECT_EQ(shape, 0x0007);  // insert mode went off
    EXPECT_STREQ(text, "ybcdefghij");
}

TEST(edit_field, numbers_edit_left_aligned_and_show_right_aligned) {
    int16_t n = 25;
    screen::field_desc f{.row = 2, .col = 0, .width = 5, .type = screen::field_int, .number = &n};
    std::string during;
    // The digits stand at the left only while the field is being edited, so they are read at the
    // bar, before Enter redraws the number at the right.
    edit_run r = edit(f, {"|", "Enter"}, 5, [&](pc::headless& t) { during = t.text(2, 0, 5); });
    EXPECT_EQ(during, "25   ");
    EXPECT_EQ(r.shown, "   25");
    EXPECT_EQ(n, 25);
    edit(f, {"Del", "Del", "Enter"});  // a blanked field keeps the old value
    EXPECT_EQ(n, 25);
    // The '-' and the '4' take the place of "25", Del then falls on a blank, and 'a' is refused
    // with the one bell, which leaves -4.
    r = edit(f, {"-", "4", "Del", "a", "Enter"});
    EXPECT_EQ(n, -4);
    EXPECT_EQ(r.bells, 1);  // 'a' is not a number's character

    int32_t big = 100000;
    screen::field_desc g{.row = 2, .col = 0, .width = 8, .type = screen::field_long, .long_number = &big};
    // End goes to the last of the eight cells, not to the last digit: Backspace there removes a
    // blank, and "100000" keeps its six digits. Were End to stop behind the digits, the result
    // would be 70000.
    edit(g, {"End", "Backspace", "Home", "7", "Enter"});  // "700000"
    EXPECT_EQ(big, 700000);
}

TEST(edit_field, dates_skip_their_separators) {
    uint16_t m = 1, d = 5, y = 88;
    // A date gives no width, since its form fixes the eight cells. Each part is a separate number,
    // and the slashes are not stored.
    screen::field_desc f{.row = 4, .col = 20, .type = screen::field_date, .part1 = &m, .part2 = &d, .part3 = &y};
    uint16_t cursor_after_two = 0, cursor_at_end = 0;
    edit_run r = edit(f, {"1", "2", "|", "3", "1", "8", "9", "End", "Enter"}, 8,
                      [&](pc::headless& t) { cursor_after_two = t.machine().cursor_position(); });
    // The row is in the high byte and the column in the low one. The digits fill columns 20 and
    // 21, and the cursor has already stepped over the slash at 22 to stand on 23.
    EXPECT_EQ(cursor_after_two, 4 * 256 + 23);
    EXPECT_EQ(m, 12);
    EXPECT_EQ(d, 31);
    EXPECT_EQ(y, 89);
    EXPECT_EQ(r.shown, "12/31/89");
    (void)cursor_at_end;

    r = edit(f, {"Ins", "Del", "Backspace", "/", "Enter"});  // none of these edits a date
    EXPECT_EQ(r.bells, 4);
    // Left in the first cell stays there, so both digits land in the month. The field makes no
    // range check, and a caller has to test the date it gets back.
    r = edit(f, {"Left", "1", "3", "Enter"});  // typed as it comes: 13/31/89 converts as typed
    EXPECT_EQ(m, 13);

    uint16_t hour = 9, minute = 30;
    // A time works like a date with two parts: the third and fourth digits land behind the colon.
    screen::field_desc t{.row = 4, .col = 20, .type = screen::field_time, .part1 = &hour, .part2 = &minute};
    r = edit(t, {"1", "4", "4", "5", "Enter"}, 5);
    EXPECT_EQ(hour, 14);
    EXPECT_EQ(minute, 45);
    EXPECT_EQ(r.shown, "14:45");
}

TEST(edit_field, date_fields_keep_the_century) {
    // The year is years since 1900; "End" then two digits retypes the year, "Enter" alone leaves it.
    struct row {
        int year;
        std::initializer_list<std::string_view> keys;
        int after;
        const char* shown;
    };
    // clang-format off
    const row rows[] = {
        {126, {"Enter"}, 126, "12/22/26"},           {5, {"Enter"}, 5, "12/22/05"},  // 1905 stays 1905
        {199, {"Esc"}, 199, "12/22/99"},             {126, {"End", "Left", "2", "6", "Enter"}, 126, "12/22/26"},
        {5, {"End", "Left", "0", "5", "Enter"}, 5, "12/22/05"},
        {126, {"End", "Left", "2", "7", "Enter"}, 127, "12/22/27"},
        {126, {"End", "Left", "9", "9", "Enter"}, 99, "12/22/99"},
        {88, {"End", "Left", "0", "0", "Enter"}, 100, "12/22/00"},
        {88, {"End", "Left", "6", "9", "Enter"}, 169, "12/22/69"},
        {188, {"End", "Left", "7", "0", "Enter"}, 70, "12/22/70"},
        {126, {"1", "1", "Enter"}, 126, "11/22/26"},  // the month edited, the year not
    };
    // clang-format on
    for (const row& r : rows) {
        // End stands on the year's last digit and Left on its first, so the two digits typed after
        // them replace just the year.
        uint16_t m = 12, d = 22, y = static_cast<uint16_t>(r.year);
        screen::field_desc f{.row = 4, .col = 20, .type = screen::field_date, .part1 = &m, .part2 = &d, .part3 = &y};
        EXPECT_EQ(edit(f, r.keys, 8).shown, r.shown) << r.year;
        EXPECT_EQ(y, r.after) << r.year;
    }
    struct rule {
        int year, typed, after;
    };
    // Typing the two digits the year already had keeps its century. Otherwise 00 to 69 give 100 to
    // 169, and 70 to 99 stay as typed: from year 5, a typed 5 stays 5 but a typed 6 becomes 106.
    const rule rules[] = {{126, 26, 126}, {5, 5, 5}, {5, 6, 106}, {99, 0, 100}, {100, 99, 99}, {70, 69, 169}};
    for (const rule& r : rules)
        EXPECT_EQ(screen::year_after_edit(r.year, r.typed), r.after) << r.year << " " << r.typed;
}

TEST(edit_field, leaving_keys_and_keys_that_beep) {
    char text[6] = "abc";
    screen::field_desc f{.row = 0, .col = 0, .width = 5, .type = screen::field_text, .text = text};
    // Enter, Esc, Tab and Ctrl+C come back as character codes, the arrows and function keys as
    // scan codes. Both share one int, so 72 for Up is also the code of 'H'.
    struct row {
        const char* key;
        int result;
    };
    // clang-format off
    const row leaving[] = {{"Enter", 13}, {"Esc", 27}, {"Tab", 9}, {"Ctrl+C", 3}, {"Up", 72},
                           {"Down", 80},  {"F2", 60},  {"F10", 68}};
    // clang-format on
    for (const row& r : leaving) EXPECT_EQ(edit(f, {r.key}).result, r.result) << r.key;

    uint16_t a = 1, b = 2, c = 3;
    int16_t n = 0;
    const screen::field_desc every[] = {
        f,
        {.width = 4, .type = screen::field_int, .number = &n},
        {.type = screen::field_date, .part1 = &a, .part2 = &b, .part3 = &c},
        {.type = screen::field_time, .part1 = &a, .part2 = &b},
    };
    for (const screen::field_desc& e : every) {
        // PgUp, PgDn and Shift+Tab ring once each and leave the field open, which is why Esc is
        // still needed to end the edit.
        edit_run r = edit(e, {"PgUp", "PgDn", "Shift+Tab", "F1", "Esc"});
        EXPECT_EQ(r.bells, 3) << e.type;  // F1 without a help file does nothing
        EXPECT_EQ(r.result, 27);
    }

    // An unknown type must be turned down before any key is awaited: this call is made outside a
    // run and with no key queued.
    screen::field_desc bad{.type = 5};
    pc::headless h;
    screen::display d(h.machine());
    EXPECT_EQ(screen::edit_field(d, bad, 1, 0x07, 0x07), -1);
}

TEST(edit_field, the_cursor_shape_comes_back_and_show_only_draws) {
    pc::headless h;
    screen::display d(h.machine());
    // A shape set beforehand shows that the editor puts back the one it found, not a fixed
    // default.
    d.set_cursor_shape(0x2607);
    uint16_t m = 3, dd = 7, y = 5;
    screen::field_desc f{.row = 1, .col = 1, .type = screen::field_date, .part1 = &m, .part2 = &dd, .part3 = &y};
    h.key("Enter");
    h.run([&](pc::machine&) { screen::edit_field(d, f, 1, 0x07, 0x07); });
    EXPECT_EQ(h.machine().cursor_shape(), 0x2607);
    // Drawing alone needs no run and no key. The first of the two attributes colours the cells,
    // and year 5 shows as "05".
    screen::edit_field(d, f, 0, 0x4E, 0x07);
    EXPECT_EQ(h.compare_text(1, 1, {"03/07/05"}), "");
    EXPECT_EQ(h.attr(1, 1), 0x4E);
}

TEST(edit_line, results_and_types) {
    // Function keys return their number negated, F2 giving -2. Scan codes from 128 up return as a
    // signed byte: 132 - 256 is -124 for Ctrl+PgUp.
    struct row {
        const char* key;
        int result;
    };
    // clang-format off
    const row rows[] = {{"Enter", 0}, {"Down", 1}, {"Up", 2}, {"Esc", 3}, {"Ctrl+C", 3},
                        {"F2", -2},   {"F10", -10}, {"Ctrl+PgUp", 132 - 256}, {"Alt+9", 0x80 - 256}};
    // clang-format on
    for (const row& r : rows) {
        pc::headless h;
        screen::display d(h.machine());
        char text[] = "12345";
        h.key(r.key);
        // No row expects 99, so a call that did not finish cannot pass.
        int got = 99;
        h.run([&](pc::machine&) { got = screen::edit_line(d, 0, 0, 0x07, 0, text, "x", nullptr, 0x07); });
        EXPECT_EQ(got, r.result) << r.key;
    }

    pc::headless h;
    screen::display d(h.machine());
    char date[] = "01/01/88";
    char number[] = "     ";
    // Both edits draw on this one queue. The first Enter ends the date, and what follows it goes
    // to the number.
    h.type("123188").key("Enter").type("1.5x").key("Alt+8").key("Enter");
    h.run([&](pc::machine&) {
        screen::edit_line(d, 0, 0, 0x07, 4, date, "x", nullptr, 0x07);
        screen::edit_line(d, 1, 0, 0x07, 1, number, "x", nullptr, 0x07);
    });
    EXPECT_STREQ(date, "12/31/88");
    EXPECT_STREQ(number, "1.5  ");
    EXPECT_EQ(h.bells(), 1);  // 'x'; Alt+8 (scan 127) is ignored
}

}  // namespace

namespace {

// A field of each kind edited with typed text: key names, or "=text" for the text typed in one burst.
struct typed_edit {
    const char* what;
    std::vector<std::string> keys;
    std::string start;  // the text (or number) before
    std::string want;   // what the field holds after Enter
    int bells;
};

// The kinds 0 to 5 follow the order of the enum in the test below, so a change to one needs the
// same change in the other. Enter is added after the keys given, and the number kinds return the
// converted variable instead of the text.
std::string edit_as(int kind, const std::string& start, const std::vector<std::string>& keys, int& bells) {
    pc::headless h;
    screen::display d(h.machine());
    d.video_init(0xFF);
    // The casts give both branches the type void, as the conditional operator needs when its
    // results are not used.
    for (const std::string& k : keys) k.starts_with("=") ? (void)h.type(k.substr(1)) : (void)h.key(k);
    h.key("Enter");
    char text[41] = {};
    std::strncpy(text, start.c_str(), 40);
    auto n = static_cast<int16_t>(std::atoi(start.c_str()));
    int32_t big = std::atoi(start.c_str());
    // The starting text sets the width, so trailing blanks in a row count as room to type. With no
    // type given the field is a text.
    screen::field_desc f{.row = 3, .col = 0, .width = static_cast<int>(start.size()), .text = text};
    h.run([&](pc::machine&) {
        switch (kind) {
        case 0: screen::edit_field(d, f, 1, 0x07, 0x07); break;  // text
        // holds_number makes the first character typed clear a text field, as it does in the int
        // and long fields.
        case 1: f.holds_number = true, screen::edit_field(d, f, 1, 0x07, 0x07); break;
        case 2: f.type = screen::field_int, f.number = &n, screen::edit_field(d, f, 1, 0x07, 0x07); break;
        case 3: f.type = screen::field_long, f.long_number = &big, screen::edit_field(d, f, 1, 0x07, 0x07); break;
        case 4: screen::edit_line(d, 3, 0, 0x07, 2, text, "x", nullptr, 0x07); break;  // a number of klconfig
        default: screen::edit_line(d, 3, 0, 0x07, 0, text, "x", nullptr, 0x07); break;
        }
    });
    bells = h.bells();
    if (kind == 2) return std::to_string(n);
    if (kind == 3) return std::to_string(big);
    return text;
}

// The first accepted character replaces a number, but a move before it switches to editing in
// place: on "10", 5 gives 5, while Left and 5 give 50. A refused character does not count, so 'a'
// then 7 gives 7 and not 70.
TEST(typing, a_number_typed_replaces_the_field_and_a_text_keeps_its_start) {
    enum { text, length, int16, int32, line_number, line_text };
    struct row {
        int kind;
        typed_edit e;
    };
    // 46 more than the field holds. The surplus of one burst rings a single bell, not one for each
    // character lost.
    const std::string paste(86, 'p');
    // clang-format off
    const row rows[] = {
        {length, {"one typed digit is the length", {"1"}, " 0 hrs. 15 min.    ", "1                  ", 0}},
        {length, {"an hour and a half", {"=1:30"}, " 0 hrs. 15 min.    ", "1:30               ", 0}},
        {length, {"a move first edits in place", {"Right", "1"}, " 0 hrs. 15 min.    ", " 1 hrs. 15 min.    ", 0}},
        {length, {"Home first", {"Home", "2"}, " 0 hrs. 15 min.    ", "20 hrs. 15 min.    ", 0}},
        {int16, {"travel time", {"5"}, "10", "5", 0}},
        {int16, {"End first", {"End", "5"}, "10", "15", 0}},
        {int16, {"Left first", {"Left", "5"}, "10", "50", 0}},
        {int16, {"Del first", {"Del", "5"}, "10", "5", 0}},
        {int16, {"a wrong character does not start the number", {"a", "7"}, "10", "7", 1}},
        {int32, {"a long number", {"=42"}, "100000", "42", 0}},
        {line_number, {"klconfig's frequency", {"=440"}, "00880", "440  ", 0}},
        {line_number, {"and edited in place", {"Right", "=44"}, "00880", "04480", 0}},
        {text, {"a text is typed over", {"x"}, "abc", "xbc", 0}},
        {text, {"a paste keeps its first 40", {"=" + paste}, std::string(40, '.'), std::string(40, 'p'), 1}},
        {text, {"past the end after End", {"End", "=xyz"}, "abcdefghij", "abcdefghix", 1}},
        {text, {"a move gives room again", {"=abcdefghijk", "Left", "=Z"}, "..........", "abcdefghZj", 1}},
        {line_text, {"klconfig's description", {"=Christmas Eve"}, "Empty     ", "Christmas ", 1}},
    };
    // clang-format on
    for (const row& r : rows) {
        int bells = -1;
        EXPECT_EQ(edit_as(r.kind, r.e.start, r.e.keys, bells), r.e.want) << r.e.what;
        EXPECT_EQ(bells, r.e.bells) << r.e.what;
    }
}

TEST(typing, a_key_already_typed_is_the_first_one_the_field_takes) {
    pc::headless h;
    screen::display d(h.machine());
    char text[41] = {};
    screen::field_desc f{.row = 3, .col = 0, .width = 40, .text = text};
    h.type("unch with Bob").key("Enter");
    // The last argument is a key the caller has already read. It goes in ahead of the queue, so
    // 'l' and "unch with Bob" make the 14 characters compared.
    h.run([&](pc::machine&) { screen::edit_field(d, f, 1, 0x07, 0x07, 'l'); });
    EXPECT_EQ(std::string(text).substr(0, 14), "lunch with Bob");
}

}  // namespace
