// The appointment database kalend.idx and the day cache over it.
//
//   offset 0     1 byte      lead byte, 0
//   offset 1     92 bytes    block_map: bit k (byte k/8, mask 0x80 >> k%8) = record block k in use
//   offset 93    7300 bytes  365 day_entry records of 20 bytes
//   offset 7393  455 each    record blocks: five appt_record images of 91 bytes
//
// All access goes through a cache of at most 20 days and 20 records.  Each finished action of the user
// (a form confirmed, an appointment moved, a purge) reaches the file at once and whole: commit_action
// writes every day it changed in one save behind the journal, however many days that is.  A day the
// cache needs the room of meanwhile is put aside in memory with the action's other writes, never
// written on its own, so the file holds each action all or not at all.  One program at a time holds
// the file: the store takes an advisory lock at open and gives it up at close.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "pc/file_io.h"
#include "store/journal.h"
#include "store/notice.h"
#include "store/year_files.h"

namespace store {

inline constexpr size_t record_size = 91;
inline constexpr size_t entry_size = 20;
inline constexpr int entry_count = 365;
inline constexpr int block_count = 736;
inline constexpr size_t block_size = 455;
inline constexpr int records_per_block = 5;
inline constexpr int max_day_records = 10;
inline constexpr size_t map_offset = 1;
inline constexpr size_t map_size = 92;
inline constexpr size_t directory_offset = 93;
inline constexpr size_t blocks_offset = 7393;  // also the size of a new file
inline constexpr int slot_count = 20;
inline constexpr int pool_size = 20;

inline constexpr uint8_t mark_alarm = 0x01;
inline constexpr uint8_t mark_realarm = 0x02;
inline constexpr uint8_t mark_alarm_given = 0x08;
inline constexpr uint8_t mark_deleted = 0x10;  // in memory only
inline constexpr uint8_t mark_reminder = 0x80;
inline constexpr uint8_t marks_stored = 0x8B;  // the bits a written record keeps
inline constexpr int16_t month_released = 99;

// One appointment or reminder: the 91-byte image, and in memory the link to the day's next record.
struct appt_record {
    uint8_t hour = 0;                // offset 0
    uint8_t quarter = 0;             // 1: an appointment's quarter hour 0..3, a reminder's minute 0..59
    uint8_t length = 0;              // 2: quarter hours; 0 = a free pool record
    uint8_t marks = 0;               // 3
    uint8_t alarm_hour = 0;          // 4: with mark_realarm, when a kept alarm is due again
    uint8_t alarm_minute = 0;        // 5
    uint8_t travel = 0;              // 6: minutes before an appointment's start that its alarm is due
    std::array<char, 41> place{};    // 7: NUL-terminated
    std::array<char, 41> message{};  // 48: NUL-terminated
    appt_record* next = nullptr;     // 89: the chain in memory; the file's two bytes mean nothing

    bool is_reminder() const { return marks & mark_reminder; }
};

void encode_record(const appt_record& r, uint8_t* bytes);  // marks masked with 0x8B, link bytes 0
appt_record decode_record(const uint8_t* bytes);           // texts cut at their fields' ends

struct day_entry {
    int16_t month = 0;  // 1..12 in use; 0 never used; 99 released
    int16_t day = 0;
    int16_t year = 0;                    // years since 1900
    int16_t count = 0;                   // records stored, 0..10
    std::array<int32_t, 2> block_pos{};  // file offsets of the record blocks, 0 = none
    int32_t entry_pos = 0;               // the entry's own offset
    friend bool operator==(const day_entry&, const day_entry&) = default;
};

void encode_entry(const day_entry& e, uint8_t* bytes);
day_entry decode_entry(const uint8_t* bytes);

struct day_slot {
    uint8_t month = 0;  // 0: the slot is free
    uint8_t day = 0;
    uint8_t year = 0;
    uint8_t dirty = 0;
    uint8_t pinned = 0;
    uint8_t count = 0;
    appt_record* first = nullptr;
    int entry = -1;  // the date's directory entry, -1 while it has none
};

// The calls the store makes out of itself: today's date, and the alarm selection it runs when a
// change touches today while no alarm is watched.
struct today_hook {
    std::function<std::tuple<int, int, int>()> today;
    std::function<bool()> alarm_watched;
    std::function<void()> select_next_alarm;
};

class appointment_store {
public:
    // Every notice goes to tell as it happens, in the order the store meets it.
    appointment_store(std::string path, notice_sink tell, today_hook hook = {});
    ~appointment_store();
    appointment_store(const appointment_store&) = delete;
    appointment_store& operator=(const appointment_store&) = delete;

    int open_store();
    // Who this program is, for kalend.idx.owner beside the file while the store holds it ("Kalend! on
    // /dev/pts/3", after the tick it was taken at), so that another program can say who holds it.
    void set_holder(std::function<std::string()> who) { holder_ = std::move(who); }
    // The same, showing nothing when it fails (background work, which never shows anything).
    int open_store_quietly();
    // Writes every changed day and closes; false when a day could not be written (and told).
    //   keep_on_failure  the store stays open with the changes in memory: the next write-back or
    //                    close tries again (a pop-up ends, the program goes on)
    //   keep_quietly     the same with nothing told (background work, which never shows anything)
    //   final            the program ends: the store closes whatever happened
    //   quiet            final, and nothing is told (the program ends by a signal)
    enum class closing { keep_on_failure, keep_quietly, final, quiet };
    bool close_store(closing how = closing::keep_on_failure);
    // Ends an action: every changed day, and every day put aside since the last save, reaches the file
    // in one save (a handful of fsyncs).  False when it failed (a full disk, a write error), told with
    // the dates and the reason; the changes then stay in memory and the next commit tries them again.
    //   quietly  nothing is told (background work: what fails waits for the next action's save)
    bool commit_action(bool quietly = false);
    bool flush_days() { return commit_action(); }
    // A bulk change (an import) saved whole or not at all: from hold_saves on, write-backs are gathered
    // in memory (and read back from there) instead of reaching the file, and end_saves saves them all
    // in one.  When that fails nothing of them is in the file and the cached days are dropped.
    // close_store ends a hold first.
    void hold_saves() { holding_ = true; }
    bool end_saves();
    bool is_open() const { return fd_ >= 0; }
    // The file can be read but not written (the file, its directory or the disk says no): the store
    // opened it read-only, shows every day, and saves nothing; changes stay in memory until it closes.
    // Empty when it can be written; else why, in the words of a message ("the file is read-only").
    const std::string& read_only_reason() const { return read_only_; }
    bool read_only() const { return !read_only_.empty(); }
    // Some change could not be written to the file and is held in memory only.
    bool has_unsaved_changes() const { return unsaved_; }
    // Why the last save failed, as an errno value (0 when none has).
    int last_save_error() const { return last_error_; }
    int store_busy() const { return busy_; }
    // The file as this store left it at its last close, with the lock still held: a later change is
    // another program's.
    const pc::file_mark& closed_mark() const { return closed_mark_; }

    day_slot* load_day(int month, int day, int year);
    day_slot* find_cached_day(int month, int day, int year);
    void pin_day(int month, int day, int year);
    void unpin_day(int month, int day, int year);

    appt_record* add_record(day_slot& slot, int n);
    void unlink_record(day_slot& slot, appt_record* r);
    appt_record* find_record(day_slot& slot, int hour, int quarter, int kind);
    appt_record* get_record(int month, int day, int year, int hour, int quarter, int kind);
    appt_record* lookup_record(int month, int day, int year, int hour, int quarter, int kind);
    void delete_record_at(int month, int day, int year, int hour, int quarter, int kind);
    void remove_record(int month, int day, int year, appt_record* r);
    // Every record of the day goes (the purge); written at the next flush, its entry released and its
    // blocks freed.
    void empty_day(int month, int day, int year);

    // For tests and tools: the cache as it stands.
    const std::array<day_slot, slot_count>& slots() const { return slots_; }
    int days_cached() const { return days_cached_; }
    int records_in_use() const { return records_used_; }
    const std::array<uint8_t, map_size>& block_map() const { return map_; }
    const day_entry& entry(int i) const { return directory_[static_cast<size_t>(i)]; }
    // Every date the year files beside the database hold (kalend.idx's own are its entries).
    std::vector<date_triple> archived_dates();
    // What the store told since the last call, a line each (dates moved to year files, a damaged year
    // file): for a program without a screen to print.
    std::vector<std::string> take_notes() { return std::exchange(notes_, {}); }

private:
    struct busy_scope;
    void tell(const char* key, int month = 0, int day = 0, int year = 0);  // month 0: no date
    void tell(const char* key, const day_slot& about);
    int open_file(bool& created);
    bool read_at(size_t offset, void* data, size_t size);
    void write_at(size_t offset, const void* data, size_t size);
    bool read_directory();
    void repair_directory();
    // A write-back: the days' writes are gathered, then reach the file all or nothing (a roll-back
    // journal beside it holds the old bytes until the new ones are flushed).
    void put_aside(day_slot& day);
    bool save_pending();
    bool commit();
    bool roll_back_journal();
    bool clear_journal_name();
    bool set_journal_aside();
    bool remove_foreign_journal(pc::file_refusal why);
    void tell_journal(const char* key, const std::string& file, const std::string& reason);
    void read_around_journal();
    bool put_back(const journal_image& before);
    void tell_not_saved(int error);
    int find_entry(int month, int day, int year) const;
    int claim_entry(int month, int day, int year);
    int alloc_block();
    void free_block(int32_t pos);
    bool write_day(day_slot& slot);
    bool read_day_records(day_slot& slot, int entry);
    day_slot* new_day_slot(int month, int day, int year);
    bool evict_day(int month, int day, int year);
    appt_record* take_free_record();
    void release_slot(day_slot& slot);
    void run_today_hook(int month, int day, int year);
    // Year files (year_move.cpp): the oldest past dates leave a full directory for them, and a date
    // they hold is read from and written to its year's file.
    bool move_past_dates();
    bool read_archived_day(day_slot& slot);
    bool write_archived_day(day_slot& slot);
    bool commit_with_years(std::vector<file_region> writes);
    void tell_year_problems();

    std::string path_;
    std::string journal_path_;
    year_files years_{path_};
    std::vector<std::string> notes_;
    std::string read_only_;
    notice_sink tell_;
    today_hook hook_;
    int fd_ = -1;
    size_t file_size_ = 0;                          // with the writes gathered so far
    size_t disk_size_ = 0;                          // as it is on the disk
    std::vector<file_region> pending_;              // the writes of the days put aside since the last save
    std::vector<std::array<int, 3>> pending_days_;  // their dates, for the message when a save fails
    bool journal_told_ = false;                     // the journal's own message was given in this open or save
    int last_error_ = 0;                            // why the last save failed
    std::optional<notice> final_notice_;            // the failure of the closing save, told once the store is closed
    bool journal_left_ = false;                     // a journal could not be rolled back and removed yet
    bool unsynced_ = false;  // a save failed part way: bytes may be in the file that no fsync took yet
    bool holding_ = false;   // write-backs wait in pending_ for end_saves
    bool unsaved_ = false;
    bool quiet_ = false;
    bool final_ = false;  // the close that ends the program: a failure is told as such
    std::unique_ptr<appt_record[]> pool_;
    std::array<bool, pool_size> in_use_{};  // a new record keeps length 0 until its caller fills it
    std::array<day_slot, slot_count> slots_{};
    std::array<uint8_t, map_size> map_{};
    std::array<day_entry, entry_count> directory_{};
    int days_cached_ = 0;
    int records_used_ = 0;
    int busy_ = 0;
    pc::file_mark closed_mark_;
    std::function<std::string()> holder_;
    void note_holder(bool holding);
};

// Who holds kalend.idx at path now, as its holder wrote it: the process, the tick it took the file at,
// and its words.  None when no program of ours that still runs does.
struct database_holder {
    int pid = 0;
    int64_t since_tick = 0;
    std::string who;
};
std::optional<database_holder> read_holder(const std::string& path);
// "Kalend! on /dev/pts/3 for 5 minutes": who holds it and how long, by now_tick (pc::absolute_tick).
std::string holder_words(const database_holder& h, int64_t now_tick);
// Whether another program holds kalend.idx (a planner, klconfig, klics, anyone with its lock).
bool database_held(const std::string& path);

// The records of one day as the file holds them now, read without the lock (another program may hold
// it): none when the file cannot be read, or a save is under way (its journal lies beside it).
std::optional<std::vector<appt_record>> read_day_unlocked(const std::string& path, int month, int day, int year);

// The largest kalend.idx its layout allows: the directory and every block.
inline constexpr size_t largest_file = blocks_offset + block_size * block_count;

// What is wrong with a kalend.idx, if anything: the bit map against the blocks the entries use, blocks
// used twice, counts, block positions, released entries, entry positions.  Empty when it is sound.
std::vector<std::string> check_database(const std::string& path);
std::vector<std::string> check_database_bytes(std::span<const uint8_t> bytes);

// A failed save's reason in words ("the disk is full", "the disk reported an error").
std::string reason_text(int error);

// The file's bytes as they were before the save a left journal belongs to, from the bytes it holds
// now: nothing when the journal is not this file's (another inode, a size the save never gave it, a
// header that does not come back; for a journal of the older form, a result that is not sound).
std::optional<std::vector<uint8_t>> rolled_back_image(std::span<const uint8_t> now, const file_identity& file,
                                                      const journal_image& j);

}  // namespace store
