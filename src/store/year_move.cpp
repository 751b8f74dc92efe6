// The store's side of the year files: the move of the oldest past dates out of a full kalend.idx,
// and the reads and writes of a date that its year's file holds.
#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "screen/help_keys.h"
#include "store/calendar.h"
#include "store/database.h"

namespace store {
namespace {

// Enough dates at once that a user who notes something every day meets the move once a month.
constexpr size_t dates_moved_at_once = 30;

std::string numeric(int32_t n) {
    int month = 0, day = 0, year = 0;
    day_number_to_date(n, month, day, year);
    char text[40];
    std::snprintf(text, sizeof text, "%02d/%02d/%04d", month, day, 1900 + year);
    return text;
}

std::string file_name(int year) { return "kalend-" + std::to_string(1900 + year) + ".idx"; }

}  // namespace

bool appointment_store::move_past_dates() {
    if (!hook_.today) return false;  // nothing is past without today's date
    auto [today_month, today_day, today_year] = hook_.today();
    int32_t today = date_to_day_number(today_month, today_day, today_year);
    if (today < 0) return false;
    std::vector<std::pair<int32_t, int>> past;  // day number, entry
    for (int i = 0; i < entry_count; ++i) {
        const day_entry& e = directory_[static_cast<size_t>(i)];
        int32_t n = e.month >= 1 && e.month <= 12 ? date_to_day_number(e.month, e.day, e.year) : no_date;
        // A changed day in the cache may hold more than its stored records (a new date's entry is
        // taken before its records are written): it stays, and goes with its save.
        const day_slot* cached = find_cached_day(e.month, e.day, e.year);
        if (n != no_date && n < today && !(cached && cached->dirty)) past.emplace_back(n, i);
    }
    std::sort(past.begin(), past.end());
    if (past.size() > dates_moved_at_once) past.resize(dates_moved_at_once);

    std::vector<int32_t> moved;
    std::vector<int> years;
    for (auto [n, i] : past) {
        day_entry& e = directory_[static_cast<size_t>(i)];
        std::vector<appt_record> records;
        bool read = true;
        for (int k = 0; read && k < e.count; ++k) {
            uint8_t bytes[record_size];
            int32_t pos = e.block_pos[static_cast<size_t>(k / records_per_block)];
            read =
                pos != 0 && read_at(static_cast<size_t>(pos) + record_size * static_cast<size_t>(k % records_per_block),
                                    bytes, sizeof bytes);
            if (read) records.push_back(decode_record(bytes));
        }
        std::vector<const appt_record*> kept;
        for (const appt_record& r : records) kept.push_back(&r);
        if (!read || !years_.write_day(e.month, e.day, e.year, kept)) continue;  // it stays where it is
        for (int32_t& pos : e.block_pos) {
            if (pos) free_block(pos);
            pos = 0;
        }
        if (day_slot* cached = find_cached_day(e.month, e.day, e.year)) cached->entry = -1;  // its year's now
        if (std::find(years.begin(), years.end(), e.year) == years.end()) years.push_back(e.year);
        e = {month_released, 0, 0, 0, {0, 0}, e.entry_pos};
        uint8_t b[entry_size];
        encode_entry(e, b);
        write_at(static_cast<size_t>(e.entry_pos), b, sizeof b);
        moved.push_back(n);
    }
    tell_year_problems();
    if (moved.empty()) return false;
    // The move goes with the action's save, in one: every file as it was, or all of it done.
    write_at(map_offset, map_.data(), map_.size());

    std::sort(years.begin(), years.end());
    std::string dates = numeric(moved.front()) + " to " + numeric(moved.back()) + " (" + std::to_string(moved.size()) +
                        (moved.size() == 1 ? " date)" : " dates)");
    std::string files = file_name(years.front());
    if (years.size() == 2) files += " and " + file_name(years.back());
    else if (years.size() > 2) files += " to " + file_name(years.back());
    notes_.push_back("kalend.idx was full: the past dates " + dates + " moved to " + files);
    if (tell_ && !quiet_) tell_(notice{screen::help_key::yearsmoved, files, dates, {}});
    return true;
}

bool appointment_store::read_archived_day(day_slot& slot) {
    std::vector<appt_record> records = years_.read_day(slot.month, slot.day, slot.year);
    tell_year_problems();
    int remaining = static_cast<int>(records.size());
    for (const appt_record& stored : records) {
        appt_record* r = add_record(slot, remaining--);
        if (!r) return false;
        *r = stored;
        r->next = nullptr;
    }
    return true;
}

bool appointment_store::write_archived_day(day_slot& slot) {
    std::vector<const appt_record*> records;
    for (const appt_record* r = slot.count ? slot.first : nullptr; r; r = r->next)
        if (!(r->marks & mark_deleted)) records.push_back(r);
    bool ok = years_.write_day(slot.month, slot.day, slot.year, records);
    tell_year_problems();
    return ok;
}

bool appointment_store::commit_with_years(std::vector<file_region> writes) {
    if (journal_left_ && !roll_back_journal()) return false;
    if (years_.save_with(fd_, disk_size_, writes, journal_path_)) {
        pending_.clear();
        return true;
    }
    journal_left_ = true;  // rolled back at the next try when the save could not take it back itself
    return false;
}

std::vector<date_triple> appointment_store::archived_dates() {
    std::vector<date_triple> dates = years_.dates();
    tell_year_problems();  // a year file left out is said, not passed over
    return dates;
}

void appointment_store::tell_year_problems() {
    for (const year_files::problem& p : years_.take_problems()) {
        notes_.push_back(p.file + " " + p.what + "; its dates are left out");
        if (tell_ && !quiet_) tell_(notice{screen::help_key::yearfile, p.file, {}, p.what});
    }
}

}  // namespace store
