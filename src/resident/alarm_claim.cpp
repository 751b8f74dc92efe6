#include "resident/alarm_claim.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "pc/bios_data.h"
#include "pc/file_io.h"

namespace resident {
namespace {

constexpr size_t claims_limit = 64 * 1024;  // a few thousand lines: far more than a few days ring

uint32_t text_sum(const store::appt_record& r) {
    uint32_t h = 2166136261u;  // FNV-1a over both texts
    for (const auto* text : {&r.message, &r.place})
        for (char c : *text) {
            if (c == 0) break;
            h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
        }
    return h;
}

}  // namespace

std::string alarm_claim_key(int month, int day, int year, const store::appt_record& r, int64_t due_tick) {
    char key[96];
    std::snprintf(key, sizeof key, "%lld %04d-%02d-%02d %02u:%02u %c %08x", static_cast<long long>(due_tick),
                  1900 + year, month, day, static_cast<unsigned>(r.hour), static_cast<unsigned>(r.quarter),
                  r.is_reminder() ? 'r' : 'a', text_sum(r));
    return key;
}

bool claim_alarm(const std::string& dir, const std::string& key, int32_t day_number) {
    std::string path = dir + "/" + claims_file;
    pc::file_refusal why = pc::file_refusal::none;
    int fd = pc::open_data_file(path, O_RDWR, why, static_cast<off_t>(claims_limit));
    if (fd < 0 && why == pc::file_refusal::missing) fd = pc::create_private_file(path, O_RDWR);
    if (fd < 0 && errno == EEXIST) fd = pc::open_data_file(path, O_RDWR, why, static_cast<off_t>(claims_limit));
    if (fd < 0) return true;
    if (pc::io().flock(fd, LOCK_EX) != 0) {
        pc::close_quietly(fd);
        return true;
    }
    std::vector<uint8_t> bytes;
    if (!pc::read_whole(fd, bytes, claims_limit)) bytes.clear();
    std::string kept;
    bool first = true;
    std::string_view all(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    int64_t oldest = (int64_t{day_number} - 2) * pc::ticks_per_day;
    while (!all.empty()) {
        size_t end = all.find('\n');
        std::string_view line = all.substr(0, end);
        all = end == std::string_view::npos ? std::string_view{} : all.substr(end + 1);
        // The tick a claim's alarm was due at leads its line: old claims go.
        if (std::atoll(std::string(line.substr(0, line.find(' '))).c_str()) < oldest) continue;
        if (line == key) first = false;
        kept.append(line).append("\n");
    }
    if (first) kept.append(key).append("\n");
    if (kept.size() != bytes.size() || first) {
        bool ok = pc::io().ftruncate(fd, 0) == 0 && pc::pwrite_fully(fd, kept.data(), kept.size(), 0);
        (void)ok;  // a claim that cannot be written tells the desktop again at the next copy: no worse
    }
    pc::close_quietly(fd);  // gives the lock up
    return first;
}

}  // namespace resident
