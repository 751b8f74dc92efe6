// klics list and next, and reading a database a planner is writing.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ics/listing.h"
#include "ics_fixture.h"
#include "store/calendar.h"
#include "store/database.h"
#include "store/journal.h"
#include "support/faulty_files.h"

namespace {

using ics::dated_record;
using ics_test::record;
using store::mark_alarm, store::mark_realarm, store::mark_reminder;

const std::string klics = KLICS;

std::vector<dated_record> a_day() {
    store::appt_record kept = record(15, 0, 2, mark_alarm | mark_realarm, "", "Kept alarm");
    kept.alarm_hour = 14, kept.alarm_minute = 50;
    return {
        {{12, 24, 126}, record(24, 0, 2, 0, "", "Midnight")},
        {{12, 24, 126}, record(12, 0, 4, mark_alarm, "Canteen", "Lunch", 10)},
        {{12, 24, 126}, kept},
        {{12, 24, 126}, record(12, 20, 1, mark_reminder | mark_alarm, "Call", "the bank")},
        {{12, 24, 126}, record(9, 1, 1, 0, "", "Early")},
        {{12, 25, 126}, record(10, 0, 1, mark_alarm, "", "Tomorrow")},
    };
}

TEST(ics_list, the_days_records_by_time_in_any_format) {
    std::vector<dated_record> day = ics::records_of_days(a_day(), store::date_to_day_number(12, 24, 126), 1);
    std::string error, out;
    for (const dated_record& r : day) out += ics::format_record(r, ics::default_format, error).value() + "\n";
    EXPECT_EQ(out,
              "2026-12-24 09:15-09:30   Early\n"
              "2026-12-24 12:00-13:00 * Lunch @ Canteen\n"
              "2026-12-24 12:20-12:20 * Call the bank\n"
              "2026-12-24 15:00-15:30 * Kept alarm\n");
    EXPECT_EQ(ics::format_record(day[1], "{kind}|{due}|{travel}|{message}|{place}", error).value(),
              "appointment|11:50|10|Lunch|Canteen");
    EXPECT_EQ(ics::format_record(day[3], "{kind}|{due}", error).value(), "appointment|14:50");
    // Hour 24 is midnight at the end of the 24th: the 25th's 00:00, before the 25th's other records.
    std::vector<dated_record> two = ics::records_of_days(a_day(), store::date_to_day_number(12, 24, 126), 2);
    ASSERT_EQ(two.size(), 6u);
    EXPECT_EQ(ics::format_record(two[4], ics::default_format, error).value(), "2026-12-25 00:00-00:30   Midnight");
    EXPECT_EQ(ics::format_record(two[5], "{date} {start}", error).value(), "2026-12-25 10:00");
    EXPECT_EQ(ics::records_of_days(a_day(), store::date_to_day_number(12, 25, 126), 1).size(), 2u);
}

TEST(ics_next, the_next_alarm_of_today) {
    ics::record_date today{12, 24, 126};
    struct {
        int now;
        const char* line;
    } cases[] = {
        {9 * 60, "11:50 Lunch @ Canteen (in 2 h 50 min)"},  // travel 10 before 12:00
        {11 * 60 + 50, "11:50 Lunch @ Canteen (in 0 min)"},
        {11 * 60 + 51, "12:20 Call the bank (in 29 min)"},  // a reminder between appointments
        {13 * 60, "14:50 Kept alarm (in 1 h 50 min)"},      // kept: due again at its own time
        {14 * 60 + 51, nullptr},                            // the last is past; tomorrow's does not count
    };
    for (const auto& c : cases) {
        std::optional<ics::next_alarm> a = ics::find_next_alarm(a_day(), today, c.now);
        if (!c.line) {
            EXPECT_FALSE(a) << c.now;
            continue;
        }
        ASSERT_TRUE(a) << c.now;
        EXPECT_EQ(ics::next_alarm_line(*a), c.line);
    }
}

TEST(ics_list, json_and_next_from_the_program) {
    test::temp_dir dir("ics-list");
    ics_test::add_records(dir.path(), a_day());
    std::string at = klics + " -d " + dir.path().string();
    ics_test::run_result json =
        ics_test::run(at +
                      " list --from 2026-12-24 --days 2 --json | python3 -c '"
                      "import json,sys; r=json.load(sys.stdin); "
                      "print(len(r), r[1][\"message\"], r[1][\"due\"], r[2][\"kind\"], r[5][\"date\"])'");
    EXPECT_EQ(json.out, "6 Lunch 11:50 reminder 2026-12-25\n");
    std::string fake = "ASAN_OPTIONS=verify_asan_link_order=0 faketime '2026-12-24 12:05:00' ";
    ics_test::run_result next = ics_test::run(fake + at + " next");
    EXPECT_EQ(next.status, 0);
    EXPECT_EQ(next.out, "12:20 Call the bank (in 15 min)\n");
    next = ics_test::run("ASAN_OPTIONS=verify_asan_link_order=0 faketime '2026-12-24 20:00:00' " + at + " next");
    EXPECT_EQ(next.status, 1);
    EXPECT_EQ(next.out, "");
    // Alarms switched off with F3 in the planner: no alarm is next.
    ASSERT_TRUE(store::publish_alarm_switch(dir.path().string(), false));
    next = ics_test::run(fake + at + " next");
    EXPECT_EQ(next.status, 1);
    EXPECT_EQ(next.out, "klics: alarms are switched off (F3 in the planner)\n");  // on the standard error
}

// A data directory where no planner has run yet (a shell prompt's klics next right after the first
// log-in): nothing is planned there, which is not an error.
TEST(ics_list, a_directory_without_a_database_yet_has_nothing_planned) {
    test::temp_dir dir("ics-list-new");
    std::string at = klics + " -d " + dir.path().string();
    ics_test::run_result list = ics_test::run(at + " list --days 7");
    EXPECT_EQ(list.status, 0);
    EXPECT_EQ(list.out, "");
    ics_test::run_result next = ics_test::run(at + " next");
    EXPECT_EQ(next.status, 1);
    EXPECT_EQ(next.out, "");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "kalend.idx"));  // reading makes nothing
}

TEST(ics_list, a_journal_left_by_a_save_cut_short_is_read_through_and_a_damaged_day_left_out) {
    test::temp_dir dir("ics-torn");
    ics_test::add_records(dir.path(), a_day());
    std::string path = dir / "kalend.idx", journal = path + ".jnl";
    std::string whole = ics_test::read_file(path);
    std::vector<std::string> saved = ics_test::images(ics_test::records_of(dir.path()));
    // A save cut short midway: the file half rewritten, its journal whole beside it, no store since.
    for (int n = 1;; ++n) {
        ASSERT_LT(n, 100) << "no call of the save leaves it half done";
        ics_test::write_file(path, whole);
        {
            store::appointment_store s(path, store::notice_sink{});
            ASSERT_EQ(s.open_store(), 0);
            s.delete_record_at(12, 24, 126, 12, 0, 0);
            s.empty_day(12, 25, 126);
            test::faulty_files crash(test::fault::crash, n);
            s.close_store(store::appointment_store::closing::quiet);
        }
        std::string left = std::filesystem::exists(journal) ? ics_test::read_file(journal) : "";
        if (store::decode_journal(std::span(reinterpret_cast<const uint8_t*>(left.data()), left.size()),
                                  store::largest_file) &&
            ics_test::read_file(path) != whole)
            break;
    }
    std::string torn = ics_test::read_file(path), left = ics_test::read_file(journal);
    ics::snapshot s = ics::read_snapshot(path, [] {});
    EXPECT_TRUE(s.error.empty()) << s.error;
    EXPECT_EQ(ics_test::images(s.records), saved);  // the last state saved whole
    EXPECT_EQ(ics_test::read_file(path), torn);     // read only: the file and the journal as they were
    EXPECT_EQ(ics_test::read_file(journal), left);

    // A backup put back over the file meanwhile: the journal is not the backup's, and is not applied.
    test::temp_dir other("ics-backup");
    ics_test::add_records(other.path(), {{{3, 1, 127}, record(8, 0, 1, 0, "", "From the backup")}});
    ics_test::write_file(path, ics_test::read_file(other / "kalend.idx"));
    s = ics::read_snapshot(path, [] {});
    EXPECT_EQ(ics_test::images(s.records), ics_test::images(ics_test::records_of(other.path())));
    std::filesystem::remove(journal);

    std::string unmarked = whole;  // a day whose blocks the bit map does not hold: damaged
    unmarked[1] = 0;
    ics_test::write_file(path, unmarked);
    s = ics::read_snapshot(path, [] {});
    EXPECT_EQ(s.unsound_days, 2);
    EXPECT_TRUE(s.records.empty());
    EXPECT_TRUE(s.error.empty());

    // The days asked for alone are read: a damaged day outside them is not looked at.
    ics_test::write_file(path, whole);
    std::vector<ics::dated_record> all = ics::read_snapshot(path, [] {}).records, day24;
    std::copy_if(all.begin(), all.end(), std::back_inserter(day24), [](const ics::dated_record& d) {
        return d.date == ics::record_date{12, 24, 126};
    });
    int32_t n = store::date_to_day_number(12, 24, 126);
    s = ics::read_snapshot(
        path, [] {}, {}, ics::day_range{n, n});
    EXPECT_EQ(ics_test::images(s.records), ics_test::images(day24));
    unmarked[1] = static_cast<char>(whole[1] & ~0x40);  // the bit map without 25 December's block
    ics_test::write_file(path, unmarked);
    EXPECT_EQ(ics::read_snapshot(path, [] {}).unsound_days, 1);
    s = ics::read_snapshot(
        path, [] {}, {}, ics::day_range{n, n});
    EXPECT_EQ(s.unsound_days, 0);
    EXPECT_EQ(ics_test::images(s.records), ics_test::images(day24));
}

// Reading the days asked for alone gives what reading the whole file gives for them, however the file
// is damaged: bytes changed anywhere (block places, counts, the bit map, records), or the file cut short.
TEST(ics_list, the_days_read_alone_are_the_whole_files_days_in_a_damaged_file_too) {
    test::temp_dir dir("ics-partial");
    std::vector<dated_record> records;
    for (int d = 0; d < 40; ++d)
        for (int k = 0; k <= d % 10; ++k)
            records.push_back({{1 + d / 28, 1 + d % 28, 127},
                               record(8 + k, k % 4, 1, k % 2 ? mark_alarm : 0, "", "Day " + std::to_string(d))});
    ics_test::add_records(dir.path(), records);
    std::string path = dir / "kalend.idx", whole = ics_test::read_file(path);
    uint32_t seed = 7;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u, seed >> 8; };
    for (int round = 0; round < 300; ++round) {
        std::string damaged = whole;
        for (int flips = 1 + static_cast<int>(next() % 4); flips > 0; --flips) {
            // Mostly the directory and the bit map, where a change moves what is read.
            size_t at = next() % 3 ? next() % store::blocks_offset : next() % damaged.size();
            damaged[at] = static_cast<char>(next() & 0xFF);
        }
        if (round % 10 == 0) damaged.resize(next() % damaged.size());
        ics_test::write_file(path, damaged);
        ics::snapshot all = ics::read_snapshot(path, [] {});
        int32_t first = store::date_to_day_number(1, 1, 127) + static_cast<int32_t>(next() % 45);
        int32_t last = first + static_cast<int32_t>(next() % 5);
        ics::snapshot some = ics::read_snapshot(
            path, [] {}, {}, ics::day_range{first, last});
        std::vector<dated_record> expected;
        std::copy_if(all.records.begin(), all.records.end(), std::back_inserter(expected), [&](const dated_record& d) {
            int32_t n = store::date_to_day_number(d.date.month, d.date.day, d.date.year);
            return n >= first && n <= last;
        });
        EXPECT_EQ(some.error, all.error) << "round " << round;
        EXPECT_EQ(ics_test::images(some.records), ics_test::images(expected)) << "round " << round;
        EXPECT_LE(some.unsound_days, all.unsound_days) << "round " << round;
    }
}

TEST(ics_list, a_planner_saving_all_the_while_is_never_seen_half_way) {
    test::temp_dir dir("ics-race");
    std::string path = dir / "kalend.idx";
    auto day_of = [](char letter) {
        std::vector<dated_record> day;
        for (int k = 0; k < 10; ++k)
            day.push_back({{12, 24, 126}, record(8 + k, 0, 1, 0, "", std::string(20, letter) + std::to_string(k))});
        return day;
    };
    ics_test::add_records(dir.path(), day_of('A'));
    pid_t saver = fork();
    if (saver == 0) {  // the planner: the day rewritten over and over, all A or all B
        for (int round = 0; round < 100; ++round) {
            store::appointment_store s(path, store::notice_sink{});
            if (s.open_store() != 0) continue;
            store::day_slot* slot = s.load_day(12, 24, 126);
            int k = 0;
            for (store::appt_record* r = slot->first; r; r = r->next, ++k)
                std::snprintf(r->message.data(), 41, "%s%d", std::string(20, round % 2 ? 'A' : 'B').c_str(), k);
            ++slot->dirty;
            s.close_store(store::appointment_store::closing::final);
        }
        _exit(0);
    }
    int reads = 0, torn = 0, whole = 0;
    for (int status = 0; waitpid(saver, &status, WNOHANG) == 0; ++reads) {
        ics::snapshot snap = ics::read_snapshot(path, [] { sched_yield(); });
        if (!snap.error.empty()) continue;  // still being saved after the tries: said, not shown
        std::string letters;
        for (const dated_record& d : snap.records) letters += d.record.message[0];
        if (letters == std::string(10, 'A') || letters == std::string(10, 'B')) ++whole;
        else ++torn;
    }
    EXPECT_EQ(torn, 0) << reads << " reads, " << whole << " whole";
    EXPECT_GT(whole, 0);
}

}  // namespace
