/*
 * Keeps appointments in one database file for each year beside the main one, and saves them
 * together with the main file as a single step. A year's file is read whole on first use into two
 * images, `disk` and `now`; edits touch `now`, and save_with writes the differences. Before it
 * writes, it puts the old bytes of the main file and the changed year files into a joint journal,
 * and removing that journal is what completes the save. A journal left behind is undone on disk by
 * roll_back_year_files, or only in memory by read_around, which has to run before the years
 * concerned are first loaded.
 */
#include "store/year_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include "pc/file_io.h"
#include "pc/little_endian.h"
#include "store/database.h"

namespace store {
// The machine's file services.
using pc::close_quietly;
using pc::create_private_file;
using pc::file_refusal;
using pc::io;
using pc::open_data_file;
using pc::owners;
using pc::pread_fully;
using pc::pwrite_fully;
using pc::read_whole;
using pc::sync_directory_of;
using pc::write_fully;

namespace {

constexpr uint8_t joint_magic[4] = {'K', 'L', 'J', 'Y'};

// "kalend.idx" gives ".", "/data/kalend.idx" gives "/data", and "/kalend.idx" gives "/" because at
// least one character is kept.
std::string dir_of(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, std::max<size_t>(slash, 1));
}
std::string base_of(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}
// "kalend" of kalend.idx: the year files are "kalend-2025.idx".
std::string stem_of(const std::string& main_path) {
    std::string base = base_of(main_path);
    return base.size() > 4 && base.ends_with(".idx") ? base.substr(0, base.size() - 4) : base;
}
// Years count from 1900 here and in the entries, so 125 names the file of 2025.
std::string year_file_name(const std::string& main_path, int year) {
    return stem_of(main_path) + "-" + std::to_string(1900 + year) + ".idx";
}

// The 32-bit FNV-1a hash. It closes the joint journal, so one that was cut short or only partly
// written is recognised.
uint32_t fnv(const uint8_t* p, size_t n) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
    return h;
}
// Little-endian, as decode_joint reads it back.
void put32(std::vector<uint8_t>& out, size_t v) {
    uint8_t b[4];
    pc::store_le(b, static_cast<uint32_t>(v));
    out.insert(out.end(), b, b + 4);
}

// The layout, on a file's whole image.
size_t entry_at(int i) { return directory_offset + entry_size * static_cast<size_t>(i); }
day_entry entry_of(const std::vector<uint8_t>& image, int i) { return decode_entry(image.data() + entry_at(i)); }
void put_entry(std::vector<uint8_t>& image, int i, const day_entry& e) { encode_entry(e, image.data() + entry_at(i)); }
// Excludes both month 0, an entry never used, and the month_released mark that write_day leaves on
// an emptied one.
bool in_use(const day_entry& e) { return e.month >= 1 && e.month <= 12; }
// The index of the date's entry, or -1. Released entries are passed over, since dates may still
// follow them.
int find_in(const std::vector<uint8_t>& image, int month, int day, int year) {
    for (int i = 0; i < entry_count; ++i) {
        day_entry e = entry_of(image, i);
        if (e.month == 0) break;  // nothing behind it was ever used
        if (e.month == month && e.day == day && e.year == year) return i;
    }
    return -1;
}
// Block 0 is the highest bit of the first map byte: block 10 is bit 0x20 of the second.
void set_block(std::vector<uint8_t>& image, int k, bool on) {
    uint8_t& byte = image[map_offset + static_cast<size_t>(k / 8)];
    uint8_t mask = static_cast<uint8_t>(0x80 >> (k % 8));
    byte = static_cast<uint8_t>(on ? byte | mask : byte & ~mask);
}
bool block_set(const std::vector<uint8_t>& image, int k) {
    return image[map_offset + static_cast<size_t>(k / 8)] & (0x80 >> (k % 8));
}
// The number of the block that starts at a file position. It is -1 for 0 (a slot without a block),
// for a position before the block area, between two block starts or past the last block, so
// callers can index the map with any result that is not negative.
int block_of(int32_t pos) {
    int32_t rel = pos - static_cast<int32_t>(blocks_offset);
    if (pos == 0 || rel < 0 || rel % static_cast<int32_t>(block_size)) return -1;
    int k = rel / static_cast<int32_t>(block_size);
    return k < block_count ? k : -1;
}

// The bytes of a file put back as the journal holds them.
bool put_back_file(int fd, const journal_image& before) {
    // Regions past the old end carry no bytes and are skipped here; cutting the file to its old
    // size removes what was written there. The fsync comes last, so success means the old state is
    // on the disk and the journal may go.
    bool ok = true;
    for (const file_region& o : before.old)
        ok = ok && (o.bytes.empty() || pwrite_fully(fd, o.bytes.data(), o.bytes.size(), static_cast<off_t>(o.offset)));
    return ok && io().ftruncate(fd, static_cast<off_t>(before.old_size)) == 0 && io().fsync(fd) == 0;
}

// A name the joint journal may give: the database's own, or one of its year files.  Nothing else is
// ever opened on a journal's word.
bool names_a_file_of(const std::string& main_path, const std::string& name, bool& is_main) {
    is_main = name == base_of(main_path);
    if (is_main) return true;
    // Compares with the 200 names from 1900 to 2099 instead of parsing the name, so a name with a
    // directory in it cannot match a year file.
    for (int year = 0; year <= 199; ++year)
        if (name == year_file_name(main_path, year)) return true;
    return false;
}

// One file's share of a joint journal: its name without a directory, and its old bytes and size.
struct joint_part {
    std::string name;
    journal_image image;
};

// Layout: the magic, a part count, then for each part a name length, the name, a size and an
// encoded journal, and last the checksum of everything before it. Numbers are 32-bit
// little-endian. The result is all or nothing: one bad part rejects the whole journal.
std::optional<std::vector<joint_part>> decode_joint(std::span<const uint8_t> b) {
    // Twelve bytes are the magic, the count and the checksum, the least a journal can have.
    if (b.size() < 12 || std::memcmp(b.data(), joint_magic, 4) != 0) return std::nullopt;
    size_t end = b.size() - 4;
    if (pc::load_le<uint32_t>(b.data() + end) != fnv(b.data(), end)) return std::nullopt;
    std::vector<joint_part> parts;
    // Past the magic and the count. From here `at` never passes `end`, so `end - at` below cannot
    // wrap around.
    size_t at = 8;
    for (size_t n = pc::load_le<uint32_t>(b.data() + 4); n > 0; --n) {
        if (end - at < 4) return std::nullopt;
        size_t length = pc::load_le<uint32_t>(b.data() + at);
        at += 4;
        // The 4 added bytes are the size field behind the name. Bounding the length first keeps
        // the sum small.
        if (length > 255 || end - at < length + 4) return std::nullopt;
        std::string name(reinterpret_cast<const char*>(b.data() + at), length);
        at += length;
        size_t size = pc::load_le<uint32_t>(b.data() + at);
        at += 4;
        // Compared with what is left rather than added to `at`, so a huge size cannot overflow the
        // test.
        if (size > end - at) return std::nullopt;
        std::optional<journal_image> image = decode_journal(b.subspan(at, size), largest_file);
        if (!image) return std::nullopt;
        parts.push_back({name, std::move(*image)});
        at += size;
    }
    return parts;
}

}  // namespace

std::string year_file_path(const std::string& main_path, int year) {
    if (main_path.find('/') == std::string::npos) return year_file_name(main_path, year);  // beside it, here
    return dir_of(main_path) + "/" + year_file_name(main_path, year);
}

std::vector<int> years_beside(const std::string& main_path) {
    std::vector<int> years;
    // One reading of the directory, not 200 opens; one that cannot be read is asked file by file.
    if (std::optional<std::vector<std::string>> names = pc::directory_names(dir_of(main_path))) {
        std::set<std::string> there(names->begin(), names->end());
        // Walking the years in order gives an ascending list, whatever order the directory has.
        for (int year = 0; year <= 199; ++year)
            if (there.count(year_file_name(main_path, year))) years.push_back(year);
        return years;
    }
    for (int year = 0; year <= 199; ++year) {
        // O_NONBLOCK keeps the open from waiting on a FIFO of that name. With O_NOFOLLOW a
        // symbolic link fails with an error other than ENOENT, so it is still listed as present.
        int fd = io().open(year_file_path(main_path, year).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
        if (fd < 0 && errno == ENOENT) continue;
        close_quietly(fd);
        years.push_back(year);  // a file there that cannot be opened is told by whoever reads it
    }
    return years;
}

// ---------------------------------------------------------------------------------------------------------

year_files::year_file* year_files::file_of(int year) {
    // Returns the year's images, loading them on the first call, or null for a year out of range
    // or a file that cannot be used.
    if (year < 0 || year > 199) return nullptr;
    // The entry is made before the file is read and stays after a failure with `usable` unset. A
    // bad file is therefore read once and put on the problem list once, however often its dates
    // are asked for.
    auto [it, fresh] = files_.try_emplace(year);
    year_file& f = it->second;
    if (!fresh) return f.usable ? &f : nullptr;
    std::string path = year_file_path(main_path_, year), name = base_of(path);
    file_refusal why;
    int fd = open_data_file(path, O_RDONLY, why, static_cast<off_t>(largest_file));
    if (fd < 0 && why == file_refusal::missing) {
        // A year without a file is usable with both images empty; the other methods take an empty
        // `now` to mean no dates.
        f.usable = true;  // made with its first date
        return &f;
    }
    bool read = fd >= 0 && read_whole(fd, f.disk, largest_file);
    close_quietly(fd);
    // The file may hold part of an unfinished save. Its image is set to the old size and the
    // journal's old bytes are laid over it, clipped to that size; the file itself is not written.
    if (auto old = around_.find(year); read && old != around_.end()) {  // as before the save cut short
        f.disk.resize(old->second.old_size, 0);
        for (const file_region& r : old->second.old)
            if (r.offset < f.disk.size())
                std::copy_n(r.bytes.begin(), std::min(r.bytes.size(), f.disk.size() - r.offset),
                            f.disk.begin() + static_cast<ptrdiff_t>(r.offset));
        // An old size of 0 means that the unfinished save made the file, so it is treated as if it
        // were not there.
        if (f.disk.empty()) {
            f.usable = true;
            return &f;
        }
    }
    if (!read) {
        problems_.push_back({name, "cannot be read"});
        return nullptr;
    }
    // Besides being well formed, the file may hold dates of its own year only. Lookups pick the
    // file by year, so a date in the wrong file would never be found.
    bool sound = check_database_bytes(f.disk).empty();
    for (int i = 0; sound && i < entry_count; ++i) {
        day_entry e = entry_of(f.disk, i);
        sound = !in_use(e) || e.year == year;
    }
    if (!sound) {
        problems_.push_back({name, "is damaged"});
        // `now` is still empty, so `disk` has to be empty too, or changed and save_with would see
        // a difference in a file that was refused.
        f.disk.clear();
        return nullptr;
    }
    f.usable = true;
    f.now = f.disk;
    return &f;
}

bool year_files::holds(int month, int day, int year) {
    year_file* f = file_of(year);
    return f && !f->now.empty() && find_in(f->now, month, day, year) >= 0;
}

// The result is empty when the date has no entry and also when its year file cannot be used;
// take_problems tells of the latter.
std::vector<appt_record> year_files::read_day(int month, int day, int year) {
    std::vector<appt_record> records;
    year_file* f = file_of(year);
    int i = f && !f->now.empty() ? find_in(f->now, month, day, year) : -1;
    if (i < 0) return records;
    day_entry e = entry_of(f->now, i);
    for (int k = 0; k < e.count && k < max_day_records; ++k) {
        // Record k lies in the entry's block number k / records_per_block, at place k %
        // records_per_block within it.
        size_t at = static_cast<size_t>(e.block_pos[static_cast<size_t>(k / records_per_block)]) +
                    record_size * static_cast<size_t>(k % records_per_block);
        if (at < blocks_offset || at + record_size > f->now.size()) break;  // checked sound when it was read
        appt_record r = decode_record(f->now.data() + at);
        // Only the marks that belong in the file are kept, and a length of 0 is read as 1.
        r.marks &= marks_stored;
        if (r.length == 0) r.length = 1;
        records.push_back(r);
    }
    return records;
}

// Replaces the date's records as a whole, in memory only. An empty list releases the date's entry,
// and is a success with no effect if the date has none. Records beyond max_day_records are left
// out. The answer is false when the year's file cannot be used or no entry is free.
bool year_files::write_day(int month, int day, int year, std::span<const appt_record* const> records) {
    year_file* f = file_of(year);
    if (!f) return false;
    if (f->now.empty()) {
        if (records.empty()) return true;
        // A new image is zeros up to the first block: no block taken in the map and no entry ever
        // used.
        f->now.assign(blocks_offset, 0);
    }
    std::vector<uint8_t>& image = f->now;
    int i = find_in(image, month, day, year);
    if (i < 0 && records.empty()) return true;
    // A date without an entry takes the first one that is unused or released. Taking the first
    // leaves no never-used gap, at which find_in would stop too early.
    for (int j = 0; i < 0 && j < entry_count; ++j) {
        day_entry e = entry_of(image, j);
        if (e.month == 0 || e.month == month_released) i = j;
    }
    if (i < 0) return false;
    day_entry e = entry_of(image, i);
    // The old blocks are given back before new ones are picked, so the rewrite can use them again.
    // block_of skips empty slots, whose position is 0.
    for (int32_t pos : e.block_pos)
        if (int k = block_of(pos); k >= 0) set_block(image, k, false);
    // clang-format off
    e = {static_cast<int16_t>(month), static_cast<int16_t>(day), static_cast<int16_t>(year), 0, {0, 0},
         static_cast<int32_t>(entry_at(i))};
    // clang-format on
    int written = 0;
    for (const appt_record* r : records) {
        if (written == max_day_records) break;
        // A further block is taken only when the record begins one, so no block is reserved
        // without a record in it.
        if (written % records_per_block == 0) {
            int k = 0;
            while (k < block_count && block_set(image, k)) ++k;
            if (k == block_count) return false;  // cannot happen: 365 dates need 730 of the 736 blocks
            set_block(image, k, true);
            e.block_pos[static_cast<size_t>(written / records_per_block)] =
                static_cast<int32_t>(blocks_offset + block_size * static_cast<size_t>(k));
        }
        size_t at = static_cast<size_t>(e.block_pos[static_cast<size_t>(written / records_per_block)]) +
                    record_size * static_cast<size_t>(written % records_per_block);
        // The image grows just to the end of the record, so the last block may be a partial one;
        // writes_between allows for that.
        if (image.size() < at + record_size) image.resize(at + record_size, 0);
        encode_record(*r, image.data() + at);
        ++written;
    }
    e.count = static_cast<int16_t>(written);
    // The entry is marked released rather than zeroed: find_in stops at month 0 and would miss the
    // dates behind it.
    if (written == 0) e = {month_released, 0, 0, 0, {0, 0}, e.entry_pos};
    put_entry(image, i, e);
    return true;
}

std::vector<date_triple> year_files::dates() {
    std::vector<date_triple> out;
    // Goes by the files in the directory, loading those not read yet. A file that cannot be used
    // adds no dates and goes on the problem list.
    for (int year : years_beside(main_path_)) {
        year_file* f = file_of(year);
        for (int i = 0; f && !f->now.empty() && i < entry_count; ++i) {
            day_entry e = entry_of(f->now, i);
            if (in_use(e) && e.count > 0) out.emplace_back(e.month, e.day, e.year);
        }
    }
    return out;
}

// Compares the images byte for byte, so an edit that was exactly reversed does not count as a
// change.
bool year_files::changed() const {
    return std::any_of(files_.begin(), files_.end(), [](const auto& f) { return f.second.now != f.second.disk; });
}

void year_files::drop_changes() {
    // A year that has no file goes back to an empty image.
    for (auto& [year, f] : files_) f.now = f.disk;
}

// Hands over the problems found since the last call. told_ is never cleared here, so a file name
// is reported once in the life of the object, even with a second problem.
std::vector<year_files::problem> year_files::take_problems() {
    std::vector<problem> fresh;
    for (problem& p : problems_)
        if (std::find(told_.begin(), told_.end(), p.file) == told_.end()) {
            // The name is copied before the problem is moved from on the next line.
            told_.push_back(p.file);
            fresh.push_back(std::move(p));
        }
    problems_.clear();
    return fresh;
}

namespace {

// The writes that make `disk` into `now`: the bit map, each entry and each block that differ, runs of
// them joined.
std::vector<file_region> writes_between(const std::vector<uint8_t>& disk, const std::vector<uint8_t>& now) {
    // The pieces to compare. The last block is clipped to the end of the image, as write_day may
    // have left it partial.
    std::vector<std::pair<size_t, size_t>> pieces = {{map_offset, map_size}};
    for (int i = 0; i < entry_count; ++i) pieces.emplace_back(entry_at(i), entry_size);
    for (size_t at = blocks_offset; at < now.size(); at += block_size)
        pieces.emplace_back(at, std::min(block_size, now.size() - at));
    std::vector<file_region> writes;
    size_t run_end = 0;
    for (auto [at, size] : pieces) {
        // A piece that reaches past the old end counts as changed even if it is all zeros, so the
        // file grows to the size of `now`.
        bool same = at + size <= disk.size() && std::equal(now.begin() + static_cast<ptrdiff_t>(at),
                                                           now.begin() + static_cast<ptrdiff_t>(at + size),
                                                           disk.begin() + static_cast<ptrdiff_t>(at));
        if (same) continue;
        // Only pieces that touch are joined: entries 3 and 4 changed give one write, entries 3 and
        // 5 give two.
        if (!writes.empty() && run_end == at) {
            writes.back().bytes.insert(writes.back().bytes.end(), now.begin() + static_cast<ptrdiff_t>(at),
                                       now.begin() + static_cast<ptrdiff_t>(at + size));
        } else {
            writes.push_back({at, std::vector<uint8_t>(now.begin() + static_cast<ptrdiff_t>(at),
                                                       now.begin() + static_cast<ptrdiff_t>(at + size))});
        }
        run_end = at + size;
    }
    return writes;
}

// The old bytes under each write, for undoing it.
journal_image before_of(const std::vector<uint8_t>& disk, std::span<const file_region> writes) {
    journal_image before{disk.size(), {}, std::nullopt};
    for (const file_region& w : writes) {
        // Only what the file already had is kept: with 1000 bytes on disk, a write of 200 at 900
        // saves 100 old bytes and one at 1000 saves none. The old size takes care of the rest.
        size_t there = w.offset >= disk.size() ? 0 : std::min(w.bytes.size(), disk.size() - w.offset);
        before.old.push_back({w.offset, std::vector<uint8_t>(disk.begin() + static_cast<ptrdiff_t>(w.offset),
                                                             disk.begin() + static_cast<ptrdiff_t>(w.offset + there))});
    }
    return before;
}

// The part format that decode_joint reads; both have to change together.
void add_part(std::vector<uint8_t>& journal, const std::string& name, const journal_image& image) {
    std::vector<uint8_t> part = encode_journal(image);
    put32(journal, name.size());
    journal.insert(journal.end(), name.begin(), name.end());
    put32(journal, part.size());
    journal.insert(journal.end(), part.begin(), part.end());
}

bool holds_no_date(const std::vector<uint8_t>& image) {
    // Looks at the whole directory, because a released entry may stand before one in use.
    for (int i = 0; i < entry_count; ++i)
        if (in_use(entry_of(image, i))) return false;
    return true;
}

}  // namespace

// Saves the changed year files and the given main writes so that they take effect together. The
// order is what makes this hold: the old bytes reach the disk in the journal, then the files are
// written and synced, then the journal is removed. main_disk_size changes only on success; after a
// failure `now` keeps its edits, so the save can be tried again.
bool year_files::save_with(int main_fd, size_t& main_disk_size, std::span<const file_region> main_writes,
                           const std::string& journal_path) {
    // `file` points into files_, which gets no new entries during the save.
    struct change {
        int year;
        year_file* file;
        std::vector<file_region> writes;
        journal_image before;
    };
    std::vector<change> changes;
    for (auto& [year, f] : files_)
        if (f.now != f.disk) {
            std::vector<file_region> writes = writes_between(f.disk, f.now);
            journal_image before = before_of(f.disk, writes);
            changes.push_back({year, &f, std::move(writes), std::move(before)});
        }
    // kalend.idx's old bytes, read from the disk.
    journal_image main_before{main_disk_size, {}, std::nullopt};
    for (const file_region& w : main_writes) {
        size_t there = w.offset >= main_disk_size ? 0 : std::min(w.bytes.size(), main_disk_size - w.offset);
        file_region& o = main_before.old.emplace_back(file_region{w.offset, std::vector<uint8_t>(there)});
        // Nothing has been written yet, so failing here leaves the disk as it was.
        if (there && !pread_fully(main_fd, o.bytes.data(), there, static_cast<off_t>(w.offset))) return false;
    }
    std::vector<uint8_t> journal(joint_magic, joint_magic + 4);
    // The main file is counted too and goes first, because the readers take the front part as its
    // own.
    put32(journal, changes.size() + 1);
    add_part(journal, base_of(main_path_), main_before);
    for (const change& c : changes) add_part(journal, year_file_name(main_path_, c.year), c.before);
    // The checksum is worked out before its own bytes are appended, so it covers exactly what
    // stands before it.
    put32(journal, fnv(journal.data(), journal.size()));

    int jfd = create_private_file(journal_path, O_WRONLY);
    if (jfd < 0) return false;
    // No data file may be touched before the journal is on the disk, or a crash could leave new
    // bytes with no way back.
    if (!put_journal_on_disk(jfd, journal_path, journal)) return false;
    bool ok = true;
    int error = 0;
    // From here on the journal can take every file back.  A year file made now did not exist: its
    // old size 0 removes it again.
    std::vector<int> fds(changes.size(), -1);
    std::vector<bool> created(changes.size(), false);
    bool made = false;
    for (size_t i = 0; ok && i < changes.size(); ++i) {
        std::string path = year_file_path(main_path_, changes[i].year);
        file_refusal why;
        // An empty `disk` image stands for a file that does not exist yet.
        if (changes[i].file->disk.empty()) {
            fds[i] = create_private_file(path, O_RDWR);
            // Set only when the file was really made here, as the way back removes the files
            // marked so.
            created[i] = made = fds[i] >= 0;
        } else {
            fds[i] = open_data_file(path, O_RDWR, why, static_cast<off_t>(largest_file));
        }
        ok = fds[i] >= 0;
        // After the first failure `ok` stops the remaining writes, here and in the main file.
        for (const file_region& w : changes[i].writes)
            ok = ok && pwrite_fully(fds[i], w.bytes.data(), w.bytes.size(), static_cast<off_t>(w.offset));
        ok = ok && io().fsync(fds[i]) == 0;
    }
    size_t new_size = main_disk_size;
    for (const file_region& w : main_writes) {
        ok = ok && pwrite_fully(main_fd, w.bytes.data(), w.bytes.size(), static_cast<off_t>(w.offset));
        if (ok) new_size = std::max(new_size, w.offset + w.bytes.size());
    }
    ok = ok && io().fsync(main_fd) == 0;
    // The names of new files must be on the disk before the journal goes; otherwise a crash could
    // keep the journal's removal and lose a new year file.
    ok = ok && (!made || sync_directory_of(journal_path));
    ok = ok && io().unlink(journal_path.c_str()) == 0;  // the save's moment of truth
    // Kept now because the clean-up calls below may change errno.
    error = errno;
    if (ok) {
        sync_directory_of(journal_path);
        main_disk_size = new_size;
        bool removed = false;
        for (size_t i = 0; i < changes.size(); ++i) {
            close_quietly(fds[i]);
            // What was written is the new base for the next comparison.
            changes[i].file->disk = changes[i].file->now;
            // A year file left without a date goes; one a crash left behind is still sound and empty.
            if (holds_no_date(changes[i].file->now) &&
                io().unlink(year_file_path(main_path_, changes[i].year).c_str()) == 0) {
                // With both images empty, the next date of that year starts from a fresh image and
                // its save makes the file again.
                changes[i].file->disk.clear(), changes[i].file->now.clear();
                removed = true;
            }
        }
        if (removed) sync_directory_of(journal_path);
        return true;
    }
    // The old bytes go back now; if even that fails the journal stays for the next open.
    bool back = put_back_file(main_fd, main_before);
    for (size_t i = 0; i < changes.size(); ++i) {
        // The call stands before `&& back` so that each file is put back even after another one
        // failed. Files made by this save are removed instead.
        if (fds[i] >= 0 && !created[i]) back = put_back_file(fds[i], changes[i].before) && back;
        close_quietly(fds[i]);
        if (created[i]) {
            std::string path = year_file_path(main_path_, changes[i].year);
            back = (io().unlink(path.c_str()) == 0 || errno == ENOENT) && back;
        }
    }
    // The journal is removed only once everything is back; until then it is the one full record of
    // the old bytes.
    if (back && io().unlink(journal_path.c_str()) == 0) sync_directory_of(journal_path);
    // The caller sees the error of the step that failed, not one from the clean-up.
    errno = error;
    return false;
}

// The way to read past an unfinished save without writing to any file. The year parts are kept in
// around_, where file_of finds them on a year's first load; the main file's part is returned for
// the caller to lay over its own image. Nothing is returned if the journal does not decode.
std::optional<journal_image> year_files::read_around(std::span<const uint8_t> joint) {
    std::optional<std::vector<joint_part>> parts = decode_joint(joint);
    if (!parts) return std::nullopt;
    if (parts->empty()) return std::nullopt;
    std::optional<journal_image> main_part = parts->front().image;
    for (joint_part& p : std::span(*parts).subspan(1)) {
        bool is_main = false;
        // A part named after the main file counts only in first place; here it is skipped, as is
        // an unknown name.
        if (!names_a_file_of(main_path_, p.name, is_main) || is_main) continue;
        for (int year = 0; year <= 199; ++year)
            if (p.name == year_file_name(main_path_, year)) around_[year] = std::move(p.image);
    }
    return main_part;
}

bool is_joint_journal(std::span<const uint8_t> bytes) {
    // Looks at the magic alone, so a damaged joint journal is still recognised as one;
    // decode_joint decides whether it is whole.
    return bytes.size() >= 4 && std::memcmp(bytes.data(), joint_magic, 4) == 0;
}

// Puts the year files back on disk and returns the main file's part for the caller to apply. An
// empty result has two meanings, told apart by `whole`: false for a journal that does not decode,
// true for a year file that could not be put back. Running it again after an interruption is
// harmless, since the same old bytes are written and a file already removed is accepted.
std::optional<journal_image> roll_back_year_files(const std::string& main_path, std::span<const uint8_t> bytes,
                                                  bool& whole) {
    std::optional<std::vector<joint_part>> parts = decode_joint(bytes);
    whole = parts && !parts->empty();
    if (!whole) return std::nullopt;
    // The first part is the database's own, the journal's by its name (kalend.idx.jnl) whatever it
    // says; the others name its year files, and a name that is none of them is never opened.
    std::optional<journal_image> main_part = parts->front().image;
    for (const joint_part& p : std::span(*parts).subspan(1)) {
        bool is_main = false;
        if (!names_a_file_of(main_path, p.name, is_main) || is_main) continue;
        std::string path = dir_of(main_path) + "/" + p.name;
        if (p.image.old_size == 0) {  // made by the save
            if (io().unlink(path.c_str()) != 0 && errno != ENOENT) return std::nullopt;
            continue;
        }
        file_refusal why;
        int fd = open_data_file(path, O_RDWR, why, static_cast<off_t>(largest_file));
        if (fd < 0 && why == file_refusal::missing) continue;
        // Success includes the fsync in put_back_file, so the year's old bytes are on the disk
        // before the main part is returned.
        bool ok = fd >= 0 && put_back_file(fd, p.image);
        close_quietly(fd);
        if (!ok) return std::nullopt;
    }
    return main_part;
}

// Lists the structural problems of each year file, dates in the wrong year's file and dates held
// twice. The main file is read only for its dates; problems in its own structure are not in the
// list.
std::vector<std::string> check_year_files(const std::string& main_path) {
    std::vector<std::string> problems;
    std::set<date_triple> seen;
    // A year of -1 switches off the year test, for the main file, which may hold dates of
    // different years.
    auto dates_of = [&](const std::string& path, int year) {
        file_refusal why;
        int fd = open_data_file(path, O_RDONLY, why, static_cast<off_t>(largest_file), owners::anyone);
        std::vector<uint8_t> bytes;
        bool read = fd >= 0 && read_whole(fd, bytes, largest_file);
        close_quietly(fd);
        if (!read || bytes.size() < blocks_offset) return;  // check_database has said why
        for (int i = 0; i < entry_count; ++i) {
            day_entry e = entry_of(bytes, i);
            if (!in_use(e)) continue;
            char date[40];
            std::snprintf(date, sizeof date, "%02d/%02d/%04d", e.month, e.day, 1900 + e.year);
            if (year >= 0 && e.year != year)
                problems.push_back(base_of(path) + ": entry " + std::to_string(i) + ": " + date +
                                   " is not of the file's year");
            // insert reports false for a date seen before, in this file or an earlier one, so the
            // later holder is the one named.
            if (!seen.insert({e.month, e.day, e.year}).second)
                problems.push_back(base_of(path) + ": entry " + std::to_string(i) + ": " + date +
                                   " is also in kalend.idx or another year file");
        }
    };
    // The main file goes first, so a date it shares with a year file is reported against the year
    // file.
    dates_of(main_path, -1);
    for (int year : years_beside(main_path)) {
        std::string path = year_file_path(main_path, year);
        for (const std::string& p : check_database(path)) problems.push_back(base_of(path) + ": " + p);
        dates_of(path, year);
    }
    return problems;
}

}  // namespace store
