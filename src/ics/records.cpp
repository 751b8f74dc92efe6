#include "ics/records.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bitset>
#include <cerrno>
#include <cstring>

#include "store/calendar.h"
#include "store/file_io.h"

namespace ics {
namespace {

constexpr int attempts = 4;

bool read_image(int fd, std::vector<uint8_t>& into) {
    into.assign(store::largest_file, 0);
    size_t got = 0;
    while (got < into.size()) {
        ssize_t n = ::pread(fd, into.data() + got, into.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    into.resize(got);
    return true;
}

bool real_date(const store::day_entry& e) {
    return e.month >= 1 && e.month <= 12 && e.year >= 0 && e.year <= store::last_year && e.day >= 1 &&
           e.day <= store::days_in_month(e.month, e.year);
}

// The days of one image; false in `sound` for a day whose blocks are not all there and marked.
snapshot days_of(const std::vector<uint8_t>& image) {
    snapshot out;
    if (image.size() < store::blocks_offset) {
        out.error = "kalend.idx is shorter than its directory";
        return out;
    }
    const uint8_t* map = image.data() + store::map_offset;
    std::bitset<store::block_count> used;
    for (int i = 0; i < store::entry_count; ++i) {
        store::day_entry e =
            store::decode_entry(image.data() + store::directory_offset + store::entry_size * static_cast<size_t>(i));
        if (e.month == 0) break;  // nothing behind it was ever used
        if (!real_date(e) || e.count == 0) continue;
        bool sound = e.count > 0 && e.count <= store::max_day_records;
        std::vector<dated_record> day;
        for (int k = 0; sound && k < e.count; ++k) {
            int32_t pos = e.block_pos[static_cast<size_t>(k / store::records_per_block)];
            int32_t rel = pos - static_cast<int32_t>(store::blocks_offset);
            int block = rel / static_cast<int32_t>(store::block_size);
            size_t at =
                static_cast<size_t>(pos) + store::record_size * static_cast<size_t>(k % store::records_per_block);
            sound = pos > 0 && rel >= 0 && rel % static_cast<int32_t>(store::block_size) == 0 &&
                    block < store::block_count && (map[block / 8] & (0x80 >> (block % 8))) &&
                    at + store::record_size <= image.size() &&
                    (k % store::records_per_block != 0 || !used[static_cast<size_t>(block)]);
            if (!sound) break;
            if (k % store::records_per_block == 0) used[static_cast<size_t>(block)] = true;
            store::appt_record r = store::decode_record(image.data() + at);
            r.marks &= store::marks_stored;
            if (r.length == 0) r.length = 1;
            day.push_back({{e.month, e.day, e.year}, r});
        }
        if (!sound) {
            ++out.unsound_days;
            continue;
        }
        out.records.insert(out.records.end(), day.begin(), day.end());
    }
    std::stable_sort(out.records.begin(), out.records.end(),
                     [](const dated_record& a, const dated_record& b) { return a.date < b.date; });
    return out;
}

}  // namespace

std::vector<dated_record> store_records(store::appointment_store& s) {
    std::vector<dated_record> out;
    std::vector<record_date> dates;
    for (int i = 0; i < store::entry_count; ++i) {
        const store::day_entry& e = s.entry(i);
        if (real_date(e) && e.count > 0) dates.push_back({e.month, e.day, e.year});
    }
    std::sort(dates.begin(), dates.end());
    for (const record_date& d : dates) {
        store::day_slot* slot = s.load_day(d.month, d.day, d.year);
        if (!slot) continue;
        for (const store::appt_record* r = slot->first; r; r = r->next) {
            if (r->marks & store::mark_deleted) continue;
            dated_record copy{d, *r};
            copy.record.next = nullptr;
            copy.record.marks &= store::marks_stored;
            out.push_back(copy);
        }
    }
    return out;
}

snapshot read_snapshot(const std::string& path, const std::function<void()>& pause) {
    // As the store opens it: a plain file (never a pipe, which would not end), no larger than its layout.
    store::file_refusal why = store::file_refusal::none;
    int fd = store::open_data_file(path, O_RDONLY, why, static_cast<off_t>(store::largest_file), store::owners::anyone);
    if (fd < 0) {
        const char* what = why == store::file_refusal::missing       ? "no such file"
                           : why == store::file_refusal::not_regular ? "not a plain file"
                           : why == store::file_refusal::too_large   ? "larger than a database can be"
                                                                     : std::strerror(errno);
        return {{}, path + ": " + what, 0};
    }
    // The store's roll-back journal lies beside the file from before its first write of a save to
    // after its last, and after a save cut short until the store next opens: the file may then hold a
    // save half done, and the journal's old bytes, put back in memory, give the last saved state.
    std::string journal_path = path + ".jnl";
    auto read_journal = [&journal_path](std::vector<uint8_t>& into) {
        into.clear();
        store::file_refusal jwhy;
        int jfd = store::open_data_file(journal_path, O_RDONLY, jwhy,
                                        static_cast<off_t>(store::largest_journal(store::largest_file)),
                                        store::owners::anyone);
        if (jfd < 0) return jwhy == store::file_refusal::missing;
        bool read = store::read_whole(jfd, into, store::largest_journal(store::largest_file));
        store::close_quietly(jfd);
        return read;
    };
    snapshot best;
    bool settled = false;
    std::vector<uint8_t> first, second, journal_before, journal_after;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (attempt > 0 && pause) pause();
        if (!read_journal(journal_before)) continue;
        if (!read_image(fd, first) || !read_image(fd, second)) {
            best = {{}, path + ": " + std::strerror(errno), 0};
            settled = true;
            break;
        }
        // A save began, went on or came and went while the file was read: again.
        if (!read_journal(journal_after) || journal_before != journal_after || first != second) continue;
        struct stat st {};
        if (std::optional<store::journal_image> j = store::decode_journal(journal_before, store::largest_file);
            j && ::fstat(fd, &st) == 0) {
            store::file_identity file{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), first.size()};
            if (std::optional<std::vector<uint8_t>> saved = store::rolled_back_image(first, file, *j))
                first = std::move(*saved);
        }
        best = days_of(first);
        settled = true;
        if (!best.error.empty() || best.unsound_days == 0) break;
    }
    ::close(fd);
    if (!settled) best.error = "kalend.idx is being saved by another program; try again";
    return best;
}

}  // namespace ics
