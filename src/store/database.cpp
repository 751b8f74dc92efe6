#include "store/database.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bitset>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "pc/file_io.h"
#include "pc/little_endian.h"
#include "screen/help_keys.h"
#include "store/journal.h"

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
using pc::why_not_writable;
using pc::write_fully;

namespace {

int32_t entry_offset(int i) { return static_cast<int32_t>(directory_offset + entry_size * static_cast<size_t>(i)); }
int32_t block_offset(int k) { return static_cast<int32_t>(blocks_offset + block_size * static_cast<size_t>(k)); }
// The block a file offset names, or -1 when it names none.
int block_at(int32_t pos) {
    if (pos < static_cast<int32_t>(blocks_offset) ||
        (pos - static_cast<int32_t>(blocks_offset)) % static_cast<int32_t>(block_size))
        return -1;
    int k = (pos - static_cast<int32_t>(blocks_offset)) / static_cast<int32_t>(block_size);
    return k < block_count ? k : -1;
}
bool map_bit(const std::array<uint8_t, map_size>& map, int k) {
    return map[static_cast<size_t>(k / 8)] & (0x80 >> (k % 8));
}
void set_map_bit(std::array<uint8_t, map_size>& map, int k, bool on) {
    uint8_t mask = static_cast<uint8_t>(0x80 >> (k % 8));
    auto& byte = map[static_cast<size_t>(k / 8)];
    byte = static_cast<uint8_t>(on ? byte | mask : byte & ~mask);
}
bool in_use_date(const day_entry& e) {
    return e.month >= 1 && e.month <= 12 && e.day >= 1 && e.day <= 31 && e.year >= 0 && e.year <= 199;
}
bool same_date(const day_slot& s, int month, int day, int year) {
    return s.month == month && s.day == day && s.year == year;
}
void copy_text(std::array<char, 41>& to, const uint8_t* from) {
    std::memcpy(to.data(), from, 41);
    to[40] = 0;
}

}  // namespace

void encode_record(const appt_record& r, uint8_t* b) {
    b[0] = r.hour, b[1] = r.quarter, b[2] = r.length, b[3] = r.marks & marks_stored;
    b[4] = r.alarm_hour, b[5] = r.alarm_minute, b[6] = r.travel;
    std::memcpy(b + 7, r.place.data(), 41);
    std::memcpy(b + 48, r.message.data(), 41);
    b[89] = b[90] = 0;
}

appt_record decode_record(const uint8_t* b) {
    appt_record r;
    r.hour = b[0], r.quarter = b[1], r.length = b[2], r.marks = b[3];
    r.alarm_hour = b[4], r.alarm_minute = b[5], r.travel = b[6];
    copy_text(r.place, b + 7);
    copy_text(r.message, b + 48);
    return r;
}

void encode_entry(const day_entry& e, uint8_t* b) {
    pc::store_le<int16_t>(b, e.month), pc::store_le<int16_t>(b + 2, e.day), pc::store_le<int16_t>(b + 4, e.year),
        pc::store_le<int16_t>(b + 6, e.count);
    pc::store_le<int32_t>(b + 8, e.block_pos[0]), pc::store_le<int32_t>(b + 12, e.block_pos[1]),
        pc::store_le<int32_t>(b + 16, e.entry_pos);
}

day_entry decode_entry(const uint8_t* b) {
    day_entry e;
    e.month = pc::load_le<int16_t>(b), e.day = pc::load_le<int16_t>(b + 2), e.year = pc::load_le<int16_t>(b + 4),
    e.count = pc::load_le<int16_t>(b + 6);
    e.block_pos = {pc::load_le<int32_t>(b + 8), pc::load_le<int32_t>(b + 12)};
    e.entry_pos = pc::load_le<int32_t>(b + 16);
    return e;
}

// ---------------------------------------------------------------------------------------------------------

struct appointment_store::busy_scope {
    int& busy;
    explicit busy_scope(int& b) : busy(b) { ++busy; }
    ~busy_scope() { --busy; }
    busy_scope(const busy_scope&) = delete;
    busy_scope& operator=(const busy_scope&) = delete;
};

appointment_store::appointment_store(std::string path, notice_sink tell, today_hook hook)
    : path_(std::move(path)),
      journal_path_(path_ + ".jnl"),
      tell_(std::move(tell)),
      hook_(std::move(hook)) {}

appointment_store::~appointment_store() {
    if (fd_ >= 0) note_holder(false);
    close_quietly(fd_);
}

namespace {

std::string date_text(int month, int day, int year) {
    char date[64];
    std::snprintf(date, sizeof date, "%02d/%02d/%04d", month, day, 1900 + year);
    return date;
}

}  // namespace

void appointment_store::tell(const char* key, int month, int day, int year) {
    if (tell_ && !quiet_) tell_(notice{key, path_, month ? date_text(month, day, year) : "", {}});
}

void appointment_store::tell(const char* key, const day_slot& about) { tell(key, about.month, about.day, about.year); }

// Past the end of the file reads as zero (the file grows record by record); a read error is false.
bool appointment_store::read_at(size_t offset, void* data, size_t size) {
    std::memset(data, 0, size);
    auto* p = static_cast<uint8_t*>(data);
    const size_t from = offset, to = offset + size;
    while (size > 0) {
        ssize_t n = io().pread(fd_, p, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        p += n, offset += static_cast<size_t>(n), size -= static_cast<size_t>(n);
    }
    // Writes held for end_saves are what the file will hold.
    for (const file_region& w : pending_) {
        size_t a = std::max(from, w.offset), b = std::min(to, w.offset + w.bytes.size());
        if (a < b) std::memcpy(static_cast<uint8_t*>(data) + (a - from), w.bytes.data() + (a - w.offset), b - a);
    }
    return true;
}

// Writes are gathered and reach the file when the write-back commits.
void appointment_store::write_at(size_t offset, const void* data, size_t size) {
    const auto* b = static_cast<const uint8_t*>(data);
    for (file_region& w : pending_)
        if (w.offset == offset && w.bytes.size() == size) {
            w.bytes.assign(b, b + size);
            return;
        }
    pending_.push_back({offset, std::vector<uint8_t>(b, b + size)});
    file_size_ = std::max(file_size_, offset + size);
}

// Opens or creates kalend.idx: only a plain file of the user's, never through a link; a new one is
// private.  -1 after the message.
int appointment_store::open_file(bool& created) {
    created = false;
    read_only_.clear();
    file_refusal why;
    int fd = open_data_file(path_, O_RDWR, why, static_cast<off_t>(largest_file));
    if (fd < 0 && why == file_refusal::denied && (errno == EACCES || errno == EPERM || errno == EROFS)) {
        // A file one may read but not write is opened for reading: every day is shown, nothing saved.
        int error = errno;
        fd = open_data_file(path_, O_RDONLY, why, static_cast<off_t>(largest_file));
        if (fd >= 0) read_only_ = error == EROFS ? "the disk is read-only" : "the file is read-only";
    }
    if (fd >= 0 && read_only_.empty()) read_only_ = why_not_writable(path_);
    if (fd < 0 && why == file_refusal::missing) {
        fd = create_private_file(path_, O_RDWR);
        if (fd < 0) {
            tell(screen::help_key::msg28);
            return -1;
        }
        created = true;
    } else if (fd < 0) {
        tell(screen::help_key::msg27);
        return -1;
    }
    // One writer at a time: a second program finds the file taken and changes nothing.  A reader
    // shares it with other readers, and keeps a writer from changing it under the days it shows.
    if (io().flock(fd, (read_only() ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0) {
        close_quietly(fd);
        tell(errno == EWOULDBLOCK ? screen::help_key::msg31 : screen::help_key::msg27);
        return -1;
    }
    return fd;
}

int appointment_store::open_store() {
    if (pool_) return 0;
    bool created;
    fd_ = open_file(created);
    if (fd_ < 0) return -1;
    struct stat st {};
    disk_size_ = io().fstat(fd_, &st) == 0 ? static_cast<size_t>(st.st_size) : 0;
    file_size_ = disk_size_;
    pending_.clear();
    pending_days_.clear();
    journal_left_ = unsaved_ = journal_told_ = false;
    years_.reset();
    // A save cut short is rolled back first (read-only, it is read around); a file too short to hold
    // a directory holds no record and becomes a new empty data base.
    if (read_only()) read_around_journal();
    bool ok = read_only() || roll_back_journal();
    if (ok && disk_size_ < blocks_offset && !read_only()) {
        std::vector<uint8_t> zeros(blocks_offset, 0);
        ok = pwrite_fully(fd_, zeros.data(), zeros.size(), 0) && io().fsync(fd_) == 0;
        disk_size_ = file_size_ = blocks_offset;
    }
    if (!ok || !read_directory()) {
        if (created) io().unlink(path_.c_str());
        close_quietly(fd_);
        fd_ = -1;
        if (!journal_told_) tell(created ? screen::help_key::msg28 : screen::help_key::msg27);
        return -1;
    }
    pool_ = std::make_unique<appt_record[]>(pool_size);
    in_use_.fill(false);
    slots_ = {};
    days_cached_ = records_used_ = 0;
    repair_directory();
    // The repair is saved at once; when it cannot be, it goes with the next action's save (and is
    // made again at the next open): it is no change of the user's.
    if (!read_only() && !pending_.empty() && !commit()) errno = 0;
    note_holder(true);
    return 0;
}

int appointment_store::open_store_quietly() {
    quiet_ = true;
    int r = open_store();
    quiet_ = false;
    return r;
}

bool appointment_store::read_directory() {
    std::array<uint8_t, entry_size * entry_count> dir{};
    if (!read_at(map_offset, map_.data(), map_.size()) || !read_at(directory_offset, dir.data(), dir.size()))
        return false;
    for (int i = 0; i < entry_count; ++i)
        directory_[static_cast<size_t>(i)] = decode_entry(dir.data() + entry_size * static_cast<size_t>(i));
    return true;
}

// A damaged file is read for what it holds: entries that make no sense are released, block positions
// that lie off a block, outside the file or on a block already taken (by another entry or by the
// entry's other position) are dropped, counts are held to the blocks there are, and the bit map is
// made again from the entries, on the disk too.
void appointment_store::repair_directory() {
    std::bitset<block_count> used;
    // The file grows record by record, so a day's last block may be there only in part.
    auto records_there = [this](int32_t pos) {
        return static_cast<int>(std::min<size_t>(
            records_per_block, (file_size_ - std::min<size_t>(file_size_, static_cast<size_t>(pos))) / record_size));
    };
    for (int i = 0; i < entry_count; ++i) {
        day_entry& e = directory_[static_cast<size_t>(i)];
        day_entry was = e;
        e.entry_pos = entry_offset(i);
        if (!in_use_date(e)) {
            bool never_used =
                e.month == 0 && e.day == 0 && e.year == 0 && e.count == 0 && e.block_pos[0] == 0 && e.block_pos[1] == 0;
            if (!never_used) e = {month_released, 0, 0, 0, {0, 0}, entry_offset(i)};
            else e.entry_pos = was.entry_pos;  // a never-used entry of a new file holds all zeros
        } else {
            for (int32_t& pos : e.block_pos) {
                int k = pos == 0 ? -1 : block_at(pos);
                if (pos != 0 && (k < 0 || used[static_cast<size_t>(k)] || records_there(pos) == 0)) pos = 0;
                if (pos != 0) used[static_cast<size_t>(k)] = true;
            }
            if (e.block_pos[0] == 0) std::swap(e.block_pos[0], e.block_pos[1]);
            int held = e.block_pos[0] ? records_there(e.block_pos[0]) : 0;
            if (held == records_per_block && e.block_pos[1]) held += records_there(e.block_pos[1]);
            e.count = static_cast<int16_t>(std::clamp<int>(e.count, 0, held));
            int needed = (e.count + records_per_block - 1) / records_per_block;
            for (int b = needed; b < 2; ++b) {
                if (int32_t& pos = e.block_pos[static_cast<size_t>(b)]; pos) {
                    used[static_cast<size_t>(block_at(pos))] = false;
                    pos = 0;
                }
            }
        }
        if (!(was == e) && !(was.month == 0 && e.month == 0)) {
            uint8_t b[entry_size];
            encode_entry(e, b);
            write_at(static_cast<size_t>(e.entry_pos), b, sizeof b);
        }
    }
    std::array<uint8_t, map_size> map{};
    for (int k = 0; k < block_count; ++k) set_map_bit(map, k, used[static_cast<size_t>(k)]);
    if (map != map_) {
        map_ = map;
        write_at(map_offset, map_.data(), map_.size());
    }
}

bool appointment_store::close_store(closing how) {
    bool keep = how == closing::keep_on_failure || how == closing::keep_quietly;
    quiet_ = how == closing::quiet || how == closing::keep_quietly;
    final_ = !keep;
    bool saved = end_saves() && flush_days();
    quiet_ = final_ = false;
    if (fd_ < 0) return true;
    if (!saved && keep) return false;  // the changes wait in memory
    // Each save took its fsync: a store that wrote nothing since, or only whole saves, syncs nothing.
    if (std::exchange(unsynced_, false)) io().fsync(fd_);
    if (struct stat st{}; pc::io().fstat(fd_, &st) == 0) closed_mark_ = pc::mark_of(st);
    note_holder(false);
    io().close(fd_);  // gives the lock up
    fd_ = -1;
    pending_.clear();
    pending_days_.clear();
    pool_.reset();
    years_.reset();
    slots_ = {};
    days_cached_ = records_used_ = 0;
    // "Kalend! ends without these changes" is said only now that they are gone: whatever ends the
    // program while the message is up (a signal, the terminal closed) finds nothing left to save.
    if (std::optional<notice> last = std::exchange(final_notice_, std::nullopt); last && tell_) tell_(*last);
    return saved;
}

bool appointment_store::commit_action(bool quietly) {
    if (fd_ < 0 || read_only()) return true;  // nothing can be saved: what changed stays in memory
    for (day_slot& s : slots_)
        if (s.month && s.dirty) put_aside(s);
    bool was_quiet = quiet_;
    quiet_ = quiet_ || quietly;
    bool saved = holding_ || save_pending();
    quiet_ = was_quiet;
    return saved;
}

bool appointment_store::end_saves() {
    if (!holding_) return true;
    holding_ = false;
    bool quiet = quiet_;
    quiet_ = true;  // the caller tells what an import could not save
    bool ok = commit_action();
    quiet_ = quiet;
    if (ok) return true;
    // Nothing of the held saves is in the file: the cache goes, and memory is read again from the disk.
    pending_.clear();
    pending_days_.clear();
    years_.drop_changes();
    for (day_slot& s : slots_)
        if (s.month) release_slot(s);
    file_size_ = disk_size_;
    read_directory();
    unsaved_ = true;
    return false;
}

// ---------------------------------------------------------------------------------------------------------
// Write-backs

namespace {

// The writes as runs of adjacent bytes, in file order, a later write over an earlier one: the
// directory entries of a purge become one write, and one region of the journal.
std::vector<file_region> coalesced(const std::vector<file_region>& writes) {
    std::vector<const file_region*> order;
    for (const file_region& w : writes) order.push_back(&w);
    std::stable_sort(order.begin(), order.end(), [](auto* a, auto* b) { return a->offset < b->offset; });
    std::vector<file_region> runs;
    for (const file_region* w : order) {
        if (!runs.empty() && w->offset <= runs.back().offset + runs.back().bytes.size()) {
            file_region& r = runs.back();
            r.bytes.resize(std::max(r.bytes.size(), w->offset + w->bytes.size() - r.offset));
        } else {
            runs.push_back({w->offset, std::vector<uint8_t>(w->bytes.size())});
        }
    }
    for (const file_region& w : writes) {  // in the order they were made
        auto run = std::upper_bound(runs.begin(), runs.end(), w.offset,
                                    [](size_t at, const file_region& r) { return at < r.offset; });
        --run;
        std::copy(w.bytes.begin(), w.bytes.end(), run->bytes.begin() + static_cast<ptrdiff_t>(w.offset - run->offset));
    }
    return runs;
}

}  // namespace

std::string reason_text(int error) {
    switch (error) {
    case ENOSPC:
    case EDQUOT: return "the disk is full";
    case EIO: return "the disk reported an error";
    case EROFS: return "the disk is read-only";
    case EACCES:
    case EPERM: return "access is denied";
    default: {
        std::string s = std::strerror(error);
        if (!s.empty()) s[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[0])));
        return s;
    }
    }
}

// The day's writes join the others waiting for the next save.  A date the full directory has no room
// for is told by write_day and stays changed until its slot is freed, as it always did.
void appointment_store::put_aside(day_slot& day) {
    if (read_only()) {  // kept in memory, where it is read back from, and never written
        write_day(day);
        day.dirty = 0;
        return;
    }
    if (day.count == 0 && day.entry < 0 && !years_.holds(day.month, day.day, day.year)) {
        // nothing stored, nothing to store: no byte to write
        day.dirty = 0;
        return;
    }
    if (!write_day(day)) return;
    day.dirty = 0;
    std::array<int, 3> date{day.month, day.day, day.year};
    if (std::find(pending_days_.begin(), pending_days_.end(), date) == pending_days_.end())
        pending_days_.push_back(date);
}

// Everything put aside reaches the file in one save; when that fails it all stays in memory (what is
// read comes from there) for the next try, and the message says which days and why.
bool appointment_store::save_pending() {
    if (pending_.empty() && !journal_left_ && !years_.changed()) return true;
    journal_told_ = false;
    if (commit()) {
        pending_days_.clear();
        unsaved_ = false;
        return true;
    }
    int error = errno;
    last_error_ = error;
    unsynced_ = true;
    unsaved_ = unsaved_ || !pending_days_.empty();
    if (!journal_told_) tell_not_saved(error);
    journal_told_ = false;
    return false;
}

void appointment_store::tell_not_saved(int error) {
    if (pending_days_.empty() || !tell_ || quiet_) return;
    const std::array<int, 3>& first = pending_days_[0];
    std::string dates = date_text(first[0], first[1], first[2]);
    if (pending_days_.size() == 2) dates += " and one other day";
    else if (pending_days_.size() > 2) dates += " and " + std::to_string(pending_days_.size() - 1) + " other days";
    notice n{final_ ? screen::help_key::msg30 : screen::help_key::msg29, path_, dates, reason_text(error)};
    if (final_) final_notice_ = n;  // told when the store has closed
    else tell_(n);
}

// The gathered writes reach the file all or nothing, behind a journal of the old bytes.
bool appointment_store::commit() {
    if (years_.changed()) return commit_with_years(coalesced(pending_));
    if (pending_.empty()) return !journal_left_ || roll_back_journal();
    std::vector<file_region> writes = coalesced(pending_);
    if (journal_left_ && !roll_back_journal()) return false;
    journal_image before{disk_size_, {}, {}};
    for (const file_region& w : writes) {
        size_t there = w.offset >= disk_size_ ? 0 : std::min(w.bytes.size(), disk_size_ - w.offset);
        file_region& o = before.old.emplace_back(file_region{w.offset, std::vector<uint8_t>(there)});
        if (there && !pread_fully(fd_, o.bytes.data(), there, static_cast<off_t>(w.offset))) return false;
    }
    // The journal names the file it belongs to: this inode, its sizes and its header as it is now.
    journal_image::owner owner{};
    struct stat st {};
    std::vector<uint8_t> header(std::min(disk_size_, blocks_offset));
    if (io().fstat(fd_, &st) != 0 || !pread_fully(fd_, header.data(), header.size(), 0)) return false;
    owner.device = static_cast<uint64_t>(st.st_dev), owner.inode = static_cast<uint64_t>(st.st_ino);
    owner.header_sum = journal_checksum(header);
    owner.new_size = disk_size_;
    for (const file_region& w : writes) owner.new_size = std::max(owner.new_size, w.offset + w.bytes.size());
    before.belongs_to = owner;
    std::vector<uint8_t> journal = encode_journal(before);

    int jfd = create_private_file(journal_path_, O_WRONLY);
    // Something came to the journal's name since the open: it goes aside, and the save goes on.
    if (jfd < 0 && errno == EEXIST && clear_journal_name()) jfd = create_private_file(journal_path_, O_WRONLY);
    if (jfd < 0) return false;
    if (!put_journal_on_disk(jfd, journal_path_, journal)) return false;
    bool ok = true;
    int error = 0;
    size_t new_size = disk_size_;
    for (const file_region& w : writes) {
        ok = ok && pwrite_fully(fd_, w.bytes.data(), w.bytes.size(), static_cast<off_t>(w.offset));
        if (ok) new_size = std::max(new_size, w.offset + w.bytes.size());
    }
    ok = ok && io().fsync(fd_) == 0;
    ok = ok && io().unlink(journal_path_.c_str()) == 0;  // the save's moment of truth
    if (ok) {
        sync_directory_of(journal_path_);
        disk_size_ = new_size;
        pending_.clear();
        return true;
    }
    error = errno;
    // The old bytes go back now; if even that fails the journal stays for the next try or open.
    if (put_back(before) && io().unlink(journal_path_.c_str()) == 0) sync_directory_of(journal_path_);
    else journal_left_ = true;
    errno = error;
    return false;
}

bool appointment_store::put_back(const journal_image& before) {
    bool ok = true;
    for (const file_region& o : before.old)
        ok = ok && (o.bytes.empty() || pwrite_fully(fd_, o.bytes.data(), o.bytes.size(), static_cast<off_t>(o.offset)));
    return ok && io().ftruncate(fd_, static_cast<off_t>(before.old_size)) == 0 && io().fsync(fd_) == 0;
}

void appointment_store::tell_journal(const char* key, const std::string& file, const std::string& reason) {
    journal_told_ = true;
    // The name alone, as it lies beside kalend.idx: what a box has room for.
    if (tell_ && !quiet_) tell_(notice{key, file.substr(file.rfind('/') + 1), {}, reason});
}

// What lies at the journal's name and is no journal of ours to put back: a journal of another file
// (or larger than ours can be) is kept under a name of its own and the user told; what is not a
// plain file of the user's is removed unread (a link, never what it leads to).  False, told, when
// the name could not be made free.
bool appointment_store::set_journal_aside() {
    std::string aside = journal_path_ + ".aside";
    struct stat st {};
    for (int n = 1; n < 100 && io().lstat(aside.c_str(), &st) == 0; ++n)
        aside = journal_path_ + ".aside" + std::to_string(n);
    if (io().rename(journal_path_.c_str(), aside.c_str()) != 0) {
        tell_journal(screen::help_key::msg35, journal_path_, "it cannot be renamed (" + reason_text(errno) + ")");
        return false;
    }
    sync_directory_of(journal_path_);
    tell_journal(screen::help_key::msg34, aside, {});
    return true;
}

bool appointment_store::remove_foreign_journal(file_refusal why) {
    if (io().unlink(journal_path_.c_str()) == 0) {
        sync_directory_of(journal_path_);
        return true;
    }
    const char* what = why == file_refusal::not_owned ? "another user's file"
                       : why == file_refusal::linked  ? "a hard link"
                                                      : "no plain file";
    tell_journal(screen::help_key::msg35, journal_path_,
                 std::string(what) + " that cannot be removed (" + reason_text(errno) + ")");
    return false;
}

bool appointment_store::clear_journal_name() {
    file_refusal why;
    int jfd = open_data_file(journal_path_, O_RDONLY, why);
    close_quietly(jfd);
    if (jfd >= 0 || why == file_refusal::too_large) return set_journal_aside();
    if (why == file_refusal::missing) return true;
    if (why == file_refusal::denied) {
        tell_journal(screen::help_key::msg35, journal_path_, "it cannot be read (" + reason_text(errno) + ")");
        return false;
    }
    return remove_foreign_journal(why);
}

// A journal beside the file is what a save cut short left: its old bytes go back, when it belongs
// to this file (a journal that was itself cut short never reached the file and is simply removed).
bool appointment_store::roll_back_journal() {
    file_refusal why;
    int jfd = open_data_file(journal_path_, O_RDONLY, why, static_cast<off_t>(largest_journal(largest_file)));
    if (jfd < 0) {
        journal_left_ = false;
        if (why == file_refusal::missing) return true;
        if (why == file_refusal::too_large) return set_journal_aside();
        if (why == file_refusal::denied) {
            tell_journal(screen::help_key::msg35, journal_path_, "it cannot be read (" + reason_text(errno) + ")");
            return false;
        }
        return remove_foreign_journal(why);
    }
    std::vector<uint8_t> bytes;
    bool read = read_whole(jfd, bytes, largest_journal(largest_file));
    close_quietly(jfd);
    if (!read) return false;
    std::optional<journal_image> before = decode_journal(bytes, largest_file);
    if (!before && is_joint_journal(bytes)) {  // a save that touched year files: they go back first
        bool whole = false;
        before = roll_back_year_files(path_, bytes, whole);
        if (whole && !before) return false;
    }
    if (before) {
        struct stat st {};
        std::vector<uint8_t> now(disk_size_);
        if (io().fstat(fd_, &st) != 0 || !pread_fully(fd_, now.data(), now.size(), 0)) return false;
        file_identity file{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), disk_size_};
        if (!rolled_back_image(now, file, *before)) return set_journal_aside();
        if (!put_back(*before)) return false;
        disk_size_ = before->old_size;
        file_size_ = disk_size_;
        for (const file_region& w : pending_) file_size_ = std::max(file_size_, w.offset + w.bytes.size());
    }
    if (io().unlink(journal_path_.c_str()) != 0) {
        journal_left_ = true;
        tell_journal(screen::help_key::msg35, journal_path_, "it cannot be removed (" + reason_text(errno) + ")");
        return false;
    }
    sync_directory_of(journal_path_);
    journal_left_ = false;
    return true;
}

// The old bytes a journal holds are what the file holds for a reader who cannot roll it back, when
// the journal belongs to the file.
void appointment_store::read_around_journal() {
    file_refusal why;
    int jfd = open_data_file(journal_path_, O_RDONLY, why, static_cast<off_t>(largest_journal(largest_file)));
    if (jfd < 0) return;
    std::vector<uint8_t> bytes;
    bool read = read_whole(jfd, bytes, largest_journal(largest_file));
    close_quietly(jfd);
    std::optional<journal_image> before = read ? decode_journal(bytes, largest_file) : std::nullopt;
    if (!before && read && is_joint_journal(bytes)) before = years_.read_around(bytes);
    if (!before) return;
    struct stat st {};
    std::vector<uint8_t> now(disk_size_);
    if (io().fstat(fd_, &st) != 0 || !pread_fully(fd_, now.data(), now.size(), 0)) return;
    if (!rolled_back_image(now, {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), disk_size_},
                           *before))
        return;
    for (file_region& r : before->old) pending_.push_back(std::move(r));
    file_size_ = before->old_size;
}

// ---------------------------------------------------------------------------------------------------------
// The directory and the blocks

int appointment_store::find_entry(int month, int day, int year) const {
    for (int i = 0; i < entry_count; ++i) {
        const day_entry& e = directory_[static_cast<size_t>(i)];
        if (e.month == 0) break;  // nothing behind it was ever used
        if (e.month == month && e.day == day && e.year == year) return i;
    }
    return -1;
}

int appointment_store::claim_entry(int month, int day, int year) {
    if (int i = find_entry(month, day, year); i >= 0) return i;
    for (int i = 0; i < entry_count; ++i) {
        day_entry& e = directory_[static_cast<size_t>(i)];
        if (e.month != 0 && e.month != month_released) continue;
        // Taken in memory; the entry reaches the file with the day's records.
        // clang-format off
        e = {static_cast<int16_t>(month), static_cast<int16_t>(day), static_cast<int16_t>(year),
             0, {0, 0}, entry_offset(i)};
        // clang-format on
        return i;
    }
    return -1;
}

int appointment_store::alloc_block() {
    for (int k = 0; k < block_count; ++k)
        if (!map_bit(map_, k)) {
            set_map_bit(map_, k, true);
            return k;
        }
    return -1;
}

void appointment_store::free_block(int32_t pos) {
    if (int k = block_at(pos); k >= 0) set_map_bit(map_, k, false);
}

// Gathers the writes of one date (the write-back commits them); false when the directory has no
// room for it.
bool appointment_store::write_day(day_slot& slot) {
    if (slot.entry < 0 && years_.holds(slot.month, slot.day, slot.year)) return write_archived_day(slot);
    int i = slot.entry >= 0 ? slot.entry : claim_entry(slot.month, slot.day, slot.year);
    if (i < 0) {
        if (slot.count != 0) tell(screen::help_key::msg25, slot);  // an empty day loses nothing
        return slot.count == 0;
    }
    slot.entry = i;
    day_entry& e = directory_[static_cast<size_t>(i)];
    for (int32_t& pos : e.block_pos) {
        if (pos) free_block(pos);
        pos = 0;
    }
    write_at(map_offset, map_.data(), map_.size());
    bool ok = true;
    if (slot.count != 0) {
        int written = 0;
        uint8_t block[block_size] = {};
        int32_t at = 0;
        for (appt_record* r = slot.first; r; r = r->next) {
            if (r->marks & mark_deleted) continue;
            if (written == max_day_records) break;
            if (written % records_per_block == 0) {
                int k = alloc_block();
                if (k < 0) {
                    ok = false;
                    break;
                }
                at = block_offset(k);
                e.block_pos[static_cast<size_t>(written / records_per_block)] = at;
            }
            encode_record(*r, block);
            write_at(static_cast<size_t>(at) + record_size * static_cast<size_t>(written % records_per_block), block,
                     record_size);
            ++written;
        }
        e.count = static_cast<int16_t>(written);
    } else {
        e = {month_released, 0, 0, 0, {0, 0}, e.entry_pos};
        slot.entry = -1;
    }
    uint8_t b[entry_size];
    encode_entry(e, b);
    write_at(static_cast<size_t>(e.entry_pos), b, sizeof b);
    write_at(map_offset, map_.data(), map_.size());
    return ok;
}

// False when the file could not be read or there was no room for the whole day.
bool appointment_store::read_day_records(day_slot& slot, int entry) {
    const day_entry e = directory_[static_cast<size_t>(entry)];
    int remaining = e.count;
    for (int32_t pos : e.block_pos) {
        if (pos == 0) break;
        uint8_t block[block_size];  // the block's records in one read
        size_t records = static_cast<size_t>(std::min(remaining, records_per_block));
        if (!read_at(static_cast<size_t>(pos), block, record_size * records)) {
            tell(screen::help_key::msg27, slot);
            return false;
        }
        for (size_t k = 0; k < records; ++k, --remaining) {
            appt_record* r = add_record(slot, remaining);
            if (!r) return false;
            *r = decode_record(block + record_size * k);
            r->marks &= static_cast<uint8_t>(~mark_deleted);
            if (r->length == 0) r->length = 1;  // a stored record is never a free one
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------------------------
// Days

day_slot* appointment_store::find_cached_day(int month, int day, int year) {
    for (day_slot& s : slots_)
        if (s.month && same_date(s, month, day, year)) return &s;
    return nullptr;
}

day_slot* appointment_store::new_day_slot(int month, int day, int year) {
    if (days_cached_ >= slot_count && !evict_day(month, day, year)) return nullptr;
    for (day_slot& s : slots_) {
        if (s.month) continue;
        s = {};
        s.month = static_cast<uint8_t>(month);
        s.day = static_cast<uint8_t>(day);
        s.year = static_cast<uint8_t>(year);
        ++days_cached_;
        return &s;
    }
    return nullptr;
}

void appointment_store::release_slot(day_slot& slot) {
    for (appt_record* r = slot.first; r;) {
        appt_record* next = r->next;
        *r = {};
        in_use_[static_cast<size_t>(r - pool_.get())] = false;
        --records_used_;
        r = next;
    }
    slot = {};
    --days_cached_;
}

bool appointment_store::evict_day(int month, int day, int year) {
    day_slot* victim = nullptr;
    for (int pass = 0; pass < 2 && !victim; ++pass)
        for (day_slot& s : slots_)
            if (s.month && !s.pinned && !same_date(s, month, day, year) && (pass == 1 || s.first)) {
                victim = &s;
                break;
            }
    if (!victim) return false;
    // Its changes wait with the action's others and reach the file with them, never alone.
    if (victim->dirty) put_aside(*victim);
    release_slot(*victim);
    return true;
}

day_slot* appointment_store::load_day(int month, int day, int year) {
    busy_scope busy(busy_);
    if (!pool_) return nullptr;
    if (day_slot* s = find_cached_day(month, day, year)) return s;
    day_slot* s = new_day_slot(month, day, year);
    if (!s) {
        tell(screen::help_key::msg24, month, day, year);  // every cached day is pinned: there is no room for another
        return nullptr;
    }
    s->entry = find_entry(month, day, year);
    if (s->entry >= 0 && directory_[static_cast<size_t>(s->entry)].count > 0) {
        if (!read_day_records(*s, s->entry)) {  // unreadable, or no room for all of it
            release_slot(*s);
            return nullptr;
        }
    } else if (s->entry < 0 && !read_archived_day(*s)) {
        release_slot(*s);
        return nullptr;
    }
    return s;
}

void appointment_store::pin_day(int month, int day, int year) {
    busy_scope busy(busy_);
    if (day_slot* s = load_day(month, day, year)) ++s->pinned;
}

void appointment_store::unpin_day(int month, int day, int year) {
    busy_scope busy(busy_);
    if (day_slot* s = find_cached_day(month, day, year)) s->pinned = 0;
}

// ---------------------------------------------------------------------------------------------------------
// Records

appt_record* appointment_store::take_free_record() {
    for (int i = 0; i < pool_size; ++i) {
        if (in_use_[static_cast<size_t>(i)]) continue;
        in_use_[static_cast<size_t>(i)] = true;
        pool_[static_cast<size_t>(i)] = {};
        return &pool_[static_cast<size_t>(i)];
    }
    return nullptr;
}

appt_record* appointment_store::add_record(day_slot& slot, int n) {
    if (slot.count >= max_day_records) {
        tell(screen::help_key::msg24, slot);
        return nullptr;
    }
    // A date takes its directory entry with its first record, so a full directory is said at once.
    if (slot.entry < 0 && !years_.holds(slot.month, slot.day, slot.year)) {
        slot.entry = claim_entry(slot.month, slot.day, slot.year);
        if (slot.entry < 0 && move_past_dates()) slot.entry = claim_entry(slot.month, slot.day, slot.year);
        if (slot.entry < 0) {
            tell(screen::help_key::msg25, slot);
            return nullptr;
        }
    }
    while (pool_size - records_used_ < n) {
        if (!evict_day(slot.month, slot.day, slot.year)) {
            tell(screen::help_key::msg24, slot);  // the other days hold the rest of the records and may not go
            return nullptr;
        }
    }
    appt_record* r = take_free_record();
    if (!r) {
        tell(screen::help_key::msg24, slot);
        return nullptr;
    }
    ++slot.count;
    ++records_used_;
    appt_record** link = &slot.first;
    while (*link) link = &(*link)->next;
    *link = r;
    return r;
}

void appointment_store::unlink_record(day_slot& slot, appt_record* r) {
    for (appt_record** link = &slot.first; *link; link = &(*link)->next) {
        if (*link != r) continue;
        *link = r->next;
        r->next = nullptr;
        r->length = 0;
        in_use_[static_cast<size_t>(r - pool_.get())] = false;
        --records_used_;
        --slot.count;
        return;
    }
}

appt_record* appointment_store::find_record(day_slot& slot, int hour, int quarter, int kind) {
    for (appt_record* r = slot.first; r; r = r->next)
        if (!(r->marks & mark_deleted) && r->is_reminder() == (kind != 0) && r->hour == hour && r->quarter == quarter)
            return r;
    return nullptr;
}

appt_record* appointment_store::get_record(int month, int day, int year, int hour, int quarter, int kind) {
    busy_scope busy(busy_);
    day_slot* s = load_day(month, day, year);
    if (!s) return nullptr;
    appt_record* r = find_record(*s, hour, quarter, kind);
    ++s->dirty;
    if (!r || kind == 1) r = add_record(*s, 1);
    return r;
}

appt_record* appointment_store::lookup_record(int month, int day, int year, int hour, int quarter, int kind) {
    busy_scope busy(busy_);
    day_slot* s = load_day(month, day, year);
    if (!s) return nullptr;
    appt_record* r = find_record(*s, hour, quarter, kind);
    ++s->dirty;
    run_today_hook(month, day, year);
    return r;
}

void appointment_store::delete_record_at(int month, int day, int year, int hour, int quarter, int kind) {
    busy_scope busy(busy_);
    day_slot* s = load_day(month, day, year);
    if (!s) return;
    if (appt_record* r = find_record(*s, hour, quarter, kind)) unlink_record(*s, r);
    ++s->dirty;
    run_today_hook(month, day, year);
}

void appointment_store::remove_record(int month, int day, int year, appt_record* r) {
    busy_scope busy(busy_);
    day_slot* s = load_day(month, day, year);
    if (!s) return;
    unlink_record(*s, r);
    ++s->dirty;
    run_today_hook(month, day, year);
}

void appointment_store::empty_day(int month, int day, int year) {
    busy_scope busy(busy_);
    day_slot* s = load_day(month, day, year);
    if (!s) return;
    while (s->first) unlink_record(*s, s->first);
    ++s->dirty;
}

void appointment_store::run_today_hook(int month, int day, int year) {
    if (!hook_.today || !hook_.select_next_alarm) return;
    if (hook_.alarm_watched && hook_.alarm_watched()) return;
    if (hook_.today() == std::make_tuple(month, day, year)) hook_.select_next_alarm();
}

// ---------------------------------------------------------------------------------------------------------

std::optional<std::vector<uint8_t>> rolled_back_image(std::span<const uint8_t> now, const file_identity& file,
                                                      const journal_image& j) {
    // A save only ever makes the file longer: one shorter than it was is another file.
    if (file.size < j.old_size || now.size() != file.size) return std::nullopt;
    if (j.belongs_to) {
        const journal_image::owner& o = *j.belongs_to;
        if (o.device != file.device || o.inode != file.inode || file.size > o.new_size) return std::nullopt;
    }
    std::vector<uint8_t> image(now.begin(), now.end());
    for (const file_region& r : j.old) {
        if (r.offset + r.bytes.size() > image.size()) image.resize(r.offset + r.bytes.size());
        std::copy(r.bytes.begin(), r.bytes.end(), image.begin() + static_cast<ptrdiff_t>(r.offset));
    }
    image.resize(j.old_size);
    if (j.belongs_to) {
        if (journal_checksum(std::span(image).first(std::min(image.size(), blocks_offset))) != j.belongs_to->header_sum)
            return std::nullopt;
    } else if (!check_database_bytes(image).empty()) {  // the older form names no file: the result must be sound
        return std::nullopt;
    }
    return image;
}

std::vector<std::string> check_database(const std::string& path) {
    file_refusal why;
    int fd = open_data_file(path, O_RDONLY, why, static_cast<off_t>(largest_file), owners::anyone);
    std::vector<uint8_t> whole;
    bool read = fd >= 0 && read_whole(fd, whole, largest_file);
    close_quietly(fd);
    if (why == file_refusal::too_large)
        return {"the file is larger than the " + std::to_string(largest_file) + " bytes its layout allows"};
    if (!read) return {"cannot read " + path + (why == file_refusal::not_regular ? ": not a plain file" : "")};
    return check_database_bytes(whole);
}

std::vector<std::string> check_database_bytes(std::span<const uint8_t> bytes) {
    std::vector<std::string> problems;
    if (bytes.size() < blocks_offset)
        return {"the file has " + std::to_string(bytes.size()) + " bytes, less than its directory"};
    const uint8_t* b = bytes.data();
    std::array<uint8_t, map_size> map{};
    std::memcpy(map.data(), b + map_offset, map_size);
    std::array<int, block_count> owner;
    owner.fill(-1);
    for (int i = 0; i < entry_count; ++i) {
        day_entry e = decode_entry(b + entry_offset(i));
        std::string at = "entry " + std::to_string(i) + ": ";
        if (e.month == 0) {
            if (e.count || e.block_pos[0] || e.block_pos[1]) problems.push_back(at + "never used, but holds records");
            continue;
        }
        if (e.entry_pos != entry_offset(i)) problems.push_back(at + "entry_pos " + std::to_string(e.entry_pos));
        if (e.month == month_released) {
            if (e.day || e.year || e.count || e.block_pos[0] || e.block_pos[1])
                problems.push_back(at + "released, but not cleared");
            continue;
        }
        if (e.month < 1 || e.month > 12) problems.push_back(at + "month " + std::to_string(e.month) + " is no month");
        else if (e.day < 1 || e.day > 31) problems.push_back(at + "day " + std::to_string(e.day) + " is no day");
        else if (e.year < 0 || e.year > 199)
            problems.push_back(at + "year " + std::to_string(1900 + e.year) + " is out of range (1900-2099)");
        if (e.count < 0 || e.count > max_day_records) problems.push_back(at + "count " + std::to_string(e.count));
        int needed = (std::clamp<int>(e.count, 0, 10) + 4) / 5, have = 0;
        for (int32_t pos : e.block_pos) {
            if (!pos) continue;
            ++have;
            int k = block_at(pos);
            if (k < 0) {
                problems.push_back(at + "block position " + std::to_string(pos) + " is not on a block");
            } else if (owner[static_cast<size_t>(k)] == i) {
                problems.push_back(at + "block " + std::to_string(k) + " is listed twice");
            } else if (owner[static_cast<size_t>(k)] >= 0) {
                problems.push_back(at + "block " + std::to_string(k) + " also serves entry " +
                                   std::to_string(owner[static_cast<size_t>(k)]));
            } else {
                owner[static_cast<size_t>(k)] = i;
                size_t records = static_cast<size_t>(std::clamp<int>(e.count - 5 * (have - 1), 0, 5));
                if (static_cast<size_t>(pos) + record_size * records > bytes.size())
                    problems.push_back(at + "block " + std::to_string(k) + " lies past the end");
            }
        }
        if (e.block_pos[0] == 0 && e.block_pos[1] != 0) problems.push_back(at + "second block without a first");
        if (have != needed)
            problems.push_back(at + std::to_string(have) + " blocks for " + std::to_string(e.count) + " records");
    }
    for (int k = 0; k < block_count; ++k)
        if (map_bit(map, k) != (owner[static_cast<size_t>(k)] >= 0))
            problems.push_back(
                "block " + std::to_string(k) +
                (map_bit(map, k) ? " is marked in use but serves no entry" : " serves an entry but is marked free"));
    return problems;
}

}  // namespace store

namespace store {

std::optional<std::vector<appt_record>> read_day_unlocked(const std::string& path, int month, int day, int year) {
    std::string journal = path + ".jnl";
    auto saving = [&journal] {
        pc::file_refusal why = pc::file_refusal::none;
        int jfd = pc::open_data_file(journal, O_RDONLY, why);
        pc::close_quietly(jfd);
        return why != pc::file_refusal::missing;
    };
    if (saving()) return std::nullopt;
    pc::file_refusal why = pc::file_refusal::none;
    int fd = pc::open_data_file(path, O_RDONLY, why, static_cast<off_t>(largest_file));
    if (fd < 0) {
        if (why == pc::file_refusal::missing) return std::vector<appt_record>{};
        return std::nullopt;
    }
    std::vector<appt_record> records;
    std::array<uint8_t, entry_size * entry_count> dir{};
    bool ok = pc::pread_fully(fd, dir.data(), dir.size(), static_cast<off_t>(directory_offset));
    for (int i = 0; ok && i < entry_count; ++i) {
        day_entry e = decode_entry(dir.data() + entry_size * static_cast<size_t>(i));
        if (e.month == 0) break;
        if (e.month != month || e.day != day || e.year != year) continue;
        int count = std::clamp<int>(e.count, 0, max_day_records);
        for (int k = 0; ok && k < count; ++k) {
            int32_t pos = e.block_pos[static_cast<size_t>(k / records_per_block)];
            if (block_at(pos) < 0) break;
            uint8_t bytes[record_size];
            ok = pc::pread_fully(fd, bytes, sizeof bytes,
                                 static_cast<off_t>(pos) + static_cast<off_t>(record_size) * (k % records_per_block));
            if (ok) records.push_back(decode_record(bytes));
        }
        break;
    }
    pc::close_quietly(fd);
    if (!ok || saving()) return std::nullopt;
    return records;
}

}  // namespace store

namespace store {

void appointment_store::note_holder(bool holding) {
    if (!holder_ || read_only()) return;
    std::string path = path_ + ".owner";
    io().unlink(path.c_str());  // a link is removed, never followed
    if (!holding) return;
    int fd = create_private_file(path, O_WRONLY);
    if (fd < 0) return;  // nobody will be told who holds the file: no worse than before
    std::string text = std::to_string(::getpid()) + "\n" + holder_() + "\n";
    write_fully(fd, text.data(), text.size());
    close_quietly(fd);
}

std::optional<database_holder> read_holder(const std::string& path) {
    file_refusal why = file_refusal::none;
    int fd = open_data_file(path + ".owner", O_RDONLY, why, 512);
    if (fd < 0) return std::nullopt;
    char text[512];
    ssize_t n = pc::read_up_to(fd, text, sizeof text - 1);
    close_quietly(fd);
    if (n <= 0) return std::nullopt;
    text[n] = 0;
    database_holder h;
    char who[256] = "";
    long long since = 0;
    if (std::sscanf(text, "%d\n%lld\n%255[^\n]", &h.pid, &since, who) != 3 || h.pid <= 0) return std::nullopt;
    if (::kill(h.pid, 0) != 0 && errno != EPERM) return std::nullopt;  // left by a program that is gone
    h.since_tick = since;
    h.who = who;
    return h;
}

std::string holder_words(const database_holder& h, int64_t now_tick) {
    int64_t minutes = (now_tick - h.since_tick) * 10 / (182 * 60);
    std::string time = minutes <= 0    ? "less than a minute"
                       : minutes == 1  ? "a minute"
                       : minutes < 120 ? std::to_string(minutes) + " minutes"
                                       : std::to_string(minutes / 60) + " hours";
    return h.who + " for " + time;
}

bool database_held(const std::string& path) {
    file_refusal why = file_refusal::none;
    int fd = open_data_file(path, O_RDONLY, why, static_cast<off_t>(largest_file));
    if (fd < 0) return false;
    bool held = io().flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close_quietly(fd);
    return held;
}

}  // namespace store
