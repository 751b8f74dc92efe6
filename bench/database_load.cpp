// The store on a full database: 365 days of 10 records.  Times opening it, loading every day (the
// 20-day cache evicting as it goes) and closing it, and a close that writes every day back.
//
//   bench_database_load [rounds]     (default 20)
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "store/calendar.h"
#include "store/database.h"

namespace {

using clock_type = std::chrono::steady_clock;

double ms_since(clock_type::time_point t) {
    return std::chrono::duration<double, std::milli>(clock_type::now() - t).count();
}

// Day i of the database: 365 consecutive days from 1 January 2026.
void date_of(int i, int& m, int& d, int& y) {
    store::day_number_to_date(store::date_to_day_number(1, 1, 126) + i, m, d, y);
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::atoi(argv[1]) : 20;
    std::string path = "/tmp/kalend-bench-" + std::to_string(getpid()) + ".idx";
    {
        store::appointment_store s(path, store::notice_sink{});
        s.open_store();
        for (int i = 0; i < store::entry_count; ++i) {
            int m, d, y;
            date_of(i, m, d, y);
            for (int k = 0; k < store::max_day_records; ++k) {
                store::appt_record* r = s.get_record(m, d, y, 8 + k / 4, k % 4, 0);
                r->hour = static_cast<uint8_t>(8 + k / 4);
                r->quarter = static_cast<uint8_t>(k % 4);
                r->length = 1;
            }
        }
        s.close_store();
    }
    double best_read = 1e9, best_write = 1e9;
    for (int round = 0; round < rounds; ++round) {
        for (bool rewrite : {false, true}) {
            store::appointment_store s(path, store::notice_sink{});
            clock_type::time_point t = clock_type::now();
            s.open_store();
            for (int i = 0; i < store::entry_count; ++i) {
                int m, d, y;
                date_of(i, m, d, y);
                if (rewrite) s.lookup_record(m, d, y, 8, 0, 0);  // marks the day changed
                else s.load_day(m, d, y);
            }
            s.close_store();
            double ms = ms_since(t);
            (rewrite ? best_write : best_read) = std::min(rewrite ? best_write : best_read, ms);
        }
    }
    std::printf(
        "full database (365 days x 10 records): open, load every day, close: %.2f ms; "
        "the same with every day written back: %.2f ms (best of %d)\n",
        best_read, best_write, rounds);
    std::remove(path.c_str());
    return 0;
}
