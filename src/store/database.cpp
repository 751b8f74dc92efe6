#include "store/database.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bitset>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "screen/help.h"
#include "store/file_io.h"

namespace store {
namespace {

int16_t read16(const uint8_t* p) { return static_cast<int16_t>(p[0] | p[1] << 8); }
int32_t read32(const uint8_t* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}
void write16(uint8_t* p, int16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
}
void write32(uint8_t* p, int32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}

int32_t entry_offset(int i) { return static_cast<int32_t>(directory_offset + entry_size * static_cast<size_t>(i)); }
int32_t block_offset(int k) { return static_cast<int32_t>(blocks_offset + block_size * static_cast<size_t>(k)); }
// The block a file offset names, or -1 when it names none.
int block_at(int32_t pos) {
    if (pos < static_cast<int32_t>(blocks_offset) || (pos - static_cast<int32_t>(blocks_offset)) % static_cast<int32_t>(block_size))
        return -1;
    int k = (pos - static_cast<int32_t>(blocks_offset)) / static_cast<int32_t>(block_size);
    return k < block_count ? k : -1;
}
bool map_bit(const std::array<uint8_t, map_size>& map, int k) { return map[static_cast<size_t>(k / 8)] & (0x80 >> (k % 8)); }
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
    write16(b, e.month), write16(b + 2, e.day), write16(b + 4, e.year), write16(b + 6, e.count);
    write32(b + 8, e.block_pos[0]), write32(b + 12, e.block_pos[1]), write32(b + 16, e.entry_pos);
}

day_entry decode_entry(const uint8_t* b) {
    day_entry e;
    e.month = read16(b), e.day = read16(b + 2), e.year = read16(b + 4), e.count = read16(b + 6);
    e.block_pos = {read32(b + 8), read32(b + 12)};
    e.entry_pos = read32(b + 16);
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

appointment_store::appointment_store(std::string path, store_messages messages, today_hook hook)
    : path_(std::move(path)), messages_(std::move(messages)), hook_(std::move(hook)) {}

appointment_store::~appointment_store() {
    if (fd_ >= 0) ::close(fd_);
}

void appointment_store::show(const char* key) {
    if (messages_.display) screen::help_box(*messages_.display, key, 0, 3, 1, messages_.help_attr, messages_.help_path.c_str());
}

bool appointment_store::read_at(size_t offset, void* data, size_t size) {
    std::memset(data, 0, size);  // what lies past the end of a short file reads as zero
    ssize_t n = ::pread(fd_, data, size, static_cast<off_t>(offset));
    return n == static_cast<ssize_t>(size);
}

bool appointment_store::write_at(size_t offset, const void* data, size_t size) {
    ssize_t n = io().pwrite(fd_, data, size, static_cast<off_t>(offset));
    if (n != static_cast<ssize_t>(size)) return false;
    file_size_ = std::max(file_size_, offset + size);
    return true;
}

int appointment_store::open_store() {
    if (pool_) return 0;
    int fd = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
    bool created = false;
    if (fd < 0 && errno == ENOENT) {
        fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            show("msg28");
            return -1;
        }
        created = true;
    } else if (fd < 0) {
        show("msg27");
        return -1;
    }
    // One writer at a time: a second program finds the file taken and changes nothing.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        show("msg27");
        return -1;
    }
    fd_ = fd;
    if (created) {
        std::vector<uint8_t> zeros(blocks_offset, 0);
        if (!write_at(0, zeros.data(), zeros.size())) {
            ::close(fd_);
            fd_ = -1;
            ::unlink(path_.c_str());
            show("msg28");
            return -1;
        }
    }
    struct stat st {};
    file_size_ = ::fstat(fd_, &st) == 0 ? static_cast<size_t>(st.st_size) : 0;

    pool_ = std::make_unique<appt_record[]>(pool_size);
    in_use_.fill(false);
    slots_ = {};
    days_cached_ = records_used_ = 0;
    read_at(map_offset, map_.data(), map_.size());
    std::array<uint8_t, entry_size * entry_count> dir{};
    read_at(directory_offset, dir.data(), dir.size());
    for (int i = 0; i < entry_count; ++i) directory_[static_cast<size_t>(i)] = decode_entry(dir.data() + entry_size * static_cast<size_t>(i));
    repair_directory();
    return 0;
}

// A damaged file is read for what it holds: entries that make no sense are released, block positions
// that lie off a block, outside the file or on a block another entry has are dropped, counts are held
// to the blocks there are, and the bit map is made again from the entries, on the disk too.
void appointment_store::repair_directory() {
    std::bitset<block_count> used;
    for (int i = 0; i < entry_count; ++i) {
        day_entry& e = directory_[static_cast<size_t>(i)];
        day_entry was = e;
        e.entry_pos = entry_offset(i);
        if (!in_use_date(e)) {
            bool never_used = e.month == 0 && e.day == 0 && e.year == 0 && e.count == 0 && e.block_pos[0] == 0 &&
                              e.block_pos[1] == 0;
            if (!never_used) e = {month_released, 0, 0, 0, {0, 0}, entry_offset(i)};
            else e.entry_pos = was.entry_pos;  // a never-used entry of a new file holds all zeros
        } else {
            // The file grows record by record, so a day's last block may be there only in part.
            auto records_there = [this](int32_t pos) {
                return static_cast<int>(std::min<size_t>(records_per_block, (file_size_ - std::min<size_t>(file_size_, static_cast<size_t>(pos))) / record_size));
            };
            for (int32_t& pos : e.block_pos) {
                int k = pos == 0 ? -1 : block_at(pos);
                if (pos != 0 && (k < 0 || used[static_cast<size_t>(k)] || records_there(pos) == 0)) pos = 0;
            }
            if (e.block_pos[0] == 0) std::swap(e.block_pos[0], e.block_pos[1]);
            int held = e.block_pos[0] ? records_there(e.block_pos[0]) : 0;
            if (held == records_per_block && e.block_pos[1]) held += records_there(e.block_pos[1]);
            e.count = static_cast<int16_t>(std::clamp<int>(e.count, 0, held));
            int needed = (e.count + records_per_block - 1) / records_per_block;
            if (needed < 2) e.block_pos[1] = 0;
            if (needed < 1) e.block_pos[0] = 0;
            for (int32_t pos : e.block_pos)
                if (pos) used[static_cast<size_t>(block_at(pos))] = true;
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

void appointment_store::close_store() {
    flush_days();
    if (fd_ < 0) return;
    ::fsync(fd_);
    ::close(fd_);  // gives the lock up
    fd_ = -1;
    pool_.reset();
    slots_ = {};
    days_cached_ = records_used_ = 0;
}

void appointment_store::flush_days() {
    for (day_slot& s : slots_)
        if (s.month && s.dirty && write_day(s)) s.dirty = 0;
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
        e = {static_cast<int16_t>(month), static_cast<int16_t>(day), static_cast<int16_t>(year), 0, {0, 0}, entry_offset(i)};
        uint8_t b[entry_size];
        encode_entry(e, b);
        write_at(static_cast<size_t>(e.entry_pos), b, sizeof b);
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

bool appointment_store::write_day(day_slot& slot) {
    int i = slot.entry >= 0 ? slot.entry : claim_entry(slot.month, slot.day, slot.year);
    if (i < 0) {
        if (slot.count != 0) show("msg25");  // an empty day loses nothing
        return slot.count == 0;
    }
    slot.entry = i;
    day_entry& e = directory_[static_cast<size_t>(i)];
    for (int32_t& pos : e.block_pos) {
        if (pos) free_block(pos);
        pos = 0;
    }
    bool ok = write_at(map_offset, map_.data(), map_.size());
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
            ok = write_at(static_cast<size_t>(at) + record_size * static_cast<size_t>(written % records_per_block), block,
                          record_size) && ok;
            ++written;
        }
        e.count = static_cast<int16_t>(written);
    } else {
        e = {month_released, 0, 0, 0, {0, 0}, e.entry_pos};
        slot.entry = -1;
    }
    uint8_t b[entry_size];
    encode_entry(e, b);
    ok = write_at(static_cast<size_t>(e.entry_pos), b, sizeof b) && ok;
    ok = write_at(map_offset, map_.data(), map_.size()) && ok;
    return ok;
}

void appointment_store::read_day_records(day_slot& slot, int entry) {
    const day_entry e = directory_[static_cast<size_t>(entry)];
    int remaining = e.count;
    for (int32_t pos : e.block_pos) {
        if (pos == 0) break;
        for (int k = 0; k < records_per_block && remaining > 0; ++k, --remaining) {
            uint8_t bytes[record_size];
            read_at(static_cast<size_t>(pos) + record_size * static_cast<size_t>(k), bytes, sizeof bytes);
            appt_record* r = add_record(slot, remaining);
            if (!r) return;
            *r = decode_record(bytes);
            r->marks &= static_cast<uint8_t>(~mark_deleted);
            if (r->length == 0) r->length = 1;  // a stored record is never a free one
        }
    }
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
    if (victim->dirty) write_day(*victim);
    release_slot(*victim);
    return true;
}

day_slot* appointment_store::load_day(int month, int day, int year) {
    busy_scope busy(busy_);
    if (!pool_) return nullptr;
    if (day_slot* s = find_cached_day(month, day, year)) return s;
    day_slot* s = new_day_slot(month, day, year);
    if (!s) {
        show("msg24");  // every cached day is pinned: there is no room for another
        return nullptr;
    }
    s->entry = find_entry(month, day, year);
    if (s->entry >= 0 && directory_[static_cast<size_t>(s->entry)].count > 0) {
        read_day_records(*s, s->entry);
        if (s->count != directory_[static_cast<size_t>(s->entry)].count) {  // no room for all of it
            release_slot(*s);
            return nullptr;
        }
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
        show("msg24");
        return nullptr;
    }
    // A date takes its directory entry with its first record, so a full directory is said at once.
    if (slot.entry < 0) {
        slot.entry = claim_entry(slot.month, slot.day, slot.year);
        if (slot.entry < 0) {
            show("msg25");
            return nullptr;
        }
    }
    while (pool_size - records_used_ < n) {
        if (!evict_day(slot.month, slot.day, slot.year)) {
            show("msg24");  // the other days hold the rest of the records and may not go
            return nullptr;
        }
    }
    appt_record* r = take_free_record();
    if (!r) {
        show("msg24");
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

std::vector<std::string> check_database(const std::string& path) {
    std::vector<std::string> problems;
    std::ifstream in(path, std::ios::binary);
    if (!in) return {"cannot read " + path};
    std::ostringstream all;
    all << in.rdbuf();
    std::string bytes = all.str();
    if (bytes.size() < blocks_offset) return {"the file has " + std::to_string(bytes.size()) + " bytes, less than its directory"};
    const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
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
            if (e.day || e.year || e.count || e.block_pos[0] || e.block_pos[1]) problems.push_back(at + "released, but not cleared");
            continue;
        }
        if (!in_use_date(e)) problems.push_back(at + "month " + std::to_string(e.month) + " is no month");
        if (e.count < 0 || e.count > max_day_records) problems.push_back(at + "count " + std::to_string(e.count));
        int needed = (std::clamp<int>(e.count, 0, 10) + 4) / 5, have = 0;
        for (int32_t pos : e.block_pos) {
            if (!pos) continue;
            ++have;
            int k = block_at(pos);
            if (k < 0) {
                problems.push_back(at + "block position " + std::to_string(pos) + " is not on a block");
            } else if (owner[static_cast<size_t>(k)] >= 0) {
                problems.push_back(at + "block " + std::to_string(k) + " also serves entry " + std::to_string(owner[static_cast<size_t>(k)]));
            } else {
                owner[static_cast<size_t>(k)] = i;
                size_t records = static_cast<size_t>(std::clamp<int>(e.count - 5 * (have - 1), 0, 5));
                if (static_cast<size_t>(pos) + record_size * records > bytes.size())
                    problems.push_back(at + "block " + std::to_string(k) + " lies past the end");
            }
        }
        if (e.block_pos[0] == 0 && e.block_pos[1] != 0) problems.push_back(at + "second block without a first");
        if (have != needed) problems.push_back(at + std::to_string(have) + " blocks for " + std::to_string(e.count) + " records");
    }
    for (int k = 0; k < block_count; ++k)
        if (map_bit(map, k) != (owner[static_cast<size_t>(k)] >= 0))
            problems.push_back("block " + std::to_string(k) + (map_bit(map, k) ? " is marked in use but serves no entry" : " serves an entry but is marked free"));
    return problems;
}

}  // namespace store
