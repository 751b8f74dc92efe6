#include "ics/records.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bitset>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <set>
#include <tuple>

#include "pc/file_io.h"
#include "store/calendar.h"
#include "store/year_files.h"

namespace ics {
namespace {

constexpr int attempts = 4;

bool pread_all(int fd, uint8_t* into, size_t size, size_t at, size_t& got) {
    got = 0;
    while (got < size) {
        ssize_t n = pc::io().pread(fd, into + got, size - got, static_cast<off_t>(at + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    return true;
}

bool real_date(const store::day_entry& e);

bool in_days(const store::day_entry& e, const std::optional<day_range>& only) {
    if (!only) return true;
    int32_t n = store::date_to_day_number(e.month, e.day, e.year);
    return n >= only->first && n <= only->last;
}

// A file's bytes as read: the whole file, or (read for some days) its directory and the blocks of
// those days, each with its place in the file.  Only what was read takes memory.
struct file_bytes {
    std::vector<uint8_t> bytes;
    std::vector<std::pair<size_t, size_t>> blocks;  // read in part: each block's place in the file and in bytes
    size_t size = 0;                                // of the file
    bool partial = false;
    bool operator==(const file_bytes&) const = default;

    // The n bytes at pos of the file, or null when they were not read.
    const uint8_t* at(size_t pos, size_t n) const {
        if (pos > size || n > size - pos) return nullptr;
        size_t head = partial ? std::min({size, store::blocks_offset, bytes.size()}) : bytes.size();
        if (pos + n <= head) return bytes.data() + pos;
        if (!partial) return nullptr;
        auto it = std::upper_bound(blocks.begin(), blocks.end(), std::make_pair(pos, SIZE_MAX));
        if (it == blocks.begin()) return nullptr;
        --it;
        size_t length = std::min(store::block_size, size - it->first);
        return pos + n <= it->first + length ? bytes.data() + it->second + (pos - it->first) : nullptr;
    }
};

// The directory and the blocks of the days of `only`, where the file has them.
bool read_days(int fd, file_bytes& into, const day_range& only) {
    struct stat st {};
    size_t size = pc::io().fstat(fd, &st) == 0 && st.st_size >= 0 ? static_cast<size_t>(st.st_size) : 0;
    into = {};
    into.partial = true;
    into.size = std::min(size, store::largest_file);
    into.bytes.resize(std::min(into.size, store::blocks_offset));
    size_t got = 0;
    if (!pread_all(fd, into.bytes.data(), into.bytes.size(), 0, got)) return false;
    if (got < store::blocks_offset) {
        into.bytes.resize(got), into.size = got;
        return true;
    }
    for (int i = 0; i < store::entry_count; ++i) {
        store::day_entry e = store::decode_entry(into.bytes.data() + store::directory_offset +
                                                 store::entry_size * static_cast<size_t>(i));
        if (e.month == 0) break;
        if (!real_date(e) || e.count <= 0 || !in_days(e, only)) continue;
        for (int b = 0; b * store::records_per_block < std::min<int>(e.count, store::max_day_records); ++b) {
            auto pos = static_cast<size_t>(std::max(e.block_pos[static_cast<size_t>(b)], 0));
            if (pos < store::blocks_offset || pos >= into.size) continue;  // a file may end inside a block
            size_t length = std::min(store::block_size, into.size - pos), offset = into.bytes.size();
            into.bytes.resize(offset + length);
            if (!pread_all(fd, into.bytes.data() + offset, length, pos, got)) return false;
            into.bytes.resize(offset + got);
            into.blocks.emplace_back(pos, offset);
        }
    }
    std::sort(into.blocks.begin(), into.blocks.end());
    return true;
}

bool read_image(int fd, file_bytes& into) {
    // As large as the file is (and a block more, for one that grows meanwhile), not as large as it may
    // be: a small database costs no pages it does not fill.
    struct stat st {};
    size_t size = pc::io().fstat(fd, &st) == 0 && st.st_size >= 0 ? static_cast<size_t>(st.st_size) : 0;
    into.partial = false;
    into.blocks.clear();
    into.bytes.resize(std::min(size + store::block_size, store::largest_file));
    size_t got = 0;
    if (!pread_all(fd, into.bytes.data(), into.bytes.size(), 0, got)) return false;
    into.bytes.resize(got);
    into.size = got;
    return true;
}

bool real_date(const store::day_entry& e) {
    return e.month >= 1 && e.month <= 12 && e.year >= 0 && e.year <= store::last_year && e.day >= 1 &&
           e.day <= store::days_in_month(e.month, e.year);
}

// The days of one image; false in `sound` for a day whose blocks are not all there and marked.
snapshot days_of(const file_bytes& image, const std::optional<day_range>& only = std::nullopt) {
    snapshot out;
    if (image.size < store::blocks_offset || image.bytes.size() < store::blocks_offset) {
        out.error = "kalend.idx is shorter than its directory";
        return out;
    }
    const uint8_t* map = image.bytes.data() + store::map_offset;
    std::bitset<store::block_count> used;
    for (int i = 0; i < store::entry_count; ++i) {
        store::day_entry e = store::decode_entry(image.bytes.data() + store::directory_offset +
                                                 store::entry_size * static_cast<size_t>(i));
        if (e.month == 0) break;  // nothing behind it was ever used
        if (!real_date(e) || e.count == 0 || !in_days(e, only)) continue;
        bool sound = e.count > 0 && e.count <= store::max_day_records;
        std::vector<dated_record> day;
        for (int k = 0; sound && k < e.count; ++k) {
            int32_t pos = e.block_pos[static_cast<size_t>(k / store::records_per_block)];
            int32_t rel = pos - static_cast<int32_t>(store::blocks_offset);
            int block = rel / static_cast<int32_t>(store::block_size);
            size_t at =
                static_cast<size_t>(pos) + store::record_size * static_cast<size_t>(k % store::records_per_block);
            const uint8_t* bytes = nullptr;
            sound = pos > 0 && rel >= 0 && rel % static_cast<int32_t>(store::block_size) == 0 &&
                    block < store::block_count && (map[block / 8] & (0x80 >> (block % 8))) &&
                    (bytes = image.at(at, store::record_size)) != nullptr &&
                    (k % store::records_per_block != 0 || !used[static_cast<size_t>(block)]);
            if (!sound) break;
            if (k % store::records_per_block == 0) used[static_cast<size_t>(block)] = true;
            store::appt_record r = store::decode_record(bytes);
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

// Whether every date the file's directory holds is of that year (since 1900).
bool of_one_year(const file_bytes& image, int year) {
    for (int i = 0; i < store::entry_count && image.bytes.size() >= store::blocks_offset; ++i) {
        store::day_entry e = store::decode_entry(image.bytes.data() + store::directory_offset +
                                                 store::entry_size * static_cast<size_t>(i));
        if (e.month >= 1 && e.month <= 12 && e.year != year) return false;
    }
    return true;
}

}  // namespace

std::vector<dated_record> store_records(store::appointment_store& s) {
    std::vector<dated_record> out;
    std::vector<record_date> dates;
    for (int i = 0; i < store::entry_count; ++i) {
        const store::day_entry& e = s.entry(i);
        if (real_date(e) && e.count > 0) dates.push_back({e.month, e.day, e.year});
    }
    for (auto [month, day, year] : s.archived_dates()) dates.push_back({month, day, year});
    // A date that a year file holds too (one from a backup put back) is kalend.idx's, as the planner reads it.
    std::sort(dates.begin(), dates.end());
    dates.erase(std::unique(dates.begin(), dates.end()), dates.end());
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

snapshot read_snapshot(const std::string& path, const std::function<void()>& pause, const std::vector<int>& years,
                       const std::optional<day_range>& only) {
    // As the store opens it: a plain file (never a pipe, which would not end), no larger than its layout.
    auto open_image = [](const std::string& file, pc::file_refusal& why) {
        return pc::open_data_file(file, O_RDONLY, why, static_cast<off_t>(store::largest_file), pc::owners::anyone);
    };
    auto refusal = [](pc::file_refusal why) {
        return why == pc::file_refusal::missing       ? "no such file"
               : why == pc::file_refusal::not_regular ? "not a plain file"
               : why == pc::file_refusal::too_large   ? "larger than a database can be"
                                                      : std::strerror(errno);
    };
    pc::file_refusal why = pc::file_refusal::none;
    int fd = open_image(path, why);
    // A data directory where no planner has run yet holds no kalend.idx: nothing is planned there.
    if (fd < 0 && why == pc::file_refusal::missing) return {};
    if (fd < 0) return {{}, path + ": " + refusal(why), 0, {}};
    snapshot best;
    std::vector<std::tuple<std::string, int, int>> year_fds;  // the year files there are, with their year
    for (int year : years) {
        std::string file = store::year_file_path(path, year);
        int yfd = open_image(file, why);
        if (yfd >= 0) year_fds.emplace_back(file, yfd, year);
        else if (why != pc::file_refusal::missing) best.notes.push_back(file + ": " + refusal(why) + ", left out");
    }
    std::vector<std::string> notes = best.notes;
    // The store's roll-back journal lies beside the file from before its first write of a save to
    // after its last, and after a save cut short until the store next opens: the file may then hold a
    // save half done, and the journal's old bytes, put back in memory, give the last saved state.  A
    // joint journal (a save of year files too) is waited for.
    std::string journal_path = path + ".jnl";
    auto read_journal = [&journal_path](std::vector<uint8_t>& into) {
        into.clear();
        pc::file_refusal jwhy;
        int jfd =
            pc::open_data_file(journal_path, O_RDONLY, jwhy,
                               static_cast<off_t>(store::largest_journal(store::largest_file)), pc::owners::anyone);
        if (jfd < 0) return jwhy == pc::file_refusal::missing;
        bool read = pc::read_whole(jfd, into, store::largest_journal(store::largest_file));
        pc::close_quietly(jfd);
        return read && !store::is_joint_journal(into);
    };
    bool settled = false;
    std::vector<uint8_t> journal_before, journal_after;
    file_bytes first, second;
    std::vector<file_bytes> year_images(year_fds.size());
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (attempt > 0 && pause) pause();
        if (!read_journal(journal_before)) continue;
        // Only the days asked for, unless a journal's old bytes are to be put back over the whole.
        auto read_one = [&](int file, file_bytes& into) {
            return only && journal_before.empty() ? read_days(file, into, *only) : read_image(file, into);
        };
        bool read = read_one(fd, first) && read_one(fd, second);
        bool same = first == second;
        for (size_t i = 0; read && i < year_fds.size(); ++i) {
            read = read_one(std::get<1>(year_fds[i]), year_images[i]) && read_one(std::get<1>(year_fds[i]), second);
            same = same && year_images[i] == second;
        }
        if (!read) {
            best = {{}, path + ": " + std::strerror(errno), 0, notes};
            settled = true;
            break;
        }
        // A save began, went on or came and went while the files were read: again.
        if (!read_journal(journal_after) || journal_before != journal_after || !same) continue;
        struct stat st {};
        if (std::optional<store::journal_image> j = store::decode_journal(journal_before, store::largest_file);
            j && pc::io().fstat(fd, &st) == 0) {
            store::file_identity file{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), first.size};
            if (std::optional<std::vector<uint8_t>> saved = store::rolled_back_image(first.bytes, file, *j)) {
                first.bytes = std::move(*saved);
                first.size = first.bytes.size();
            }
        }
        best = days_of(first, only);
        best.notes = notes;
        // As the planner reads a date: from kalend.idx when it holds the date, else from its year's file;
        // a year file's dates of other years, or of kalend.idx's (a file from a backup), are not read.
        std::set<record_date> held;
        for (const dated_record& d : best.records) held.insert(d.date);
        for (size_t i = 0; i < year_fds.size(); ++i) {
            snapshot year = days_of(year_images[i], only);
            // A year file holding a date of another year is damaged, and left out whole, as the planner
            // leaves it out.
            if (!year.error.empty() || !of_one_year(year_images[i], std::get<2>(year_fds[i]))) {
                best.notes.push_back(std::get<0>(year_fds[i]) + ": damaged, left out");
                continue;
            }
            for (const dated_record& d : year.records)
                if (!held.contains(d.date)) best.records.push_back(d);
            best.unsound_days += year.unsound_days;
        }
        std::stable_sort(best.records.begin(), best.records.end(),
                         [](const dated_record& a, const dated_record& b) { return a.date < b.date; });
        settled = true;
        if (!best.error.empty() || best.unsound_days == 0) break;
    }
    pc::close_quietly(fd);
    for (auto& [file, yfd, year] : year_fds) pc::close_quietly(yfd);
    if (!settled) best.error = "kalend.idx is being saved by another program; try again";
    return best;
}

}  // namespace ics
