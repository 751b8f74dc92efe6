// Year files: a full kalend.idx gives its oldest past dates to kalend-YYYY.idx beside it in one save,
// every date is found again wherever it lives, and the move survives a crash, a kill or a failing
// disk at every file call with each date in exactly one file.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>

#include "pc/headless.h"
#include "store/calendar.h"
#include "store/database.h"
#include "store/year_files.h"
#include "support/faulty_files.h"
#include "support/files.h"
#include "support/read_only_files.h"
#include "support/store_notices.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using test::read_all;
using test::write_all;

// A store on a headless machine, today 22 December 2026; the boxes it shows are kept as their
// titles and answered.
struct bench {
    // The order of these members matters: the display is built on the machine of h, so h must be
    // constructed before it and destroyed after it.
    test::temp_dir dir{"years"};
    pc::headless h;
    screen::display d{h.machine()};
    std::vector<std::string> boxes;        // their titles
    std::vector<std::string> first_lines;  // and their texts' first two lines
    // Month, day and years since 1900, so 126 stands for 2026. The store's own calls count years
    // in the same way.
    std::tuple<int, int, int> today{12, 22, 126};

    bench() {
        // This runs whenever the machine waits for input. Each box is recorded first and then
        // closed with Enter, so a test can't hang on a box it didn't expect.
        h.on_wait([this](pc::headless& t, const pc::wait_info&) {
            std::string top = t.row_text(3);
            size_t a = top.find('['), b = top.find(']');
            // The title is what stands between the brackets. A row without an opening bracket is
            // kept whole, so an unexpected screen shows up in the failed comparison.
            boxes.push_back(a == std::string::npos ? top : top.substr(a + 1, b - a - 1));
            first_lines.push_back(t.text(4, 2, 76) + "|" + t.text(5, 2, 76));
            t.key("Enter");
        });
    }
    fs::path file() const { return dir.path() / "kalend.idx"; }
    std::unique_ptr<store::appointment_store> make_store(bool shown = true) {
        // The hook reads the bench's date at each call through the captured pointer, so the bench
        // must outlive the store.
        store::today_hook hook{[this] { return today; }, {}, {}};
        return std::make_unique<store::appointment_store>(
            file().string(), shown ? test::shown_on(d, KLHELP_IDX, 0x70) : store::notice_sink{}, hook);
    }
    void on_machine(const std::function<void()>& work) {
        h.run([&](pc::machine&) { work(); });
    }
    // Every date with its records, as a fresh store finds them (rolling back a save cut short, or
    // reading around it on a disk it may only read), kalend.idx's and the year files' alike.
    std::string state(bool read_only = false) {
        // The dates are gathered from both places, sorted, and written one per line with their
        // messages, such as "12/23/126: New". Two states can then be compared as plain strings.
        std::string out;
        on_machine([&] {
            // Declared before the store and so destroyed after it: the disk stays read-only until
            // the store is gone.
            std::optional<test::read_only_files> disk;
            if (read_only) disk.emplace(dir.path().string(), test::read_only_kind::disk);
            auto s = make_store(false);
            // A store that won't open becomes text instead of an assertion, so that the caller's
            // comparison fails and shows it.
            if (s->open_store() != 0) {
                out = "cannot open";
                return;
            }
            std::vector<store::date_triple> dates = s->archived_dates();
            // Directory entries with no valid month or no records hold no date and are passed
            // over.
            for (int i = 0; i < store::entry_count; ++i)
                if (const store::day_entry& e = s->entry(i); e.month >= 1 && e.month <= 12 && e.count > 0)
                    dates.emplace_back(e.month, e.day, e.year);
            // Tuples compare by month first, which would put 1/2/125 before 12/17/124. Day numbers
            // give the true order of time.
            std::sort(dates.begin(), dates.end(), [](const auto& a, const auto& b) {
                auto [am, ad, ay] = a;
                auto [bm, bd, by] = b;
                return store::date_to_day_number(am, ad, ay) < store::date_to_day_number(bm, bd, by);
            });
            for (auto [m, dd, y] : dates) {
                out += std::to_string(m) + "/" + std::to_string(dd) + "/" + std::to_string(y) + ":";
                store::day_slot* day = s->load_day(m, dd, y);
                // The records of a day form a linked list. A day that can't be loaded still gets
                // its line, only without messages, so the loss is visible.
                for (store::appt_record* r = day ? day->first : nullptr; r; r = r->next)
                    out += " " + std::string(r->message.data());
                out += "\n";
            }
            s->close_store();
        });
        return out;
    }
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
        // A directory is listed in no fixed order, so the names are sorted before they are
        // compared.
        std::sort(names.begin(), names.end());
        return names;
    }
    // Both checks are needed: the first looks at kalend.idx by itself, the second at the year
    // files beside it, including dates held twice.
    void expect_sound() {
        for (const std::string& p : store::check_database(file().string())) ADD_FAILURE() << "kalend.idx: " << p;
        for (const std::string& p : store::check_year_files(file().string())) ADD_FAILURE() << p;
    }
};

// Writes one appointment on the day with number n and returns it, or null when the store has no
// room for the date. The record is changed in memory here; saving is left to the caller.
store::appt_record* put(store::appointment_store& s, int32_t n, int hour, const std::string& message) {
    int month, day, year;
    store::day_number_to_date(n, month, day, year);
    store::appt_record* r = s.get_record(month, day, year, hour, 0, 0);
    if (!r) return r;
    r->hour = static_cast<uint8_t>(hour), r->length = 2;
    std::strncpy(r->message.data(), message.c_str(), 40);
    return r;
}

// Takes the full year, unlike the store: 2024 is passed on as 124.
int32_t dn(int month, int day, int year) { return store::date_to_day_number(month, day, year - 1900); }

// kalend.idx full: 365 dates from 17 December 2024 on, each with one appointment named for its date.
void fill(bench& b, int32_t first = dn(12, 17, 2024)) {
    b.on_machine([&] {
        auto s = b.make_store(false);
        ASSERT_EQ(s->open_store(), 0);
        // A failed ASSERT leaves only the lambda, not the test that called fill. Each message is
        // the day's number, so a record that ended up under another date would be noticed.
        for (int32_t n = first; n < first + store::entry_count; ++n) ASSERT_TRUE(put(*s, n, 9, std::to_string(n)));
        ASSERT_TRUE(s->close_store());
    });
}

// The 30 dates fall into two years: 17 to 31 December 2024 are 15 dates, and 1 to 15 January 2025
// are the other 15. One move therefore makes two year files.
TEST(year_files, a_new_date_on_a_full_database_moves_the_oldest_30_past_dates_to_their_year_files) {
    bench b;
    fill(b);
    std::string before = b.state();
    std::vector<std::string> notes;
    b.on_machine([&] {
        auto s = b.make_store();
        ASSERT_EQ(s->open_store(), 0);
        ASSERT_TRUE(put(*s, dn(12, 23, 2026), 10, "New"));
        ASSERT_TRUE(s->commit_action());
        notes = s->take_notes();
        // After the move 365 - 30 = 335 entries are left. This date is the second to be added,
        // making 337, so the directory is far from full again.
        ASSERT_TRUE(put(*s, dn(12, 24, 2026), 10, "Room for more"));  // no second move
        ASSERT_TRUE(s->close_store());
    });
    EXPECT_EQ(b.boxes, std::vector<std::string>{"Past Dates Moved"});
    ASSERT_EQ(b.first_lines.size(), 1u);  // nothing of it cut at the frame
    EXPECT_EQ(b.first_lines[0],
              "kalend.idx was full: the past dates 12/17/2024 to 01/15/2025 (30 dates) │   |"
              "moved to kalend-2024.idx and kalend-2025.idx.                           │   ");
    EXPECT_EQ(notes, std::vector<std::string>{"kalend.idx was full: the past dates 12/17/2024 to 01/15/2025 (30 dates) "
                                              "moved to kalend-2024.idx and kalend-2025.idx"});
    EXPECT_EQ(b.files(), (std::vector<std::string>{"kalend-2024.idx", "kalend-2025.idx", "kalend.idx"}));
    std::string after = b.state();
    // The filled dates end on 16 December 2025, so both new ones sort behind them. The rest of the
    // text must be the same whether a date has moved or not.
    EXPECT_EQ(after, before + "12/23/126: New\n12/24/126: Room for more\n");
    b.expect_sound();
    // The year files hold their own dates in kalend.idx's layout: kalend.idx's check passes on them.
    EXPECT_EQ(store::check_database((b.dir.path() / "kalend-2024.idx").string()), std::vector<std::string>{});
}

// Only 20 dates lie before today, fewer than the 30 of a full move, so just those go and today's
// own date stays in kalend.idx.
TEST(year_files, past_days_on_view_move_too_and_stay_on_view) {
    bench b;
    fill(b, dn(12, 2, 2026));  // 20 days before today, then today and 344 to come
    std::string before = b.state();
    std::vector<std::string> notes;
    b.on_machine([&] {
        auto s = b.make_store();
        ASSERT_EQ(s->open_store(), 0);
        // Pinned days must stay usable while their entries move to the other file. 21 December is
        // left unpinned, so both kinds are in the same move.
        for (int d = 2; d <= 20; ++d) s->pin_day(12, d, 126);  // 19 of the 20 past dates held in the cache
        // The filled dates run to 1 December 2027, so this one needs an entry of its own and sets
        // off the move.
        ASSERT_TRUE(put(*s, dn(12, 2, 2027), 10, "New"));
        // The day is looked up in the cache only, which shows that the move didn't drop it.
        EXPECT_EQ(s->find_cached_day(12, 2, 126)->count, 1);
        ASSERT_TRUE(put(*s, dn(12, 2, 2026), 11, "Later"));  // a day on view, changed after its move
        notes = s->take_notes();
        ASSERT_TRUE(s->close_store());
    });
    EXPECT_EQ(b.boxes, std::vector<std::string>{"Past Dates Moved"});
    EXPECT_EQ(notes,
              std::vector<std::string>{
                  "kalend.idx was full: the past dates 12/02/2026 to 12/21/2026 (20 dates) moved to kalend-2026.idx"});
    std::string after = b.state();
    // Position 0 means that this is the first line: the oldest date still comes first and has both
    // messages, the later one from its changed year file.
    EXPECT_EQ(after.find("12/2/126: " + std::to_string(dn(12, 2, 2026)) + " Later\n"), 0u) << after;
    EXPECT_NE(after.find("12/2/127: New\n"), std::string::npos);
    // The text may grow by exactly the 6 characters of " Later" and the 14 of the new line. A lost
    // or doubled record would change the total.
    EXPECT_EQ(after.size(), before.size() + std::string(" Later").size() + std::string("12/2/127: New\n").size());
    b.expect_sound();
}

TEST(year_files, only_dates_of_today_and_later_leave_data_base_full) {
    bench b;
    fill(b, dn(12, 22, 2026));  // today and 364 days to come
    b.on_machine([&] {
        auto s = b.make_store();
        ASSERT_EQ(s->open_store(), 0);
        // The date being added is itself in the past, yet it gets no year file of its own. With
        // nothing to move, put returns null.
        EXPECT_EQ(put(*s, dn(1, 1, 2026), 10, "In the past, no room"), nullptr);
        s->close_store();
    });
    EXPECT_EQ(b.boxes, std::vector<std::string>{"Data Base Full"});
    EXPECT_EQ(b.files(), std::vector<std::string>{"kalend.idx"});
}

TEST(year_files, an_archived_day_is_changed_in_its_year_file_and_an_emptied_year_file_goes) {
    bench b;
    fill(b);
    b.on_machine([&] {
        auto s = b.make_store();
        ASSERT_EQ(s->open_store(), 0);
        ASSERT_TRUE(put(*s, dn(12, 23, 2026), 10, "New"));
        ASSERT_TRUE(s->close_store());
    });
    // Taken after the move, so the comparison below covers only the session that works on archived
    // days.
    std::string main_before = read_all(b.file());
    b.on_machine([&] {
        auto s = b.make_store();
        ASSERT_EQ(s->open_store(), 0);
        ASSERT_TRUE(put(*s, dn(1, 2, 2025), 11, "Added later"));          // an archived day takes a second record
        // These are all 15 dates that 2024 has. Each holds just the 9:00 appointment from fill, so
        // deleting it empties the date, and with the last one the file goes too.
        for (int32_t n = dn(12, 17, 2024); n <= dn(12, 31, 2024); ++n) {  // 2024 emptied
            int m, d, y;
            store::day_number_to_date(n, m, d, y);
            s->delete_record_at(m, d, y, 9, 0, 0);
        }
        ASSERT_TRUE(s->close_store());
    });
    EXPECT_EQ(read_all(b.file()), main_before);  // kalend.idx was not touched
    EXPECT_EQ(b.files(), (std::vector<std::string>{"kalend-2025.idx", "kalend.idx"}));
    std::string after = b.state();
    EXPECT_NE(after.find("1/2/125: " + std::to_string(dn(1, 2, 2025)) + " Added later\n"), std::string::npos) << after;
    // Every line of the state carries its year, so this finds any date of 2024 that is still
    // there.
    EXPECT_EQ(after.find("/124:"), std::string::npos) << after;
    b.expect_sound();
}

TEST(year_files, a_damaged_year_file_is_told_once_and_the_rest_goes_on) {
    bench b;
    fill(b);
    b.on_machine([&] {
        auto s = b.make_store();
        ASSERT_EQ(s->open_store(), 0);
        ASSERT_TRUE(put(*s, dn(12, 23, 2026), 10, "New"));
        ASSERT_TRUE(s->close_store());
    });
    std::string y2024 = read_all(b.dir.path() / "kalend-2024.idx");
    // The damage is to one entry only, but the whole year file is left out, not just the date
    // concerned.
    y2024[store::directory_offset + 6] = 9;  // the first entry's count: more records than its block holds
    write_all(b.dir.path() / "kalend-2024.idx", y2024);
    // The session above showed the box about the move; only boxes from here on count.
    b.boxes.clear();
    std::vector<std::string> notes;
    b.on_machine([&] {
        auto s = b.make_store();
        ASSERT_EQ(s->open_store(), 0);
        // A left-out date loads as an empty day, not as null, so the count can be read directly.
        for (int d = 17; d <= 31; ++d) EXPECT_EQ(s->load_day(12, d, 124)->count, 0) << d;  // left out
        EXPECT_EQ(s->load_day(1, 2, 125)->count, 1);                                       // the rest goes on
        EXPECT_EQ(s->load_day(12, 23, 126)->count, 1);
        notes = s->take_notes();
        s->close_store();
        // The same store object is opened again. What it has told must outlast close_store, or a
        // second box would appear here.
        ASSERT_EQ(s->open_store(), 0);  // the next pop-up of the same planner: told already
        EXPECT_EQ(s->load_day(12, 17, 124)->count, 0);
        s->close_store();
    });
    EXPECT_EQ(b.boxes, std::vector<std::string>{"Year File"});
    EXPECT_EQ(notes, std::vector<std::string>{"kalend-2024.idx is damaged; its dates are left out"});
    EXPECT_EQ(read_all(b.dir.path() / "kalend-2024.idx"), y2024);  // never written over
    EXPECT_FALSE(store::check_year_files(b.file().string()).empty());
}

TEST(year_files, the_check_finds_a_date_in_two_files_and_a_date_of_another_year) {
    bench b;
    fill(b);
    b.on_machine([&] {
        auto s = b.make_store(false);
        ASSERT_EQ(s->open_store(), 0);
        ASSERT_TRUE(put(*s, dn(12, 23, 2026), 10, "New"));
        ASSERT_TRUE(s->close_store());
    });
    // The files must pass before the copy is made, so that the problems found below come from the
    // copy alone.
    b.expect_sound();
    // 2024's file copied as 2023's: every date twice, and none of them of 2023.
    fs::copy_file(b.dir.path() / "kalend-2024.idx", b.dir.path() / "kalend-2023.idx");
    std::vector<std::string> problems = store::check_year_files(b.file().string());
    // The 15 copied dates give 15 complaints about the year. The 15 in the 2024 file are then
    // reported as repeats, since the 2023 file comes before it. That makes 30, and index 15 is the
    // first of the second group.
    ASSERT_EQ(problems.size(), 30u);
    EXPECT_EQ(problems[0], "kalend-2023.idx: entry 0: 12/17/2024 is not of the file's year");
    EXPECT_EQ(problems[15], "kalend-2024.idx: entry 0: 12/17/2024 is also in kalend.idx or another year file");
}

TEST(year_files, only_a_whole_joint_journal_is_rolled_back_and_it_names_only_the_databases_files) {
    test::temp_dir dir("joint");
    std::string main_path = dir / "kalend.idx";
    // Builds a joint journal by hand: the four letters, the number of parts, then for each part
    // its name and its encoded journal, each behind its length, and a hash at the end.
    auto joint = [](std::vector<std::pair<std::string, store::journal_image>> parts) {
        std::vector<uint8_t> out = {'K', 'L', 'J', 'Y'};
        auto put32 = [&out](size_t v) {
            // Lengths are four bytes, lowest first: 7393 is 0x1CE1 and is written as E1 1C 00 00.
            for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
        };
        put32(parts.size());
        for (auto& [name, image] : parts) {
            std::vector<uint8_t> j = store::encode_journal(image);
            put32(name.size());
            out.insert(out.end(), name.begin(), name.end());
            put32(j.size());
            out.insert(out.end(), j.begin(), j.end());
        }
        // A 32-bit FNV-1a hash over everything so far, so it must be taken before its own four
        // bytes are added. The unsigned product wraps around by definition.
        uint32_t h = 2166136261u;
        for (uint8_t c : out) h = (h ^ c) * 16777619u;
        put32(h);
        return out;
    };
    write_all(dir / "kalend-2025.idx", std::string(7393, '\0'));
    write_all(dir / "other.idx", "keep");
    // An old size of 0 says that the file didn't exist before the save, so undoing means removing
    // it. The last two parts are well formed, so their names alone must keep them from being
    // applied.
    std::vector<uint8_t> bytes =
        joint({{"kalend.idx", {7393, {{1, std::vector<uint8_t>(92, 0)}}, std::nullopt}},
               {"kalend-2025.idx", {0, {}, std::nullopt}},         // made by the save: removed
               {"../other.idx", {4, {{0, {'x'}}}, std::nullopt}},  // no file of the database: never opened
               {"other.idx", {4, {{0, {'x'}}}, std::nullopt}}});
    // Every shorter beginning is tried, from no bytes up to all but the last one.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        // Set to true beforehand, so that the call has to clear it itself.
        bool whole = true;
        EXPECT_FALSE(store::roll_back_year_files(main_path, std::span(bytes).first(cut), whole)) << cut;
        EXPECT_FALSE(whole) << cut;
    }
    // None of the cut journals may have removed this file, although the longer ones contain its
    // part complete.
    EXPECT_TRUE(fs::exists(dir / "kalend-2025.idx"));
    bool whole = false;
    // The year files are put back by the call itself. The part for kalend.idx is handed back for
    // the caller to deal with.
    std::optional<store::journal_image> main_part = store::roll_back_year_files(main_path, bytes, whole);
    EXPECT_TRUE(whole);
    ASSERT_TRUE(main_part);
    EXPECT_EQ(main_part->old_size, 7393u);
    EXPECT_FALSE(fs::exists(dir / "kalend-2025.idx"));
    EXPECT_EQ(read_all(dir / "other.idx"), "keep");
}

// The move's save, made to crash, be killed or fail at each of its file calls.
struct move_plan {
    std::string start_main, old_state, new_state;
    int calls = 0;
};

void new_date(store::appointment_store& s) { put(s, dn(12, 23, 2026), 10, "New"); }

// Runs the move once without faults and keeps its starting file, the states before and after, and
// the number of file calls that saving takes.
move_plan plan_move(bench& b) {
    move_plan p;
    fill(b);
    p.start_main = read_all(b.file());
    p.old_state = b.state();
    b.on_machine([&] {
        auto s = b.make_store(false);
        ASSERT_EQ(s->open_store(), 0);
        new_date(*s);
        // Counting starts after the new date is entered, just where the sweeps start their faults.
        // Call n is therefore the same call in both.
        test::faulty_files counting;
        EXPECT_TRUE(s->close_store(store::appointment_store::closing::final));
        p.calls = counting.calls();
    });
    p.new_state = b.state();
    // If the two states were equal, the sweeps couldn't tell a completed save from one undone.
    EXPECT_NE(p.new_state, p.old_state);
    return p;
}

// Clears away year files and anything else a broken save left behind, then puts back the full
// kalend.idx.
void start_over(bench& b, const move_plan& p) {
    for (const auto& e : fs::directory_iterator(b.dir.path())) fs::remove(e.path());
    write_all(b.file(), p.start_main);
}

TEST(year_files, a_crash_or_a_kill_at_any_call_of_the_move_leaves_each_date_in_exactly_one_file) {
    bench b;
    move_plan p = plan_move(b);
    // With no calls counted, the loops below would pass without trying anything.
    ASSERT_GT(p.calls, 10);
    int old_states = 0, new_states = 0;
    for (test::fault f : {test::fault::crash, test::fault::kill}) {
        for (int n = 1; n <= p.calls; ++n) {
            SCOPED_TRACE(std::string(f == test::fault::crash ? "crash" : "kill") + " at call " + std::to_string(n) +
                         " of " + std::to_string(p.calls));
            start_over(b, p);
            if (f == test::fault::crash) {
                b.on_machine([&] {
                    auto s = b.make_store(false);
                    ASSERT_EQ(s->open_store(), 0);
                    new_date(*s);
                    test::faulty_files crash(test::fault::crash, n);
                    s->close_store(store::appointment_store::closing::quiet);
                    // The store must go while the crash is still in force. Left to the end of the
                    // scope, the fault object would be destroyed first, and the store's destructor
                    // could then work on the disk again.
                    s.reset();
                });
            } else {
                pid_t child = fork();
                ASSERT_GE(child, 0);
                if (child == 0) {  // the session in a process of its own, which dies at call n
                    auto s = b.make_store(false);
                    // The child leaves through _exit, so it doesn't run the destructors it shares
                    // with the parent, such as the one of the temporary directory. Neither exit
                    // status passes below, where only death by SIGKILL counts.
                    if (s->open_store() != 0) _exit(2);
                    new_date(*s);
                    test::faulty_files killer(test::fault::kill, n);
                    s->close_store(store::appointment_store::closing::quiet);
                    _exit(0);
                }
                int status = 0;
                ASSERT_EQ(waitpid(child, &status, 0), child);
                EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
            }
            // The read-only look has to come first. The ordinary open afterwards rolls the
            // unfinished save back, and then there would be no journal left to read around.
            std::string seen = b.state(true);  // read where nothing may be written, around the journal
            std::string after = b.state();     // the next start
            EXPECT_TRUE(after == p.old_state || after == p.new_state);
            EXPECT_EQ(seen, after);
            old_states += after == p.old_state, new_states += after == p.new_state;
            b.expect_sound();
            // For the old state, kalend.idx must be alone: year files begun by the unfinished save
            // are gone, and so is the journal.
            std::vector<std::string> expected = {"kalend.idx"};
            if (after == p.new_state) expected = {"kalend-2024.idx", "kalend-2025.idx", "kalend.idx"};
            EXPECT_EQ(b.files(), expected);
        }
    }
    // Both outcomes must occur in the sweep, or it would have missed the moment at which the save
    // takes effect.
    EXPECT_GT(old_states, 0);
    EXPECT_GT(new_states, 0);
    std::printf("[ sweep    ] move          %2d calls crashed and killed: %2d old, %2d new\n", p.calls, old_states,
                new_states);
}

TEST(year_files, a_full_disk_at_any_call_of_the_move_is_told_loses_nothing_and_is_saved_at_the_next_try) {
    bench b;
    move_plan p = plan_move(b);
    for (test::fault f : {test::fault::fail_once, test::fault::fail_from_then_on}) {
        for (int n = 1; n <= p.calls; ++n) {
            SCOPED_TRACE(std::string(f == test::fault::fail_once ? "once" : "from then on") + " at call " +
                         std::to_string(n));
            start_over(b, p);
            b.boxes.clear();
            bool saved = false, later = false;
            b.on_machine([&] {
                auto s = b.make_store();
                ASSERT_EQ(s->open_store(), 0);
                new_date(*s);
                {
                    test::faulty_files full(f, n, ENOSPC);
                    // The fault covers this commit alone. Its block ends before close_store, which
                    // then finds a working disk.
                    saved = s->commit_action();
                }
                later = s->close_store(store::appointment_store::closing::final);  // room again
            });
            EXPECT_TRUE(later);
            // The box about the move comes first, even when the save that follows it fails.
            EXPECT_EQ(b.boxes.front(), "Past Dates Moved");
            // A commit that reports failure shows this box exactly once, and one that reports
            // success must not show it.
            EXPECT_EQ(std::count(b.boxes.begin(), b.boxes.end(), "Not Saved"), saved ? 0 : 1);
            // The result is the same either way: a failed commit keeps its changes in memory for
            // the final close to write.
            EXPECT_EQ(b.state(), p.new_state) << (saved ? "saved at once" : "saved at the next try");
            b.expect_sound();
            EXPECT_EQ(b.files(), (std::vector<std::string>{"kalend-2024.idx", "kalend-2025.idx", "kalend.idx"}));
        }
    }
}

}  // namespace
