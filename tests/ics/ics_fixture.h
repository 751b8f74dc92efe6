// Databases made through the store, read back as lists, and the klics program run on them.
#pragma once

#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ics/records.h"
#include "store/database.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace ics_test {

// klics keeps what it can make again in the user's cache: the tests', never the home's.
inline const std::string test_cache = [] {
    std::string dir = std::filesystem::temp_directory_path() / ("kalend-test-cache-" + std::to_string(::getpid()));
    setenv("XDG_CACHE_HOME", dir.c_str(), 1);
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(getenv("XDG_CACHE_HOME"), ignored);
    });
    return dir;
}();

inline void set_zone(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
}

inline store::appt_record record(int hour, int quarter, int length, uint8_t marks, const std::string& place,
                                 const std::string& message, int travel = 0) {
    store::appt_record r;
    r.hour = static_cast<uint8_t>(hour), r.quarter = static_cast<uint8_t>(quarter);
    r.length = static_cast<uint8_t>(length), r.marks = marks, r.travel = static_cast<uint8_t>(travel);
    std::memcpy(r.place.data(), place.data(), std::min<size_t>(place.size(), 40));
    std::memcpy(r.message.data(), message.data(), std::min<size_t>(message.size(), 40));
    return r;
}

// Appends each record to its day in the database of dir, through the store.
inline void add_records(const std::string& dir, const std::vector<ics::dated_record>& records) {
    store::appointment_store s(dir + "/kalend.idx", store::notice_sink{});
    if (s.open_store() != 0) throw std::runtime_error("cannot open the store in " + dir);
    for (const ics::dated_record& d : records) {
        store::day_slot* slot = s.load_day(d.date.month, d.date.day, d.date.year);
        store::appt_record* r = slot ? s.add_record(*slot, 1) : nullptr;
        if (!r) throw std::runtime_error("the store refused a record");
        *r = d.record;
        r->next = nullptr;
        ++slot->dirty;
    }
    s.close_store();
}

inline std::vector<ics::dated_record> records_of(const std::string& dir) {
    store::appointment_store s(dir + "/kalend.idx", store::notice_sink{});
    if (s.open_store() != 0) throw std::runtime_error("cannot open the store in " + dir);
    std::vector<ics::dated_record> out = ics::store_records(s);
    s.close_store();
    return out;
}

// The 91 bytes of each record as the file holds them, with its date in front.
inline std::vector<std::string> images(const std::vector<ics::dated_record>& records) {
    std::vector<std::string> out;
    for (const ics::dated_record& d : records) {
        uint8_t b[store::record_size];
        store::encode_record(d.record, b);
        out.push_back(ics::iso_date(d.date) + std::string(reinterpret_cast<char*>(b), sizeof b));
    }
    return out;
}

struct run_result {
    int status = -1;
    std::string out;
};
// Runs a shell command line of the test's own making; standard error joins standard output.
inline run_result run(const std::string& command) {
    run_result r;
    std::FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) return r;
    std::array<char, 4096> buffer;
    size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), p)) > 0) r.out.append(buffer.data(), n);
    int status = pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

inline std::string read_file(const std::string& path) { return test::read_all(path); }
inline void write_file(const std::string& path, const std::string& text) { test::write_all(path, text); }

inline bool have_program(const std::string& name) { return run("command -v " + name + " >/dev/null").status == 0; }

}  // namespace ics_test
