// Delete, move and copy: which days and records each scope reaches, the boxes that ask for dates and
// times, conflicts and full days.  Expected days are worked out here with std::chrono.
#include "planner/scopes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "pc/headless.h"
#include "store/calendar.h"
#include "support/planner_fixture.h"

namespace {

using namespace std::chrono;
using planner::slot_ref;

// The planner's day count of a civil date: 1 January 1900 is 693961.
int32_t dn(year_month_day d) { return static_cast<int32_t>(sys_days{d}.time_since_epoch().count()) + 719528; }
// The inverse of `dn`: 719528 is the planner's number for 1 January 1970, where the chrono day
// count is 0, so 693961 gives -25567 and so 1 January 1900.
year_month_day civil(int32_t n) { return year_month_day{sys_days{days{n - 719528}}}; }
// Years are held as an offset from 1900, so 2026 becomes 126. Hour and quarter pass through
// unchecked, which lets a test put hour 24 or a reminder's 30 in them.
slot_ref slot(year_month_day d, int hour, int quarter) {
    return {static_cast<int>(static_cast<unsigned>(d.month())), static_cast<int>(static_cast<unsigned>(d.day())),
            static_cast<int>(d.year()) - 1900, hour, quarter};
}

// A copy of the fields the tests compare, so that a check does not hold pointers into the store's
// own lists.
struct stored_record {
    int hour, quarter;
    bool reminder;
    std::string message;
};

// Setup and checks go through `on_machine`. The action under test goes through `drive`, which
// plays the keys queued on `h` beforehand. Each of the two opens and closes the store itself, so
// they must not be nested.
struct fixture : test::planner_fixture {
    std::vector<std::string> seen;  // what the waits after the script met: box titles, conflict lines

    using planner_fixture::planner_fixture;

    void on_machine(const std::function<void()>& work) {
        // Drops the handler an earlier `drive` set, so that setup and checks add nothing to
        // `seen`.
        h.on_wait(nullptr);
        h.run([&](pc::machine&) {
            p->store.open_store();
            work();
            p->store.close_store();
        });
    }
    // Needs an open store, so call it inside `on_machine`. The ASSERT leaves only this helper, not
    // the test that called it.
    void add(const slot_ref& s, const char* message, bool reminder = false) {
        store::appt_record* r = p->store.get_record(s.month, s.day, s.year, s.hour, s.quarter, reminder);
        ASSERT_NE(r, nullptr);
        r->hour = static_cast<uint8_t>(s.hour), r->quarter = static_cast<uint8_t>(s.quarter), r->length = 2;
        r->marks = reminder ? store::mark_reminder : store::mark_alarm;
        // strncpy fills the rest of the 40 bytes with zeros but writes no terminator for a text of
        // 40 characters or more, so keep messages shorter than that.
        std::strncpy(r->message.data(), message, 40);
    }
    // Gives the records in the order of the day's list. A day for which `load_day` returns null
    // gives an empty vector, so callers must not take `front()` without knowing a record is there.
    std::vector<stored_record> day(int32_t n) {
        std::vector<stored_record> out;
        slot_ref s = slot(civil(n), 0, 0);
        if (store::day_slot* d = p->store.load_day(s.month, s.day, s.year))
            for (store::appt_record* r = d->first; r; r = r->next)
                if (!(r->marks & store::mark_deleted))
                    out.push_back({r->hour, r->quarter, r->is_reminder(), r->message.data()});
        return out;
    }
    // The title of the message box up now, or "none".
    static std::string title(const pc::headless& t) {
        // Message boxes have their corner in column 1 of row 3. The help window starts in column 0
        // of the same row, so it does not pass for one.
        if (t.text(3, 1, 3) != "┌─[") return "none";
        std::string s = t.text(3, 4, 30);
        return s.substr(0, s.find(']'));
    }
    // A script step: notes the message box that is up and answers it with Enter.
    void box() {
        // The title is read in a step of its own before Enter is sent, because the key takes the
        // box away.
        h.then([this](pc::headless& t) { seen.push_back(title(t)); }).key("Enter");
    }
    // Runs `work` on the open store with the script given; a wait after the script notes a conflict
    // window or message box and answers it with Enter.
    void drive(const std::function<void()>& work) {
        // Set before the run, as the boxes come up while `work` is still executing. The conflict
        // window is tested first, by its text at row 16.
        h.on_wait([this](pc::headless& t, const pc::wait_info&) {
            if (t.text(16, 27, 9) == "There is ") {
                // 17 cells hold the date and time, as in "05/29/26 09:15 am", and 12 cells the
                // start of the message. Expected lines are therefore cut or padded with blanks to
                // 12: "Already there" reads "Already ther".
                seen.push_back("conflict " + t.text(18, 27, 17) + " " + t.text(19, 27, 12));
                t.key("Enter");
            } else if (title(t) != "none") {
                seen.push_back(title(t));
                t.key("Enter");
            } else {
                // Anything else waiting for a key means the script ended too early. The word in
                // `seen` fails the test's comparison, and stopping keeps the run from waiting
                // forever.
                seen.push_back("stuck");
                t.stop();
            }
        });
        h.run([&](pc::machine&) {
            p->store.open_store();
            work();
            p->store.close_store();
        });
        // Runs after the store is closed, so every driven test also checks that the files it
        // leaves behind are consistent.
        EXPECT_TRUE(store::check_database((dir / "kalend.idx").string()).empty());
    }
    // Runs the function box's choice on the appointment at `source`.
    void run(int choice, const slot_ref& source) {
        drive([&] {
            // The function box works on a copy by value, which stays valid when the original is
            // deleted or moved. The appointment must exist at `source`, as the lookup is
            // dereferenced at once; the last argument 0 asks for an appointment and not a
            // reminder.
            store::appt_record copy =
                *p->store.lookup_record(source.month, source.day, source.year, source.hour, source.quarter, 0);
            // The copy is not part of any day's list, so it must not carry the link to the
            // original's neighbour.
            copy.next = nullptr;
            planner::run_function(*p, choice, copy, source);
        });
    }
    // `item` counts from 0 at the top of the list: 0 sends Enter alone, 3 sends Down three times
    // first.
    void pick(int item) {
        for (int i = 0; i < item; ++i) h.key("Down");
        h.key("Enter");
    }
};

// Typing a date or a time into a box field: its digits, then Enter.
std::string digits(year_month_day d) {
    char b[16];
    // Month, day and year take two digits each, so 3 May 2026 gives "050326". The remainder by 100
    // cuts the year to 26 and keeps each part within its two places.
    std::snprintf(b, sizeof b, "%02u%02u%02u", static_cast<unsigned>(d.month()) % 100,
                  static_cast<unsigned>(d.day()) % 100, static_cast<unsigned>(static_cast<int>(d.year()) % 100));
    return b;
}

// ISO numbering runs from Monday 1 to Sunday 7, so Sunday 12 April 2026 goes back six days to the
// 6th and a Monday gives itself.
int32_t monday_of(int32_t n) { return n - static_cast<int32_t>(weekday{sys_days{civil(n)}}.iso_encoding()) + 1; }
// chrono's `last` settles the month's length, leap years included: any day in April gives the
// 30th.
int32_t last_of_month(int32_t n) {
    year_month_day d = civil(n);
    return dn(year_month_day{d.year() / d.month() / last});
}

// The source at 2:30 pm; every day around it holds appointments at 8:00, 2:30 and 2:45 and a reminder at 2:30.
constexpr int src_hour = 14, src_quarter = 2;

// For each row a fresh data base gets 51 equal days, the scope runs once, and every appointment is
// compared with the row's own rule. This finds records deleted too many as well as records missed.
TEST(delete_scopes, each_scope_reaches_the_days_and_starts_it_names) {
    struct row {
        const char* name;
        year_month_day source;
        int item;                               // in the delete list
        std::function<void(fixture&)> answers;  // after the pick
        // `n` is the day looked at and `s` the source's day, both as day counts; true means the
        // appointment at that hour and quarter must be gone.
        std::function<bool(int32_t n, int32_t s, int hour, int quarter)> deleted;
    };
    // The source's own start counts as part of the rest: 2:30 and 2:45 go, 8:00 stays.
    auto at_or_after = [](int h, int q) { return h > src_hour || (h == src_hour && q >= src_quarter); };
    auto yes = [](fixture& f) { f.h.key("y"); };
    const year_month_day may3 = 2026y / May / 3;
    const row rows[] = {
        {"this appointment", 2026y / April / 12, 0, yes,
         [](int32_t n, int32_t s, int h, int q) { return n == s && h == src_hour && q == src_quarter; }},
        {"this day", 2026y / April / 12, 1, yes, [](int32_t n, int32_t s, int, int) { return n == s; }},
        {"this week on a Sunday", 2026y / April / 12, 2, yes,
         [](int32_t n, int32_t s, int, int) { return n >= s - 6 && n <= s; }},
        {"this week on a Monday", 2026y / April / 13, 2, yes,
         [](int32_t n, int32_t s, int, int) { return n >= s && n <= s + 6; }},
        {"this month", 2026y / April / 10, 3, yes,
         [](int32_t n, int32_t s, int, int) { return civil(n).month() == civil(s).month(); }},
        {"rest of this day", 2026y / April / 12, 4, yes,
         [=](int32_t n, int32_t s, int h, int q) { return n == s && at_or_after(h, q); }},
        {"rest of this week on a Sunday", 2026y / April / 12, 5, yes,
         [=](int32_t n, int32_t s, int h, int q) { return n == s && at_or_after(h, q); }},
        {"rest of this week on a Wednesday", 2026y / April / 15, 5, yes,
         [=](int32_t n, int32_t s, int h, int q) {
             // From Wednesday the 15th the days 16 to 19 April go whole, since Monday the 13th
             // plus 6 is Sunday the 19th. The 15th itself loses only 2:30 and 2:45.
             return (n == s && at_or_after(h, q)) || (n > s && n <= monday_of(s) + 6);
         }},
        {"rest of this month on 10 April", 2026y / April / 10, 6, yes,
         [=](int32_t n, int32_t s, int h, int q) {
             // The 10th loses what starts at 2:30 or later, and 11 to 30 April go whole; 1 May is
             // untouched.
             return (n == s && at_or_after(h, q)) || (n > s && n <= last_of_month(s));
         }},
        {"until 3 May 2:30 pm", 2026y / April / 10, 7,
         [=](fixture& f) {
             // The first y accepts the date and time, the second answers the question before
             // deleting. The copy tests need only the first.
             f.h.type(digits(may3)).key("Enter").type("0230").key("Enter").type("pm").key("Enter").key("y").key("y");
         },
         [=](int32_t n, int32_t s, int h, int q) {
             if (n == s) return at_or_after(h, q);
             // The end moment is included: on 3 May the appointments at 8:00 and 2:30 go, and 2:45
             // stays.
             if (n == dn(may3)) return !at_or_after(h, q) || (h == src_hour && q == src_quarter);
             return n > s && n < dn(may3);
         }},
        {"every week until", 2026y / April / 10, 8,
         [=](fixture& f) { f.h.type(digits(may3)).key("Enter").key("y").key("y"); },
         [=](int32_t n, int32_t s, int h, int q) {
             // From 10 April this means the 10th, 17th, 24th and 1 May; 8 May lies past the until
             // date.
             return n >= s && n <= dn(may3) && (n - s) % 7 == 0 && h == src_hour && q == src_quarter;
         }},
        {"every other week until", 2026y / April / 10, 9,
         [=](fixture& f) { f.h.type(digits(may3)).key("Enter").key("y").key("y"); },
         [=](int32_t n, int32_t s, int h, int q) {
             // Only 10 and 24 April match, as the next step of 14 days is 8 May.
             return n >= s && n <= dn(may3) && (n - s) % 14 == 0 && h == src_hour && q == src_quarter;
         }},
        {"same weekday of month until 10 May", 2026y / April / 10, 10,
         [](fixture& f) { f.h.type("051026").key("Enter").key("y").key("y"); },
         [=](int32_t n, int32_t s, int h, int q) {
             year_month_day d = civil(n), src = civil(s);
             // Two days match when they are the same weekday and the same occurrence of it in
             // their month. For 10 April (10 - 1) / 7 is 1, the second Friday, and 8 May gives (8
             // - 1) / 7, also 1.
             bool same = weekday{sys_days{d}} == weekday{sys_days{src}} &&
                         (static_cast<unsigned>(d.day()) - 1) / 7 == (static_cast<unsigned>(src.day()) - 1) / 7;
             return same && n >= s && d <= 2026y / May / 10 && h == src_hour && q == src_quarter;
         }},
        {"same date of month until 10 May", 2026y / April / 10, 11,
         [](fixture& f) { f.h.type("051026").key("Enter").key("y").key("y"); },
         [=](int32_t n, int32_t s, int h, int q) {
             // 10 May is both the until date and the last day filled, s + 30, so this row also
             // shows that the until date is included.
             return civil(n).day() == civil(s).day() && n >= s && civil(n) <= 2026y / May / 10 && h == src_hour &&
                    q == src_quarter;
         }},
        {"answered N", 2026y / April / 10, 3, [](fixture& f) { f.h.key("n"); },
         [](int32_t, int32_t, int, int) { return false; }},
        {"Escape in the date box", 2026y / April / 10, 8, [](fixture& f) { f.h.key("Esc"); },
         [](int32_t, int32_t, int, int) { return false; }},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        fixture f;
        const int32_t s = dn(r.source);
        f.on_machine([&] {
            // The range reaches past both ends of the source's month and week, so a scope that ran
            // over would hit a record here: for 10 April it covers 21 March to 10 May.
            for (int32_t n = s - 20; n <= s + 30; ++n) {
                f.add(slot(civil(n), 8, 0), "early");
                // Only the source carries its text. The repeating scopes must find the others by
                // day and time, not by message.
                f.add(slot(civil(n), src_hour, src_quarter), n == s ? "source" : "other text");
                f.add(slot(civil(n), src_hour, src_quarter + 1), "late");
                f.add(slot(civil(n), src_hour, 30), "reminder", true);
            }
        });
        // Keys are queued after the setup run and before the run that is to use them. Keep this
        // order in new tests.
        f.pick(r.item);
        r.answers(f);
        f.run(planner::choice_delete, slot(r.source, src_hour, src_quarter));
        // `front()` is evaluated only when the check fails, and then `seen` is not empty.
        EXPECT_TRUE(f.seen.empty()) << f.seen.front();
        f.on_machine([&] {
            for (int32_t n = s - 20; n <= s + 30; ++n) {
                std::set<std::pair<int, int>> kept;
                int reminders = 0;
                for (const stored_record& x : f.day(n)) {
                    if (x.reminder) ++reminders;
                    else kept.insert({x.hour, x.quarter});
                }
                // No scope may take a reminder, not even those that clear whole days.
                EXPECT_EQ(reminders, 1) << n - s;
                for (std::pair<int, int> at : {std::pair{8, 0}, {src_hour, src_quarter}, {src_hour, src_quarter + 1}})
                    EXPECT_EQ(kept.count(at) == 0, r.deleted(n, s, at.first, at.second))
                        << "day " << n - s << " at " << at.first << ":" << at.second;
            }
        });
    }
}

// Calls the date functions directly, with no screen or store. The expected list comes from testing
// each civil day against the row's rule, so it shares no stepping logic with the planner.
TEST(repetitions, the_days_each_pattern_reaches) {
    struct row {
        const char* name;
        year_month_day source, until;
        int pattern;  // 0 weekly, 1 every other week, 2 same weekday of month, 3 same date of month
        bool copy;    // copies start after the source's day or month
        std::function<bool(year_month_day)> expected;
    };
    // A weekday's fifth occurrence can only fall on the 29th, 30th or 31st. Months without one are
    // skipped, not moved to the fourth.
    auto fifth_friday = [](year_month_day d) {
        return weekday{sys_days{d}} == Friday && static_cast<unsigned>(d.day()) > 28;
    };
    const row rows[] = {
        {"fifth Friday", 2026y / January / 30, 2027y / December / 31, 2, true,
         [=](year_month_day d) { return fifth_friday(d) && d > 2026y / January / 30; }},
        {"the 31st", 2026y / January / 31, 2027y / December / 31, 3, true,
         [](year_month_day d) { return d.day() == 31d && d > 2026y / January / 31; }},
        {"third Friday: 16 January until 2 February", 2026y / January / 16, 2026y / February / 2, 2, true,
         [](year_month_day d) { return d == 2026y / February / 20; }},
        {"third Friday, delete from its own month", 2026y / January / 16, 2026y / March / 19, 2, false,
         [](year_month_day d) {
             // 20 March is expected although the until date is the 19th, because pattern 2 reaches
             // by month. The source's own day comes first, as a delete includes it.
             return d == 2026y / January / 16 || d == 2026y / February / 20 || d == 2026y / March / 20;
         }},
        {"29 February of leap years only", 2024y / February / 29, 2029y / March / 1, 3, true,
         [](year_month_day d) {
             // February counts only in 2028; 2025, 2026, 2027 and 2029 have no 29th and must not
             // give 28 February or 1 March in its place.
             return d == 2028y / February / 29 ||
                    (d.day() == 29d && d.month() != February && d > 2024y / February / 29);
         }},
        {"weekly from the next week", 2026y / April / 10, 2026y / May / 8, 0, true,
         [](year_month_day d) {
             return d == 2026y / April / 17 || d == 2026y / April / 24 || d == 2026y / May / 1 || d == 2026y / May / 8;
         }},
        {"every other week with the source", 2026y / April / 10, 2026y / May / 7, 1, false,
         [](year_month_day d) { return d == 2026y / April / 10 || d == 2026y / April / 24; }},
        {"an until date before the source", 2026y / April / 10, 2026y / April / 1, 3, false,
         [](year_month_day) { return false; }},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const int32_t s = dn(r.source), until = dn(r.until);
        std::vector<int32_t> got;
        // The weekly function takes its first date as given, so a copy's first step of 7 or 14
        // days is added here. The monthly functions get the source and decide by the copy flag
        // whether its own month counts.
        switch (r.pattern) {
        case 0: got = planner::weekly_dates(r.copy ? s + 7 : s, 7, until); break;
        case 1: got = planner::weekly_dates(r.copy ? s + 14 : s, 14, until); break;
        case 2: got = planner::monthly_weekday_dates(s, r.copy, until); break;
        default: got = planner::monthly_date_dates(s, r.copy, until); break;
        }
        // A month whose first day is not after the until date counts even when its occurrence is.
        auto in_reach = [&](int32_t n) {
            // With until 2 February 2026, the third Friday, 20 February, counts because 1 February
            // is not after the 2nd. The other patterns compare the day itself.
            return r.pattern == 2 ? dn(civil(n).year() / civil(n).month() / 1) <= until : n <= until;
        };
        std::vector<int32_t> want;
        // The scan goes 31 days past the until date to find such late occurrences. It collects in
        // ascending order, so the comparison also requires the planner's dates to be sorted and
        // without duplicates.
        for (int32_t n = s - 400; n <= until + 31; ++n)
            if (r.expected(civil(n)) && in_reach(n)) want.push_back(n);
        EXPECT_EQ(got, want);
    }
}

// The fifth Fridays after 30 January 2026 and within the year are 29 May, 31 July and 30 October.
// May clashes and the walk goes on, so two copies must be there.
TEST(copy_scopes, copies_land_at_the_source_start_on_each_day_and_leave_reminders_and_the_source) {
    fixture f;
    const year_month_day src = 2026y / January / 30;  // a fifth Friday
    f.on_machine([&] {
        f.add(slot(src, 9, 1), "Board");
        f.add(slot(2026y / May / 29, 9, 1), "Already there");  // the May copy meets it
        // A reminder at the same hour and quarter is no clash, so the July copy must still be
        // placed.
        f.add(slot(2026y / July / 31, 9, 1), "Reminder", true);
    });
    f.pick(3);  // same day of month until...
    f.h.type(digits(2026y / December / 31)).key("Enter").key("y");
    f.run(planner::choice_copy, slot(src, 9, 1));
    EXPECT_EQ(f.seen, std::vector<std::string>{"conflict 05/29/26 09:15 am Already ther"});
    f.on_machine([&] {
        for (year_month_day d : {2026y / January / 30, 2026y / July / 31, 2026y / October / 30}) {
            std::vector<stored_record> rs = f.day(dn(d));
            ASSERT_FALSE(rs.empty());
            // Picks the appointment by its kind, as July's list also holds the reminder and the
            // order of the two is not what is tested.
            auto board = std::find_if(rs.begin(), rs.end(), [](const stored_record& x) { return !x.reminder; });
            ASSERT_NE(board, rs.end());
            EXPECT_EQ(board->message, "Board");
            // Quarters since midnight: 9 * 4 + 1 is 37, which is 9:15.
            EXPECT_EQ(board->hour * 4 + board->quarter, 37);
        }
        EXPECT_EQ(f.day(dn(2026y / July / 31)).size(), 2u);  // the reminder stays beside the copy
        EXPECT_EQ(f.day(dn(2026y / May / 29)).front().message, "Already there");
        EXPECT_EQ(f.day(dn(2026y / May / 29)).size(), 1u);
    });
}

// Calls the box directly. `from` is the moment it offers, and the same variable receives the
// answer, so each row checks the return value, the final moment and the messages met on the way.
TEST(date_time_box, every_check_its_message_and_the_moment_it_gives) {
    struct row {
        const char* name;
        int start_hour;
        slot_ref from;
        std::function<void(fixture&)> script;
        int result;
        slot_ref target;
        std::vector<std::string> boxes;
        std::string shown;  // the box as it opened
    };
    const slot_ref nine_15{4, 10, 126, 9, 1};
    auto typed = [](std::string date, std::string time, std::string ampm) {
        // Captured by value, as the script runs after `typed` has returned and its parameters are
        // gone.
        return
            [=](fixture& f) { f.h.type(date).key("Enter").type(time).key("Enter").type(ampm).key("Enter").key("y"); };
    };
    const row rows[] = {
        {"2:45 pm of another day",
         8,
         nine_15,
         typed("050326", "0245", "pm"),
         0,
         {5, 3, 126, 14, 3},
         {},
         "04/10/26 09:15 am"},
        {"minutes round down to the quarter", 8, nine_15, typed("041026", "0950", "am"), 0, {4, 10, 126, 9, 3}, {}, ""},
        {"12 pm is noon", 8, nine_15, typed("041026", "1200", "pm"), 0, {4, 10, 126, 12, 0}, {}, ""},
        {"0 pm is noon too", 8, nine_15, typed("041026", "0000", "pm"), 0, {4, 10, 126, 12, 0}, {}, ""},
        {"12 am is hour 24 when the map shows it",
         10,
         {4, 10, 126, 10, 0},
         typed("041026", "1200", "am"),
         0,
         {4, 10, 126, 24, 0},
         {},
         ""},
        {"hour 24 is offered as 12 am and kept",
         10,
         {4, 10, 126, 24, 2},
         [](fixture& f) {
             // Enter three times keeps the offered date, time and am or pm. Hour 24 shows as 12:30
             // am and must come back as 24, not as hour 0 of the same day.
             f.h.keys({"Enter", "Enter", "Enter", "y"});
         },
         0,
         {4, 10, 126, 24, 2},
         {},
         "04/10/26 12:30 am"},
        {"noon is offered as 12 pm",
         8,
         {4, 10, 126, 12, 0},
         [](fixture& f) {
             f.h.keys({"Enter", "Enter", "Enter", "y"});
         },
         0,
         {4, 10, 126, 12, 0},
         {},
         "04/10/26 12:00 pm"},
        {"every wrong value said and typed again",
         8,
         nine_15,
         [](fixture& f) {
             f.h.type("133126").key("Enter");
             f.box();  // no month 13
             f.h.type("022927").key("Enter");
             f.box();  // 2027 is no leap year
             // The accepted 28 February 2028 is not asked for again; the two bad times that follow
             // repeat only the time.
             f.h.type("022828").key("Enter").type("1300").key("Enter");
             f.box();  // no hour 13
             f.h.type("0760").key("Enter");
             f.box();  // no minute 60
             f.h.type("0700").key("Enter").type("x").key("Enter");
             f.box();  // neither am nor pm
             f.h.type("am").key("Enter").key("y");
             // This check comes only after the y, when the whole moment is known: hour 7 is before
             // the start hour 8. The date and the am stay, so typing 1100 and Enter twice leads to
             // 11:00 on the same day.
             f.box();  // 7 am lies before the map: the time again
             f.h.type("1100").key("Enter").key("Enter").key("y");
         },
         0,
         {2, 28, 128, 11, 0},
         {"Date", "Date", "Time", "Time", "am or pm", "Time"},
         ""},
        {"N goes back to the date, Up from the time too",
         8,
         nine_15,
         [](fixture& f) {
             // The n throws nothing away but returns to the date field. 11 April is typed there,
             // Up leaves the time for the date again, and the last date typed, 12 April, is the
             // one that counts.
             f.h.keys({"Enter", "Enter", "Enter", "n"})
                 .type("041126")
                 .key("Enter")
                 .key("Up")
                 .type("041226")
                 .key("Enter");
             f.h.keys({"Enter", "Enter", "y"});
         },
         0,
         {4, 12, 126, 9, 1},
         {},
         ""},
        {"a date of 2090 offered is refused, not taken as 1990",
         8,
         {4, 10, 190, 9, 1},
         [](fixture& f) {
             // Year 190 shows as 90, and accepting it unchanged must bring up the Date message.
             // Only the date is then retyped; Enter keeps 9:15 and am.
             f.h.key("Enter");
             f.box();
             f.h.type("041026").keys({"Enter", "Enter", "Enter", "y"});
         },
         0,
         {4, 10, 126, 9, 1},
         {"Date"},
         "04/10/90 09:15 am"},
        {"Escape gives 27 and leaves the target",
         8,
         nine_15,
         [](fixture& f) { f.h.type("0501").key("Esc"); },
         27,
         nine_15,
         {},
         ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        fixture f([&](store::settings_file& s) { s.block.set(store::setting::start_hour, r.start_hour); });
        std::string shown;
        // Queued ahead of the row's own script, so the fields are read before a key changes them.
        f.h.then([&](pc::headless& t) { shown = t.text(10, 2, 17); });
        r.script(f);
        slot_ref target = r.from;
        // -1 is neither of the expected results, so a box that never returned cannot pass as
        // accepted or escaped.
        int result = -1;
        f.drive([&] { result = planner::ask_date_time(*f.p, target); });
        EXPECT_EQ(result, r.result);
        EXPECT_EQ(std::tie(target.month, target.day, target.year, target.hour, target.quarter),
                  std::tie(r.target.month, r.target.day, r.target.year, r.target.hour, r.target.quarter));
        EXPECT_EQ(f.seen, r.boxes);
        // An empty `shown` means the row does not check the opening text.
        if (!r.shown.empty()) {
            EXPECT_EQ(shown, r.shown);
        }
    }
}

// The day with appointments at 9:15, 10:00 and 2:30 and a reminder, as a test puts it in.
void fill_day(fixture& f, year_month_day d) {
    // The store must be open. The values set here differ from those `add` gives, so a move that
    // dropped the travel, the alarm time or a mark would show.
    store::appt_record* r = f.p->store.get_record(slot(d, 9, 1).month, slot(d, 9, 1).day, slot(d, 9, 1).year, 9, 1, 0);
    r->hour = 9, r->quarter = 1, r->length = 6, r->travel = 25;
    r->marks = store::mark_alarm | store::mark_realarm, r->alarm_hour = 8, r->alarm_minute = 55;
    std::strcpy(r->message.data(), "Dentist");
    std::strcpy(r->place.data(), "Main Street 4");
    f.add(slot(d, 10, 0), "Standup");
    f.add(slot(d, 14, 2), "Review");
    // Shares hour and quarter with the dentist appointment, so a lookup or move that confused the
    // two kinds would be noticed. The day now holds four records.
    f.add(slot(d, 9, 1), "Pills", true);
}

TEST(move_and_copy, one_appointment_travels_whole_and_a_clash_changes_nothing) {
    const year_month_day from = 2026y / April / 10, to = 2026y / May / 3;
    struct row {
        const char* name;
        int choice;
        std::function<void(fixture&)> to_day;  // what the target day holds first
        std::vector<std::string> boxes;
        bool placed, source_kept;
    };
    const row rows[] = {
        {"move", planner::choice_move, nullptr, {}, true, false},
        {"copy", planner::choice_copy, nullptr, {}, true, true},
        {"move onto a clash",
         planner::choice_move,
         [&](fixture& f) { f.add(slot(to, 14, 3), "Lunch"); },
         {"conflict 05/03/26 02:45 pm Lunch       "},
         false,
         true},
        {"move onto a full day",
         planner::choice_move,
         [&](fixture& f) {
             // Ten records from 8:00 to 10:15 (i = 9 gives hour 10, quarter 1) fill the day but
             // leave 2:45 pm free, so the refusal comes from the count and not from a clash.
             for (int i = 0; i < 10; ++i) f.add(slot(to, 8 + i / 4, i % 4), "Busy");
         },
         {"Day Full"},
         false,
         true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        fixture f;
        f.on_machine([&] {
            fill_day(f, from);
            // An empty std::function throws when called, so rows without a prepared target day are
            // passed over.
            if (r.to_day) r.to_day(f);
        });
        f.pick(0);
        f.h.type(digits(to)).key("Enter").type("0245").key("Enter").type("pm").key("Enter").key("y");
        f.run(r.choice, slot(from, 9, 1));
        EXPECT_EQ(f.seen, r.boxes);
        f.on_machine([&] {
            const store::appt_record* moved = f.p->store.lookup_record(5, 3, 126, 14, 3, 0);
            // The text is compared as well because in the clash row the lookup does find a record,
            // "Lunch", at the target time.
            EXPECT_EQ(moved && std::string(moved->message.data()) == "Dentist", r.placed);
            if (r.placed) {
                EXPECT_EQ(std::string(moved->place.data()), "Main Street 4");
                EXPECT_EQ(moved->length, 6);
                EXPECT_EQ(moved->travel, 25);
                EXPECT_EQ(moved->marks, store::mark_alarm | store::mark_realarm);
                // The alarm stays at 8:55 although the appointment went from 9:15 to 14:45: it is
                // carried over, not shifted.
                EXPECT_EQ(moved->alarm_hour * 60 + moved->alarm_minute, 8 * 60 + 55);
            }
            std::vector<stored_record> left = f.day(dn(from));
            // Three appointments and the reminder; a move takes away one.
            EXPECT_EQ(left.size(), r.source_kept ? 4u : 3u);
            bool kept =
                std::any_of(left.begin(), left.end(), [](const stored_record& x) { return x.message == "Dentist"; });
            EXPECT_EQ(kept, r.source_kept);
        });
    }
}

TEST(move_and_copy, a_whole_day_moves_around_its_clashes_and_never_its_reminders) {
    const year_month_day from = 2026y / April / 10, to = 2026y / April / 14;
    struct row {
        const char* name;
        year_month_day target;
        std::vector<std::string> boxes;
        size_t left, arrived;  // records on the source day and the target day afterwards
    };
    // In the first row 9:15 and 2:30 go over, so 10:00 and the reminder stay and the target has 2
    // + 1 records. Onto itself, each appointment clashes with itself and all four records must
    // survive.
    const row rows[] = {
        {"onto a day with 10:00 taken", to, {"conflict 04/14/26 10:00 am Planning    "}, 2, 3},
        {"onto itself",
         from,
         {"conflict 04/10/26 09:15 am Dentist     ", "conflict 04/10/26 10:00 am Standup     ",
          "conflict 04/10/26 02:30 pm Review      "},
         4,
         4},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        fixture f;
        f.on_machine([&] {
            fill_day(f, from);
            f.add(slot(to, 10, 0), "Planning");
        });
        f.pick(1);
        // Whole days keep their times, so this choice asks for a date only.
        f.h.type(digits(r.target)).key("Enter").key("y");
        f.run(planner::choice_move, slot(from, 9, 1));
        EXPECT_EQ(f.seen, r.boxes);
        f.on_machine([&] {
            EXPECT_EQ(f.day(dn(from)).size(), r.left);
            EXPECT_EQ(f.day(dn(r.target)).size(), r.arrived);
            EXPECT_TRUE(f.p->store.lookup_record(4, 10, 126, 9, 1, 1) != nullptr);  // the reminder stayed
        });
    }
}

TEST(move_and_copy, a_clash_at_noon_reads_12_00_pm_and_at_hour_24_12_00_am) {
    // Both hours show as 12 and differ only in pm and am; dividing by 12 alone would not tell them
    // apart.
    for (auto [hour, line] : {std::pair{12, "conflict 04/11/26 12:00 pm Picnic      "},
                              std::pair{24, "conflict 04/11/26 12:00 am Picnic      "}}) {
        fixture f([](store::settings_file& s) { s.block.set(store::setting::start_hour, 10); });  // to hour 24
        f.on_machine([&] {
            f.add(slot(2026y / April / 10, hour, 0), "Lunch");
            f.add(slot(2026y / April / 11, hour, 0), "Picnic");
        });
        f.pick(0);
        // Only the date is typed. Enter twice keeps the offered time, so the copy meets the picnic
        // at the same hour.
        f.h.type("041126").key("Enter").keys({"Enter", "Enter", "y"});
        f.run(planner::choice_copy, slot(2026y / April / 10, hour, 0));
        EXPECT_EQ(f.seen, std::vector<std::string>{line}) << hour;
    }
}

TEST(copy_scopes, a_data_base_that_runs_full_stops_the_walk_and_keeps_what_it_placed) {
    fixture f;
    // Dates to come only: past ones would leave for their year files to make room.
    const year_month_day src = 2027y / April / 10;
    f.on_machine([&] {
        f.add(slot(src, 9, 0), "Weekly");
        // One day each from 1 January 2028, past the until date, so none can clash with a copy.
        // With the source's day that makes entry_count - 2 entries.
        for (int i = 0; i < store::entry_count - 3; ++i) f.add(slot(civil(dn(2028y / January / 1) + i), 8, 0), "Ahead");
    });
    f.pick(1);  // every week until the end of the year: room for two more dates
    f.h.type("123127").key("Enter").key("y");
    f.run(planner::choice_copy, slot(src, 9, 0));
    // One message for the whole walk: had it gone on, each later week of 2027 would have brought
    // another.
    EXPECT_EQ(f.seen, std::vector<std::string>{"Data Base Full"});
    f.on_machine([&] {
        for (int week = 1; week <= 3; ++week) EXPECT_EQ(f.day(dn(src) + 7 * week).size(), week <= 2 ? 1u : 0u) << week;
    });
}

// A list covers columns 1 to `width` and rows 10 to 9 + `height`, with one item per row inside the
// frame. Height 14 thus holds the twelve delete choices, so a new choice changes the height here.
TEST(pick_lists, each_list_stands_at_row_10_in_its_size_colour_and_help) {
    struct row {
        int choice, width, height;
        store::colour_role colour;
        const char* first_item;
        const char* last_item;
        const char* help_title;
    };
    const row rows[] = {
        {planner::choice_delete, 53, 14, store::colour_role::delete_box, "This appointment",
         "Appointments on same date of month until...", "Delete"},
        {planner::choice_move, 48, 4, store::colour_role::move_box, "This appointment to another date/time",
         "All appointments today to another day", "Move"},
        {planner::choice_copy, 38, 7, store::colour_role::copy_box, "Another day/time", "Same date of month until...",
         "Copy"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.help_title);
        fixture f;
        f.on_machine([&] { f.add(slot(2026y / April / 10, 9, 0), "Source"); });
        std::string corners, first, last;
        uint8_t attr = 0;
        // Colours and texts are read before F1, since the help window covers part of the list.
        f.h.then([&](pc::headless& t) {
            corners = t.text(10, 1, 1) + t.text(10, r.width, 1) + t.text(9 + r.height, 1, 1) +
                      t.text(9 + r.height, r.width, 1);
            first = t.text(11, 3, static_cast<int>(std::strlen(r.first_item)));
            last = t.text(8 + r.height, 3, static_cast<int>(std::strlen(r.last_item)));
            attr = t.attr(10, 1);
        });
        f.h.key("F1");  // the list's help stands at row 3, column 0
        std::string help;
        f.h.then([&](pc::headless& t) {
            // One cell more than the title, to take in the closing bracket.
            help = t.text(3, 0, 3) + t.text(3, 3, static_cast<int>(std::strlen(r.help_title)) + 1);
        });
        // Enter closes the help and Escape then leaves the list, so nothing is chosen.
        f.h.keys({"Enter", "Esc"});
        f.run(r.choice, slot(2026y / April / 10, 9, 0));
        EXPECT_EQ(corners, "┌┐└┘");
        EXPECT_EQ(first, r.first_item);
        EXPECT_EQ(last, r.last_item);
        EXPECT_EQ(attr, f.k.settings.block.colour(r.colour));
        EXPECT_EQ(help, "┌─[" + std::string(r.help_title) + "]");
        EXPECT_TRUE(f.seen.empty());
        f.on_machine([&] { EXPECT_EQ(f.day(dn(2026y / April / 10)).size(), 1u); });  // Escape chose nothing
    }
}

TEST(copy_scopes, a_full_day_is_passed_over_and_the_walk_goes_on) {
    fixture f;
    const year_month_day src = 2026y / April / 10;
    f.on_machine([&] {
        f.add(slot(src, 9, 0), "Weekly");
        // The day's limit of records, placed from 12:00 on, so 9:00 on 17 April is free and only
        // the count stands in the way.
        for (int i = 0; i < store::max_day_records; ++i) f.add(slot(civil(dn(src) + 7), 12 + i / 4, i % 4), "Busy");
    });
    f.pick(1);  // every week until 24 April
    f.h.type("042426").key("Enter").key("y");
    f.run(planner::choice_copy, slot(src, 9, 0));
    // Unlike a full data base, a full day costs only its own copy: the message comes once and 24
    // April still gets its record.
    EXPECT_EQ(f.seen, std::vector<std::string>{"Day Full"});
    f.on_machine([&] {
        EXPECT_EQ(f.day(dn(src) + 7).size(), 10u);
        ASSERT_EQ(f.day(dn(src) + 14).size(), 1u);
        EXPECT_EQ(f.day(dn(src) + 14).front().message, "Weekly");
    });
}

}  // namespace
