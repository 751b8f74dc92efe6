// The delivered help file: built from its source, holding every key the programs look up, each box
// fitting its text, its prompt and the screen.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "help_source.h"
#include "pc/headless.h"
#include "screen/help.h"
#include "screen/help_keys.h"
#include "support/files.h"

namespace {

using test::read_all;

// The delivered help texts are checked in both their forms, the source people edit and the binary
// index the programs read. The source is parsed into entries, which are compared with the built
// index, with the tables of keys the programs look up, and with phrases the texts must contain.
// Parser and reader are also given faulty input to check their messages, and one delivered entry
// is opened on a headless screen. Where a test needs the parsed entries it stops if parsing fails,
// since it goes on to dereference them.
TEST(help_file, the_tool_round_trips_source_and_binary) {
    std::string source = read_all(KLHELP_SOURCE);
    std::string error;
    auto entries = helpfile::parse_source(source, error);
    ASSERT_TRUE(entries) << error;
    std::string built = read_all(KLHELP_IDX);
    // The comparison is byte for byte, so an index built from an older source fails here.
    EXPECT_EQ(helpfile::write_binary(*entries), built);
    auto back = helpfile::read_binary(built, error);
    ASSERT_TRUE(back) << error;
    // The source must be laid out just as write_source would write it. A difference in spacing or
    // order fails even if the entries mean the same.
    EXPECT_EQ(helpfile::write_source(*back), source);
}

TEST(help_file, every_key_the_programs_look_up_is_there_and_fits) {
    std::string error;
    auto entries = helpfile::parse_source(read_all(KLHELP_SOURCE), error);
    ASSERT_TRUE(entries) << error;
    auto check = [&](const screen::help_key_use& use) {
        SCOPED_TRACE(std::string(use.key));
        const helpfile::entry* e = nullptr;
        for (const helpfile::entry& x : *entries)
            if (x.key == use.key) e = &x;
        // This leaves the lambda, not the test, so a missing key is reported under its trace and
        // the remaining keys are still checked.
        ASSERT_NE(e, nullptr) << "missing";
        size_t prompt =
            use.prompt == screen::help_prompt::yes_no ? screen::prompt_yes_no.size() : screen::prompt_any_key.size();
        size_t longest = prompt;
        for (const std::string& l : e->lines) longest = std::max(longest, l.size());
        // In msg4 the longest line has 55 characters and the prompt fewer, so its width must be
        // 55.
        EXPECT_EQ(static_cast<size_t>(e->width), longest);  // fits its longest line and its prompt, no wider
        // The 2 is for the side borders: a box at column 1 with width 55 takes 58 of the 80
        // columns.
        EXPECT_LE(use.col + e->width + 2, 80) << "the box would leave the screen";
        // A box shows at most ten lines at a time, so a longer text counts as ten. With its two
        // borders such a box can start no lower than row 13.
        EXPECT_LE(use.row + std::min<int>(static_cast<int>(e->lines.size()), 10) + 2, 25);
        EXPECT_FALSE(e->lines.empty());
        if (use.prompt == screen::help_prompt::yes_no) {
            bool asks = false;
            for (const std::string& l : e->lines) asks = asks || l.find('?') != std::string::npos;
            EXPECT_TRUE(asks) << "a Y/N message must ask a question";
        }
    };
    for (const screen::help_key_use& use : screen::planner_help_keys) check(use);
    for (const screen::help_key_use& use : screen::config_help_keys) check(use);
}

TEST(help_file, texts_say_what_the_programs_do_in_a_terminal) {
    std::string error;
    auto entries = helpfile::parse_source(read_all(KLHELP_SOURCE), error);
    ASSERT_TRUE(entries) << error;
    // An unknown key gives an empty string, which fails the search for a phrase. Lines are joined
    // with a line feed, so a phrase has to stand within one line of the text.
    auto text_of = [&](std::string_view key) {
        std::string all;
        for (const helpfile::entry& e : *entries)
            if (e.key == key)
                for (const std::string& l : e.lines) all += l + "\n";
        return all;
    };
    struct row {
        const char* key;
        const char* says;
    };
    // clang-format off
    const row rows[] = {
        {"apptkey", "start of the new appointment's message"}, {"apptkey", "H is never Up"},
        {"apptlen", "2     is two hours"},   {"msg26", "2 is two hours"},    // what is typed replaces the field
        {"ntime", "closes the form"},        {"cfreq", "terminal's bell"},   {"calarmlen", "terminal's bell"},
        {"calendar", "month's edges"},       {"sumbox", "in this week"},     {"apptmsg", "first 15 characters"},
        {"notekey", "Any other key acts as Enter"},  {"apptlen", "move first"},
    };
    // clang-format on
    for (const row& r : rows) EXPECT_NE(text_of(r.key).find(r.says), std::string::npos) << r.key << ": " << r.says;
    // An absence would also hold for an empty text, but the rows above have already found a phrase
    // in calarmlen.
    EXPECT_EQ(text_of("calarmlen").find("a fifth of a second on and off"), std::string::npos);
    // The menu's items and what they do, in two columns.
    std::istringstream cmain(text_of("cmain"));
    std::string line;
    for (int i = 0; i < 6 && std::getline(cmain, line); ++i) {
        // The first double blank ends the item's name, and the next character must be at offset
        // 23, where the second column starts. A line without a double blank gives npos and fails.
        EXPECT_EQ(line.find_first_not_of(' ', line.find("  ")), 23u) << line;
    }
}

TEST(help_file, mistakes_in_the_source_are_named_with_their_line) {
    struct row {
        const char* source;
        const char* error;
    };
    // A mistake tied to one line is reported by its number. A width too small for the text is
    // reported by key, as it depends on the whole entry.
    const row rows[] = {
        {"[averyverylongkey]\n", "line 1: the key \"averyverylongkey\" is longer than 10 characters"},
        {"| text first\n", "line 1: text before the first [key]"},
        {"[a]\ntitle: twenty-one characters\n", "line 2: the title is longer than 20 characters"},
        {"[a]\nwidth: 3\n| four\n", "[a]: the width 3 is less than its longest line (4)"},
        {"[a]\nwidth: 99\n", "line 2: the width must be 1 to 78"},
        {"[a]\n\n[a]\n", "line 3: the key \"a\" comes twice"},
        {"[a]\nsomething\n", "line 2: expected title:, width: or a text line starting with |"},
    };
    for (const row& r : rows) {
        std::string error;
        EXPECT_FALSE(helpfile::parse_source(r.source, error)) << r.source;
        EXPECT_EQ(error, r.error);
    }
    std::string error;
    // The length is given because the second byte is zero and would end a plain literal. The two
    // bytes promise five entries, and none follow.
    EXPECT_FALSE(helpfile::read_binary(std::string("\x05\x00", 2), error));
    EXPECT_NE(error.find("cut short"), std::string::npos);
    std::string one = helpfile::write_binary({{"k", "", 10, {"abc", "def"}}});
    // The three bytes cut off are the last character and its CR LF. The index stays whole, so the
    // reader gets as far as the text and can name the entry.
    EXPECT_FALSE(helpfile::read_binary(one.substr(0, one.size() - 3), error));
    EXPECT_NE(error.find("[k]: its text ends"), std::string::npos);
}

TEST(help_file, a_delivered_question_in_its_box) {
    pc::headless h;
    screen::display d(h.machine());
    d.video_init(0xFF);
    std::string diff;
    // The box is compared while it waits for a key, because it is gone from the screen once
    // help_box returns. The same callback then supplies the answer.
    h.on_wait([&](pc::headless& t, const pc::wait_info&) {
        // clang-format off
        diff = t.compare_text(3, 1, {
            "┌─[Entry Complete?]─────────────────────────────────────┐",
            "│Is everything in this entry correct?                   │",
            "│Y keeps it as it stands; N takes you back to change it.│",
            "└─[Enter Y or N]────────────────────────────────────────┘",
        });
        // clang-format on
        t.key("y");
    });
    int answer = 0;
    h.run([&](pc::machine&) { answer = screen::help_box(d, "msg4", 1, 3, 1, 0x70, KLHELP_IDX); });
    EXPECT_EQ(diff, "");
    // This also shows that the comparison took place: diff starts out empty, but the 'y' comes
    // from the callback alone.
    EXPECT_EQ(answer, 1);
}

}  // namespace
