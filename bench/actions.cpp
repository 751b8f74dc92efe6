// One action of the user committed to kalend.idx, beside sqlite3 doing the same to a table of the same
// records, in one run on the same disk: a single new appointment (sqlite3 in its rollback journal and
// in WAL mode), a purge of a year (3,650 records of 365 days) and a deletion every week over a year,
// each sqlite3's work in one transaction.  Our fsyncs and bytes written are counted through the store's
// file seam; sqlite3's fsyncs by its own syscalls when run under strace -f -c -e fsync,fdatasync.
//
//   bench_actions [rounds] [dir]     (default 15, the current directory: a real disk, not a tmpfs)
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "pc/file_io.h"
#include "store/calendar.h"
#include "store/database.h"

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

double ms_since(clock_type::time_point t) {
    return std::chrono::duration<double, std::milli>(clock_type::now() - t).count();
}

// Year 126 is 2026, counted from 1900. Both databases take their days from this number, so day i
// means the same date in each.
int32_t first_day() { return store::date_to_day_number(1, 1, 126); }
void date_of(int32_t n, int& m, int& d, int& y) { store::day_number_to_date(n, m, d, y); }

// The seam counts what our saves cost.
struct counts {
    // One global total, set back to zero just before each timed part, so whatever ran earlier
    // (filling, opening) is not charged to it.
    int fsyncs = 0;
    size_t bytes = 0;
};
counts seen;
// Puts counting hooks in front of the store's file calls. Each one adds to seen and then passes
// the call on to pc::system_io(), so the real disk work is still done and timed. The lambdas
// capture nothing, which is why the totals are global. Bytes are counted as requested, before the
// result of the write is known.
void count_calls() {
    pc::io().fsync = [](int fd) {
        ++seen.fsyncs;
        return pc::system_io().fsync(fd);
    };
    pc::io().pwrite = [](int fd, const void* b, size_t n, off_t o) {
        seen.bytes += n;
        return pc::system_io().pwrite(fd, b, n, o);
    };
    pc::io().write = [](int fd, const void* b, size_t n) {
        seen.bytes += n;
        return pc::system_io().write(fd, b, n);
    };
}

// Turns k into a quarter-hour place counted from 8:00: k = 5 gives hour 8 + 5 / 4 = 9 and quarter
// 5 % 4 = 1. When the store hands back no record, nothing is written.
void put(store::appointment_store& s, int32_t n, int k, const char* message) {
    int m, d, y;
    date_of(n, m, d, y);
    store::appt_record* r = s.get_record(m, d, y, 8 + k / 4, k % 4, 0);
    if (!r) return;
    r->hour = static_cast<uint8_t>(8 + k / 4), r->quarter = static_cast<uint8_t>(k % 4), r->length = 2;
    r->marks = store::mark_alarm;
    // Copies at most 40 characters and pads a shorter text with zeros, so nothing of an earlier
    // message stays behind it.
    std::strncpy(r->message.data(), message, 40);
}

// A year of ten appointments a day.
void fill_year(const std::string& path) {
    fs::remove(path);
    store::appointment_store s(path, store::notice_sink{});
    s.open_store();
    for (int i = 0; i < store::entry_count; ++i)
        for (int k = 0; k < store::max_day_records; ++k) put(s, first_day() + i, k, "Meeting with the bank");
    // Closed here because the callers open the same path again with a store of their own.
    s.close_store();
}

// Ends the program with status 2 on any error, so a statement that failed can't pass for a fast
// one.
void exec(sqlite3* db, const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "sqlite3: %s: %s\n", sql, error ? error : "?");
        std::exit(2);
    }
}

sqlite3* open_sqlite(const std::string& path, const char* mode) {
    // The side files go too: a journal or WAL left beside a new database of the same name could be
    // taken for its own.
    for (const char* tail : {"", "-journal", "-wal", "-shm"}) fs::remove(path + tail);
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    exec(db, (std::string("PRAGMA journal_mode=") + mode).c_str());
    // With FULL, sqlite3 syncs at every commit, in WAL mode as well, so its times include reaching
    // the disk.
    exec(db, "PRAGMA synchronous=FULL");
    // The primary key's index lets the deletions find a day without reading the whole table, and
    // it refuses a second record at the same day, hour and quarter.
    exec(db,
         "CREATE TABLE appt(day INTEGER, hour INTEGER, quarter INTEGER, length INTEGER, marks INTEGER, "
         "travel INTEGER, place TEXT, message TEXT, PRIMARY KEY(day, hour, quarter))");
    return db;
}

void sqlite_fill_year(sqlite3* db) {
    // Without the explicit transaction each of the 3,650 inserts would be a commit with its own
    // syncs.
    exec(db, "BEGIN");
    sqlite3_stmt* st;
    sqlite3_prepare_v2(db, "INSERT INTO appt VALUES(?, ?, ?, 2, 1, 10, '', 'Meeting with the bank')", -1, &st, nullptr);
    for (int i = 0; i < store::entry_count; ++i)
        for (int k = 0; k < store::max_day_records; ++k) {
            sqlite3_bind_int(st, 1, first_day() + i);
            sqlite3_bind_int(st, 2, 8 + k / 4);
            sqlite3_bind_int(st, 3, k % 4);
            sqlite3_step(st);
            // A stepped statement must be reset before new values can be bound to it.
            sqlite3_reset(st);
        }
    sqlite3_finalize(st);
    exec(db, "COMMIT");
}

// ms gathers one time per round, while fsyncs and bytes are overwritten and so show the last
// round's cost, not a sum.
struct figure {
    std::vector<double> ms;
    int fsyncs = 0;
    size_t bytes = 0;
    // Sorts ms in place, so the order of the rounds is lost. Of 15 times it takes index 7, the
    // middle one; of an even number, the upper of the middle two.
    double median() {
        std::sort(ms.begin(), ms.end());
        return ms.empty() ? 0 : ms[ms.size() / 2];
    }
};

// The ratio is our median over that of the rollback journal, so a figure below 1 means we were
// faster. wal is null where WAL mode was not measured.
void report(const char* what, figure& ours, figure& rollback, figure* wal) {
    double o = ours.median(), r = rollback.median();
    std::printf("%-34s Kalend! %8.3f ms (%d fsyncs, %6zu bytes)   sqlite3 %8.3f ms", what, o, ours.fsyncs, ours.bytes,
                r);
    if (wal) std::printf("   sqlite3 WAL %8.3f ms", wal->median());
    std::printf("   ratio %.2f x\n", r > 0 ? o / r : 0);
}

}  // namespace

int main(int argc, char** argv) {
    // atoi gives 0 for text that is no number, and max raises that to one round.
    int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    fs::path dir = fs::path(argc > 2 ? argv[2] : ".") / ("bench-actions-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string idx = (dir / "kalend.idx").string(), lite = (dir / "peer.db").string(),
                      wal = (dir / "peer-wal.db").string();
    count_calls();

    // A single action: one new appointment on a day that holds some, committed.  Rounds interleaved.
    figure one, one_rb, one_wal;
    {
        fs::remove(idx);
        store::appointment_store s(idx, store::notice_sink{});
        s.open_store();
        // Slot 0 of thirty days is taken beforehand, and committed below, so the first timed
        // commit doesn't carry these records as well.
        for (int i = 0; i < 30; ++i) put(s, first_day() + i, 0, "Before");
        s.commit_action();
        sqlite3* rb = open_sqlite(lite, "DELETE");
        sqlite3* wl = open_sqlite(wal, "WAL");
        for (int round = 0; round < rounds; ++round) {
            int32_t n = first_day() + round % 30;
            // The day moves on every round and the slot every thirty: round 31 is day 1, slot 1 +
            // 31 / 30 % 9 = 2. Slot 0 is never chosen, since the records put in above hold it.
            int k = 1 + round / 30 % 9;
            seen = {};
            auto t = clock_type::now();
            put(s, n, k, "Dentist");
            s.commit_action();
            one.ms.push_back(ms_since(t));
            one.fsyncs = seen.fsyncs, one.bytes = seen.bytes;
            // Outside a BEGIN the single INSERT is a transaction of its own, so exec returns after
            // the commit. The SQL text is made before the clock starts.
            for (auto [db, fig] : {std::pair{rb, &one_rb}, std::pair{wl, &one_wal}}) {
                char sql[160];
                std::snprintf(sql, sizeof sql, "INSERT INTO appt VALUES(%d, %d, %d, 2, 1, 10, '', 'Dentist')", n,
                              8 + k / 4, k % 4);
                t = clock_type::now();
                exec(db, sql);
                fig->ms.push_back(ms_since(t));
            }
        }
        s.close_store();
        sqlite3_close(rb);
        sqlite3_close(wl);
    }
    report("one new appointment", one, one_rb, &one_wal);

    // A purge of a year, and a deletion every week over a year: one action each, one transaction each.
    figure purge, purge_rb, weekly, weekly_rb;
    // These rounds rebuild whole databases, so there are fewer: 15 gives 5, and there are at least
    // 3.
    for (int round = 0; round < std::max(3, rounds / 3); ++round) {
        fill_year(idx);
        sqlite3* rb = open_sqlite(lite, "DELETE");
        sqlite_fill_year(rb);
        {
            store::appointment_store s(idx, store::notice_sink{});
            s.open_store();
            // Reset after open_store, and read before close_store, so only the purge and its
            // commit are counted.
            seen = {};
            auto t = clock_type::now();
            for (int i = 0; i < store::entry_count; ++i) {
                int m, d, y;
                date_of(first_day() + i, m, d, y);
                s.empty_day(m, d, y);
            }
            s.commit_action();
            purge.ms.push_back(ms_since(t));
            purge.fsyncs = seen.fsyncs, purge.bytes = seen.bytes;
            s.close_store();
        }
        char sql[160];
        // BETWEEN includes both ends, hence the - 1 for exactly entry_count days.
        std::snprintf(sql, sizeof sql, "DELETE FROM appt WHERE day BETWEEN %d AND %d", first_day(),
                      first_day() + store::entry_count - 1);
        auto t = clock_type::now();
        exec(rb, sql);
        purge_rb.ms.push_back(ms_since(t));

        // The purge left both databases empty, so both are filled again. The old connection is
        // closed before open_sqlite removes its file.
        fill_year(idx);
        sqlite3_close(rb);
        rb = open_sqlite(lite, "DELETE");
        sqlite_fill_year(rb);
        {
            store::appointment_store s(idx, store::notice_sink{});
            s.open_store();
            seen = {};
            t = clock_type::now();
            // Days 0, 7, ... 364 make 53 deletions. Hour 9, quarter 2 is where put placed k = 6,
            // so there is a record to delete on each of these days.
            for (int i = 0; i < store::entry_count; i += 7) {
                int m, d, y;
                date_of(first_day() + i, m, d, y);
                s.delete_record_at(m, d, y, 9, 2, 0);
            }
            s.commit_action();
            weekly.ms.push_back(ms_since(t));
            weekly.fsyncs = seen.fsyncs, weekly.bytes = seen.bytes;
            s.close_store();
        }
        t = clock_type::now();
        // One transaction around the 53 statements, to match the single commit_action above.
        exec(rb, "BEGIN");
        for (int i = 0; i < store::entry_count; i += 7) {
            std::snprintf(sql, sizeof sql, "DELETE FROM appt WHERE day = %d AND hour = 9 AND quarter = 2",
                          first_day() + i);
            exec(rb, sql);
        }
        exec(rb, "COMMIT");
        weekly_rb.ms.push_back(ms_since(t));
        sqlite3_close(rb);
    }
    report("purge of a year (3,650 records)", purge, purge_rb, nullptr);
    report("delete every week over a year", weekly, weekly_rb, nullptr);
    fs::remove_all(dir);
    return 0;
}
