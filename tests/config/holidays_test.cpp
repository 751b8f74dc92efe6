// Holidays and vacations: the list and the ten steps of an entry's edit.
#include <gtest/gtest.h>

#include "config_fixture.h"
#include "store/calendar.h"

namespace {

// Drives the holiday list of klconfig through scripted keys and compares the stored day numbers,
// labels and screen rows with what is expected. The table-driven test opens the first entry, plays
// the steps of a case, leaves the program and reads the settings file back. The two screen tests
// stop the run at its first idle wait instead, so nothing they show depends on a save. Years are
// counted from 1900 throughout, so 126 is 2026.
int32_t day(int month, int d, int year) { return store::date_to_day_number(month, d, year); }

// Opens the list and enters the first entry's start date.
void open_first_entry(test::config_fixture& f) { f.h.keys({"Down", "Down", "Enter", "Enter"}); }
// Call it once the entry's edit is over and before run(); it only queues keys, and saved() has the
// edit to read only after this exit.
void leave(test::config_fixture& f) { f.h.keys({"Esc", "Esc", "Enter"}); }

// A day number of 0 means no date. The label is compared at its full ten characters, so a shorter
// one must be padded with spaces, as in "New Year  ".
struct holiday_case {
    std::string_view name;
    std::vector<std::string_view> steps;     // typed digits, or keys in angle brackets
    std::vector<std::string_view> messages;  // in the order they appear
    int32_t start, end;
    std::string_view label;
};

// clang-format off
const holiday_case cases[] = {
    {"an empty entry left as it is stays empty", {"<Enter>"}, {}, 0, 0, "          "},
    {"12/31/79 is refused, then the entry is left empty", {"123179", "<Enter>", "<Enter>", "<Enter>"},
     {"Invalid Start Date"}, 0, 0, "          "},
    {"01/01/80 is the first day taken", {"010180", "<Enter>", "<Enter>", "New Year", "<Enter>"}, {},
     day(1, 1, 80), day(1, 1, 80), "New Year  "},
    {"12/31/69 is 2069, the last day taken", {"123169", "<Enter>", "<Enter>", "<Enter>"}, {},
     day(12, 31, 169), day(12, 31, 169), "          "},
    {"02/29/27, a day that does not exist, is refused as a start", {"022927", "<Enter>", "<Enter>", "<Enter>"},
     {"Invalid Start Date"}, 0, 0, "          "},
    {"02/29/28 is a day", {"022928", "<Enter>", "<Enter>", "<Enter>"}, {}, day(2, 29, 128), day(2, 29, 128), "          "},
    {"an end before the start is refused and asked again",
     {"070488", "<Enter>", "070388", "<Enter>", "<Enter>", "070688", "<Enter>", "<Enter>"},
     {"Invalid End Date"}, day(7, 4, 88), day(7, 6, 88), "          "},
    {"02/30/88 as an end date is refused", {"070488", "<Enter>", "023088", "<Enter>", "<Enter>", "<Enter>", "<Esc>"},
     {"Invalid End Date"}, day(7, 4, 88), day(7, 4, 88), "          "},
    {"an end that a later start left behind is offered as the start",
     {"070488", "<Enter>", "070588", "<Enter>", "<Enter>", "<Enter>", "080188", "<Enter>", "<Enter>", "<Enter>"}, {},
     day(8, 1, 88), day(8, 1, 88), "          "},
    {"Esc after the start date keeps it and nothing more", {"122426", "<Esc>"}, {}, day(12, 24, 126), 0, "          "},
    {"a range into the next century", {"122426", "<Enter>", "010227", "<Enter>", "Christmas", "<Enter>"}, {},
     day(12, 24, 126), day(1, 2, 127), "Christmas "},
};
// clang-format on

TEST(holidays, an_entry_is_edited_in_its_ten_steps) {
    for (const holiday_case& k : cases) {
        // A new directory and settings file for every case, so entry 0 is empty again and no
        // earlier edit shows through.
        test::config_fixture f(test::some_settings());
        open_first_entry(f);
        std::vector<std::string> messages;
        for (std::string_view s : k.steps) {
            // A step must not be empty, since front() is read, and typed text cannot begin with
            // '<'. "<Enter>" has 7 characters, so substr(1, 5) leaves "Enter".
            if (s.front() == '<') {
                f.h.key(s.substr(1, s.size() - 2));
            } else {
                f.h.type(s);
            }
            // Queued after each step but run only inside f.run(), when the loop is over: it may
            // use messages, which still lives, but not s. Looking after every step also catches a
            // message that stays too long, as it would be recorded twice. For "123179" the first
            // Enter brings up the message and the second dismisses it, which gives one entry.
            f.h.then([&](pc::headless& t) {
                std::string line = t.text(4, 3, 20);
                if (t.text(6, 3, 25) == "Press any key to continue")
                    messages.push_back(line.substr(0, line.find_last_not_of(' ') + 1));
            });
        }
        leave(f);
        f.run();
        // Kept in a local because h refers into it; saved() returns a new object at each call.
        const store::settings_file saved = f.saved();
        const store::holiday_entry& h = saved.holidays[0];
        EXPECT_EQ(h.start_day, k.start) << k.name;
        EXPECT_EQ(h.end_day, k.end) << k.name;
        EXPECT_EQ(std::string(h.label.data(), 10), k.label) << k.name;
        std::vector<std::string> want(k.messages.begin(), k.messages.end());
        EXPECT_EQ(messages, want) << k.name;
        EXPECT_EQ(f.status, 0) << k.name;
    }
}

TEST(holidays, the_list_shows_every_entry_and_up_on_the_first_moves_to_the_last) {
    store::settings_file s = test::some_settings();
    s.holidays[0] = {day(12, 24, 126), day(1, 2, 127), {'C', 'h', 'r', 'i', 's', 't', 'm', 'a', 's', ' '}, {}};
    // With an end of 0 the To Date column stays blank. Entry 1 between the two is left unset and
    // must still take a row, shown as "Empty".
    s.holidays[2] = {day(7, 4, 88), 0, {'J', 'u', 'l', 'y', ' ', ' ', ' ', ' ', ' ', ' '}, {}};
    test::config_fixture f(s);
    f.h.keys({"Down", "Down", "Enter", "Up"});
    f.run([](pc::headless& t) {
        // clang-format off
        EXPECT_EQ(t.compare_text(0, 23, {"┌────────────────────────────────┐",
                                         "│  Holiday & Vacation Schedule   │",
                                         "│                                │",
                                         "│ From Date To Date  Description │",
                                         "│ 12/24/26  01/02/27 Christmas   │",
                                         "│                    Empty       │",
                                         "│ 07/04/88           July        │"}),
                  "");
        // clang-format on
        EXPECT_EQ(t.text(23, 24, 32), "                    Empty       ");
        // Entry i is drawn on row 4 + i, so row 23 is entry 19, and columns 24 to 55 are the 32
        // inside the frame.
        EXPECT_EQ(t.attr(23, 24), 0x70);  // the bar on entry 19
        EXPECT_EQ(t.attr(23, 55), 0x70);
        EXPECT_EQ(t.attr(4, 24), 0x07);
        return false;
    });
}

TEST(holidays, an_edited_entry_shows_at_once_in_the_list) {
    test::config_fixture f(test::some_settings());
    open_first_entry(f);
    // Esc straight after the date ends the edit with no end date or label; the row then shows the
    // start alone, without the word "Empty".
    f.h.type("122426").key("Esc");
    f.run([](pc::headless& t) {
        EXPECT_EQ(t.text(4, 24, 32), " 12/24/26                       ");
        return false;
    });
}

}  // namespace
