// Fuzz target: any bytes as kalend.idx.  The store opens the file, reads every day its directory
// names, edits a few, closes it, and the file must then be sound.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "scratch.h"
#include "store/database.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = scratch_file("database") + ".idx";
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    {
        store::appointment_store s(path, store::notice_sink{});
        if (s.open_store() != 0) return 0;
        for (int i = 0; i < store::entry_count; ++i)  // no block serves a date twice
            if (s.entry(i).block_pos[0] != 0 && s.entry(i).block_pos[0] == s.entry(i).block_pos[1]) std::abort();
        int loaded = 0;
        for (int i = 0; i < store::entry_count; ++i) {
            const store::day_entry& e = s.entry(i);
            if (e.month < 1 || e.month > 12) continue;
            store::day_slot* day = s.load_day(e.month, e.day, e.year);
            if (!day) continue;
            ++loaded;
            for (store::appt_record* r = day->first; r; r = r->next) (void)r->message[0];
            if (loaded % 7 == 1)
                s.delete_record_at(e.month, e.day, e.year, day->first ? day->first->hour : 0,
                                   day->first ? day->first->quarter : 0, 0);
        }
        for (int q = 0; q < 12; ++q) {  // a new day and some records, through evictions
            if (store::appt_record* r = s.get_record(6, 1 + q % 3, 126, 9 + q / 4, q % 4, q % 2)) {
                r->hour = static_cast<uint8_t>(9 + q / 4);
                r->quarter = static_cast<uint8_t>(q % 4);
                r->length = 1;
            }
        }
        s.close_store();
    }
    if (!store::check_database(path).empty()) std::abort();
    return 0;
}
