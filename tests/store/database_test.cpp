// The appointment database and its day cache, on files in a temporary directory.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "pc/headless.h"
#include "store/database.h"
#include "support/files.h"
#include "support/store_notices.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using store::appt_record;

using test::read_all;
using test::write_all;

// Runs store::appointment_store on real files and checks it from two sides: through its own calls,
// and by reading or writing the bytes of the file directly. The fixture joins a store to a
// headless machine, so a message that needs an answer gets one and its title is kept. A test opens
// the store, changes days, closes it to bring the changes to the file, and then has check_database
// go over the result. Numbers in the file are stored low byte first.
int16_t word_at(const std::string& b, size_t at) {
    return static_cast<int16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}
// Both halves pass through uint16_t before they are joined. word_at returns a signed value, and a
// low half of 0x8000 or more would otherwise fill the upper half with ones.
int32_t dword_at(const std::string& b, size_t at) {
    return static_cast<int32_t>(static_cast<uint16_t>(word_at(b, at)) |
                                static_cast<uint32_t>(static_cast<uint16_t>(word_at(b, at + 2))) << 16);
}

// A store in a fresh directory; its messages are shown on a headless machine and answered at once.
struct fixture {
    // Declared first and so destroyed last, after the store that has its file in this directory.
    test::temp_dir tmp{"db"};
    fs::path dir = tmp.path();
    pc::headless h;
    screen::display d{h.machine()};
    std::vector<std::string> messages;  // the titles of the boxes shown
    // Month, day and year that the store is told is today, here 12/22/2026. It is read at each
    // call of the hook, so a test may change it at any time.
    std::tuple<int, int, int> today{12, 22, 126};
    // The answer to the hook's second question. While it is true, the store must not call the
    // third function.
    bool watched = false;
    // Counts the calls of the hook's third function.
    int selections = 0;
    // Declared last, so it is destroyed before the machine, the display and the fields its
    // callbacks refer to.
    std::unique_ptr<store::appointment_store> s;

    fixture() {
        // Keeps the text between the brackets in the top row of the box, or the whole row if there
        // is no bracket, and then presses Enter so that the store can go on.
        h.on_wait([this](pc::headless& t, const pc::wait_info&) {
            std::string top = t.row_text(3);
            size_t a = top.find('['), b = top.find(']');
            messages.push_back(a == std::string::npos ? top : top.substr(a + 1, b - a - 1));
            t.key("Enter");
        });
        s = make_store();
    }
    // Stores made here share one file and one set of hook values. A test can thus put a second
    // store beside the first, or start afresh with an empty cache.
    std::unique_ptr<store::appointment_store> make_store() {
        store::today_hook hook{[this] { return today; }, [this] { return watched; }, [this] { ++selections; }};
        return std::make_unique<store::appointment_store>(file().string(), test::shown_on(d, KLHELP_IDX, 0x70), hook);
    }
    fs::path file() const { return dir / "kalend.idx"; }
    // Store work runs on the machine, where its messages can be shown and answered.
    void on_machine(const std::function<void()>& work) {
        h.run([&](pc::machine&) { work(); });
    }
    // Gets the record for a start and fills it in place through the pointer, with no separate call
    // to save it. Null means that the store refused, and the caller checks for it where that
    // matters. If the start exists already, the existing record is overwritten.
    appt_record* add(int month, int day, int year, int hour, int quarter, const char* message = "x", int kind = 0) {
        appt_record* r = s->get_record(month, day, year, hour, quarter, kind);
        if (!r) return r;
        r->hour = static_cast<uint8_t>(hour);
        r->quarter = static_cast<uint8_t>(quarter);
        // A length of 0 is one of the damages tested further down, so a new record gets at least
        // 1.
        r->length = 1;
        if (kind) r->marks |= store::mark_reminder;
        std::strncpy(r->message.data(), message, 40);
        return r;
    }
    // Reads the file by its name, so it is called after close_store(), when the changes are in the
    // file. Each problem found becomes a failure with its own text.
    void expect_sound() {
        for (const std::string& p : store::check_database(file().string())) ADD_FAILURE() << p;
    }
};

TEST(database, a_new_file_is_7393_zero_bytes_and_the_first_record_lands_at_7393) {
    fixture f;
    f.on_machine([&] {
        ASSERT_EQ(f.s->open_store(), 0);
        // Opening alone creates the file at its full starting size: 93 bytes, then 365 entries of
        // 20 bytes, 93 + 7300 = 7393.
        EXPECT_EQ(read_all(f.file()), std::string(7393, '\0'));
        appt_record* r = f.add(12, 22, 126, 9, 2, "Dentist");
        r->length = 3;
        r->marks = 0x65;  // only 0x01, 0x02, 0x08 and 0x80 reach the file
        r->travel = 10;
        std::strcpy(r->place.data(), "Main Street");
        f.s->close_store();
    });
    std::string b = read_all(f.file());
    ASSERT_EQ(b.size(), 7393u + 91u);             // the file grows record by record
    EXPECT_EQ(static_cast<uint8_t>(b[1]), 0x80);  // block 0 in use
    // The first entry starts at 93: month, day, year and number of records as words, then the
    // positions of its two blocks, and at 109 the entry's own position.
    EXPECT_EQ(word_at(b, 93), 12);
    EXPECT_EQ(word_at(b, 95), 22);
    EXPECT_EQ(word_at(b, 97), 126);
    EXPECT_EQ(word_at(b, 99), 1);
    EXPECT_EQ(dword_at(b, 101), 7393);
    EXPECT_EQ(dword_at(b, 105), 0);
    EXPECT_EQ(dword_at(b, 109), 93);
    // The bytes are hour, quarter, length, marks, two zeros and the travel time. Of the marks 0x65
    // only 0x01 is left, as 0x65 & 0x8B = 0x01. The length 7 is given because the literal contains
    // zero bytes, which would end the string early.
    EXPECT_EQ(b.substr(7393, 7), std::string("\x09\x02\x03\x01\x00\x00\x0A", 7));
    EXPECT_EQ(std::string(b.c_str() + 7393 + 7), "Main Street");
    // The place begins at offset 7 of the record and the message at offset 48. Both end with a
    // zero, which is what the conversion from a C string relies on.
    EXPECT_EQ(std::string(b.c_str() + 7393 + 48), "Dentist");
    EXPECT_TRUE(f.messages.empty());
    f.expect_sound();
}

TEST(database, the_sixth_record_opens_a_second_block_and_the_eleventh_is_refused) {
    fixture f;
    f.on_machine([&] {
        ASSERT_EQ(f.s->open_store(), 0);
        // Ten starts, from hour 8 quarter 0 to hour 10 quarter 1, fill the day.
        for (int i = 0; i < 10; ++i) ASSERT_NE(f.add(3, 5, 88, 8 + i / 4, i % 4), nullptr) << i;
        EXPECT_EQ(f.add(3, 5, 88, 12, 0), nullptr);
        // Only the eleventh different start is refused. The full day must not stand in the way of
        // finding a record it already has.
        EXPECT_NE(f.add(3, 5, 88, 8, 1), nullptr);  // an existing start is found again, not added
        f.s->close_store();
    });
    EXPECT_EQ(f.messages, std::vector<std::string>{"Day Full"});
    std::string b = read_all(f.file());
    EXPECT_EQ(word_at(b, 99), 10);
    EXPECT_EQ(dword_at(b, 101), 7393);
    // A block holds five records of 91 bytes, 455 in all, so the second one begins at 7393 + 455 =
    // 7848.
    EXPECT_EQ(dword_at(b, 105), 7393 + 455);
    f.expect_sound();

    // Read back record for record, in the order they were added.
    f.s = f.make_store();
    // The new store has nothing cached, so the list below can only come from the file.
    f.on_machine([&] {
        ASSERT_EQ(f.s->open_store(), 0);
        store::day_slot* day = f.s->load_day(3, 5, 88);
        ASSERT_NE(day, nullptr);
        int i = 0;
        for (appt_record* r = day->first; r; r = r->next, ++i) {
            EXPECT_EQ(r->hour, 8 + i / 4);
            EXPECT_EQ(r->quarter, i % 4);
        }
        EXPECT_EQ(i, 10);
        f.s->close_store();
    });
}

TEST(database, a_date_without_records_gives_its_entry_back_and_the_next_date_takes_it) {
    fixture f;
    f.on_machine([&] {
        ASSERT_EQ(f.s->open_store(), 0);
        f.add(1, 1, 126, 9, 0);
        f.add(1, 2, 126, 9, 0);
        f.s->close_store();
        // Closing and opening again makes the deletion work on an entry that is already in the
        // file, not on one that exists only in memory.
        ASSERT_EQ(f.s->open_store(), 0);
        f.s->delete_record_at(1, 1, 126, 9, 0, 0);
        f.s->close_store();
    });
    std::string b = read_all(f.file());
    EXPECT_EQ(word_at(b, 93), 99);  // released, keeping its place
    EXPECT_EQ(word_at(b, 99), 0);
    EXPECT_EQ(dword_at(b, 101), 0);
    EXPECT_EQ(dword_at(b, 109), 93);
    f.expect_sound();
    f.on_machine([&] {
        ASSERT_EQ(f.s->open_store(), 0);
        // A search that took the released entry for the end of the directory would miss this date.
        store::day_slot* behind = f.s->load_day(1, 2, 126);  // found behind the released entry
        ASSERT_NE(behind, nullptr);
        EXPECT_EQ(int{behind->count}, 1);
        f.add(7, 4, 126, 9, 0);
        f.s->close_store();
    });
    b = read_all(f.file());
    EXPECT_EQ(word_at(b, 93), 7);       // the first free entry, the released one
    EXPECT_EQ(dword_at(b, 101), 7393);  // and the block the deleted day gave back
    f.expect_sound();
}

TEST(database, eviction_prefers_days_with_records_and_spares_pinned_and_kept_days) {
    fixture f;
    f.on_machine([&] {
        ASSERT_EQ(f.s->open_store(), 0);
        f.s->load_day(1, 1, 126);  // slot 0: empty
        f.add(1, 2, 126, 9, 0);    // slot 1: a record, changed
        f.s->pin_day(1, 3, 126);   // slot 2: pinned
        f.add(1, 3, 126, 9, 0);
        // These 17 days and the three above make 20, the size of the cache, so the next new day
        // has to push one out.
        for (int d = 4; d <= 20; ++d) f.s->load_day(1, d, 126);  // 20 days cached
        ASSERT_EQ(f.s->days_cached(), 20);
        // The 21st day. 1/1 is in an earlier slot but empty, and 1/3 has a record but is pinned,
        // so 1/2 is the one to go.
        f.s->load_day(2, 1, 126);
        EXPECT_EQ(f.s->find_cached_day(1, 2, 126), nullptr);  // the first day with records went
        EXPECT_NE(f.s->find_cached_day(1, 1, 126), nullptr);
        EXPECT_NE(f.s->find_cached_day(1, 3, 126), nullptr);
        // The only other day with a record is pinned, so the choice falls on the empty days,
        // beginning with the first slot.
        f.s->load_day(2, 2, 126);
        EXPECT_EQ(f.s->find_cached_day(1, 1, 126), nullptr);  // then the first empty one
        EXPECT_NE(f.s->find_cached_day(1, 3, 126), nullptr);  // a pinned day never

        // Pins do not nest.
        f.s->pin_day(2, 2, 126);
        f.s->pin_day(2, 2, 126);
        // One unpin undoes both pins, so two users of the same day cannot count on pins of their
        // own.
        f.s->unpin_day(2, 2, 126);
        EXPECT_EQ(f.s->find_cached_day(2, 2, 126)->pinned, 0);
        f.s->close_store();
    });
    // The evicted day was written on its way out.
    f.on_machine([&] {
        ASSERT_EQ(f.s->open_store(), 0);
        // The record was added through the cache alone and its day was evicted before the close,
        // so finding it here shows that eviction saved it.
        EXPECT_EQ(int{f.s->load_day(1, 2, 126)->count}, 1);
        f.s->close_store();
    });
    f.expect_sound();
}

TEST(database, a_full_pool_evicts_other_days_never_the_one_being_added_to) {
    fixture f;
    f.on_machine([&] {
        ASSERT_EQ(f.s->open_store(), 0);
        // Two days of ten records each use up the 20 records of the pool.
        for (int d = 1; d <= 2; ++d)
            for (int i = 0; i < 10; ++i) f.add(5, d, 126, 8 + i / 4, i % 4);
        ASSERT_EQ(f.s->records_in_use(), 20);
        // This fails because the day is full, before the pool matters, so day 1 must still be in
        // the cache and just one message appears.
        EXPECT_EQ(f.add(5, 2, 126, 20, 0), nullptr);  // day 2 is full: refused
        EXPECT_EQ(f.messages.size(), 1u);
        // Gives one record back to the pool and one place back to the day, so the next add needs
        // no eviction.
        f.s->delete_record_at(5, 2, 126, 8, 0, 0);
        ASSERT_NE(f.add(5, 2, 126, 20, 0), nullptr);  // room in day 2, a pool record free again
        // The pool is at 20 again and the new day needs a record, so a whole day must be written
        // out to make room.
        appt_record* r = f.add(5, 3, 126, 9, 0);      // a third day: day 1 goes to the file
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(f.s->find_cached_day(5, 1, 126), nullptr);
        EXPECT_NE(f.s->find_cached_day(5, 2, 126), nullptr);
        f.s->close_store();
    });
    f.expect_sound();
}

TEST(database, reminders_are_always_new_and_the_today_hook_runs_only_when_nothing_is_watched) {
    fixture f;
    f.on_machine([&] {
        ASSERT_EQ(f.s->open_store(), 0);
        // Two reminders with the same start. A second appointment at one start would return the
        // first record, but here a second record is wanted.
        appt_record* a = f.add(12, 22, 126, 10, 0, "one", 1);
        appt_record* b = f.add(12, 22, 126, 10, 0, "two", 1);
        EXPECT_NE(a, b);
        EXPECT_EQ(int{f.s->find_cached_day(12, 22, 126)->count}, 2);
        appt_record* appt = f.add(12, 22, 126, 10, 0, "appointment");  // may share a start with reminders
        // The kind takes part in the search. Among reminders with the same start, the one added
        // first is found.
        EXPECT_EQ(f.s->find_record(*f.s->find_cached_day(12, 22, 126), 10, 0, 1), a);
        EXPECT_EQ(f.s->find_record(*f.s->find_cached_day(12, 22, 126), 10, 0, 0), appt);

        f.s->lookup_record(12, 22, 126, 10, 0, 0);
        // Still one after three adds and a lookup, so adding records for today does not call the
        // function.
        EXPECT_EQ(f.selections, 1);
        f.watched = true;
        f.s->delete_record_at(12, 22, 126, 10, 0, 0);
        EXPECT_EQ(f.selections, 1);
        f.watched = false;
        // Removes by pointer, since the start alone cannot tell b from a.
        f.s->remove_record(12, 22, 126, b);
        EXPECT_EQ(f.selections, 2);
        f.s->delete_record_at(12, 23, 126, 10, 0, 0);  // not today
        EXPECT_EQ(f.selections, 2);
        f.s->close_store();
    });
    f.expect_sound();
}

// A file written byte by byte here: a released entry, a date behind it with two records, a date of 1988.
TEST(database, a_file_written_by_hand_reads_back_record_for_record) {
    fixture f;
    // The header and directory followed by two blocks, all zero, so only what differs from zero
    // has to be written below.
    std::string b(7393 + 2 * 455, '\0');
    auto put16 = [&](size_t at, int v) { b[at] = static_cast<char>(v), b[at + 1] = static_cast<char>(v >> 8); };
    // The low half goes first, as dword_at expects it. Both helpers write in place and do not
    // extend the string.
    auto put32 = [&](size_t at, int v) { put16(at, v & 0xFFFF), put16(at + 2, v >> 16); };
    b[1] = static_cast<char>(0xC0);                                 // blocks 0 and 1
    put16(93, 99), put32(93 + 16, 93);                              // entry 0: released
    put16(113, 11), put16(115, 3), put16(117, 126), put16(119, 2);  // entry 1: 11/3/2026, 2 records
    // The first date in the directory uses the second block and the later one the first block, so
    // a reader that took blocks in directory order would return the wrong records.
    put32(121, 7393 + 455), put32(129, 113);
    put16(133, 3), put16(135, 14), put16(137, 88), put16(139, 1);  // entry 2: 3/14/1988, 1 record
    put32(141, 7393), put32(149, 133);
    // Puts one record at a byte position. The texts are copied without their end, which the zeros
    // already in the buffer supply.
    auto record = [&](size_t at, int hour, int quarter, int length, int marks, const char* place, const char* message) {
        b[at] = static_cast<char>(hour), b[at + 1] = static_cast<char>(quarter), b[at + 2] = static_cast<char>(length);
        b[at + 3] = static_cast<char>(marks);
        std::memcpy(&b[at + 7], place, std::strlen(place));
        std::memcpy(&b[at + 48], message, std::strlen(message));
    };
    record(7393 + 455, 14, 3, 4, 0x01, "Office", "Review");
    // The second record of the date, 91 bytes on in the same block. With 0x80 in its marks it
    // reads back as a reminder.
    record(7393 + 455 + 91, 7, 5, 1, 0x80, "Call home", "Before seven");
    record(7393, 9, 0, 2, 0x0B, "", "Old times");
    write_all(f.file(), b);
    f.on_machine([&] {
        ASSERT_EQ(f.s->open_store(), 0);
        store::day_slot* nov = f.s->load_day(11, 3, 126);
        ASSERT_NE(nov, nullptr);
        ASSERT_EQ(int{nov->count}, 2);
        appt_record* r = nov->first;
        EXPECT_EQ(std::make_tuple(r->hour, r->quarter, r->length, r->marks), std::make_tuple(14, 3, 4, 0x01));
        EXPECT_STREQ(r->place.data(), "Office");
        EXPECT_STREQ(r->message.data(), "Review");
        // The list follows the order of the records in the block, not their times: hour 14 comes
        // before hour 7.
        r = r->next;
        EXPECT_TRUE(r->is_reminder());
        EXPECT_EQ(r->quarter, 5);  // a reminder's minute
        EXPECT_STREQ(r->place.data(), "Call home");
        EXPECT_EQ(r->next, nullptr);
        store::day_slot* old = f.s->load_day(3, 14, 88);
        ASSERT_NE(old, nullptr);
        EXPECT_STREQ(old->first->message.data(), "Old times");
        EXPECT_EQ(old->first->marks, 0x0B);
        f.s->close_store();
    });
    EXPECT_EQ(read_all(f.file()), b);  // read and closed without a change: the same bytes
    f.expect_sound();
}

TEST(database, a_second_program_is_refused_and_changes_nothing) {
    fixture f;
    f.on_machine([&] {
        ASSERT_EQ(f.s->open_store(), 0);
        f.add(6, 1, 126, 9, 0);
        // Brings the new record to the file while the store stays open, so the bytes taken next
        // include it.
        f.s->flush_days();
        std::string before = read_all(f.file());
        std::unique_ptr<store::appointment_store> second = f.make_store();
        EXPECT_EQ(second->open_store(), -1);
        EXPECT_EQ(f.messages, std::vector<std::string>{"Data Base In Use"});
        // The refused store is destroyed before the comparison, so that whatever its destructor
        // does is covered as well.
        second.reset();
        EXPECT_EQ(read_all(f.file()), before);
        f.add(6, 1, 126, 10, 0);  // the holder goes on as usual
        f.s->close_store();
        second = f.make_store();
        EXPECT_EQ(second->open_store(), 0);  // and after it closed, the next one may open
        // Both records are there, the one flushed before the refused attempt and the one added
        // after it.
        EXPECT_EQ(int{second->load_day(6, 1, 126)->count}, 2);
        second->close_store();
    });
}

// Without a screen: what the store has to say reaches its caller as it happens, with what it concerns.
TEST(database, its_notices_name_the_message_the_file_and_the_date) {
    test::temp_dir tmp{"db-notices"};
    std::string path = (tmp.path() / "kalend.idx").string();
    std::vector<store::notice> told;
    // Keeps the notices in the order they come. No machine is needed, as nothing here waits for an
    // answer.
    auto keep = [&told](const store::notice& n) { told.push_back(n); };
    store::appointment_store s(path, keep);
    ASSERT_EQ(s.open_store(), 0);
    // Hours 8 to 18 are eleven starts, one more than a day takes. The last call returns null,
    // which the condition on the next line allows for.
    for (int hour = 8; hour < 19; ++hour)
        if (store::appt_record* r = s.get_record(6, 1, 126, hour, 0, 0)) r->length = 1;
    store::appointment_store second(path, keep);
    // A store on the same path while the first is still open, which gives the second notice. It
    // concerns the file and not a day, so its dates are empty.
    EXPECT_EQ(second.open_store(), -1);
    s.close_store();
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[0].key, "msg24");  // the eleventh record of the day
    EXPECT_EQ(told[0].dates, "06/01/2026");
    EXPECT_EQ(told[0].file, path);
    EXPECT_EQ(told[1].key, "msg31");
    EXPECT_EQ(told[1].dates, "");
    EXPECT_EQ(told[1].file, path);
}

TEST(database, a_full_directory_is_said_at_the_first_record_and_nothing_typed_is_lost) {
    fixture f;
    std::string b(7393, '\0');
    // Entry i sits at 93 + 20 * i and the last one ends at 7393, so no entry is free. Months and
    // days are counted in steps of 31, which keeps the dates distinct: i = 364 gives month 12, day
    // 24.
    for (int i = 0; i < 365; ++i) {  // 365 dates, each holding an entry without records
        size_t at = 93 + 20 * static_cast<size_t>(i);
        int32_t n = i;
        // 2027: dates to come, which never leave for a year file
        b[at] = static_cast<char>(1 + n / 31), b[at + 2] = static_cast<char>(1 + n % 31), b[at + 4] = 127;
        // The entry's own position. The highest is 93 + 20 * 364 = 7373, so two bytes hold it and
        // the upper two stay zero.
        b[at + 16] = static_cast<char>(at), b[at + 17] = static_cast<char>(at >> 8);
    }
    write_all(f.file(), b);
    f.on_machine([&] {
        ASSERT_EQ(f.s->open_store(), 0);
        // This date has no entry and there is none left to give, so the refusal comes now and not
        // at the close, when the text would already have been typed.
        EXPECT_EQ(f.add(12, 24, 126, 9, 0), nullptr);
        EXPECT_EQ(f.messages, std::vector<std::string>{"Data Base Full"});
        EXPECT_NE(f.add(1, 1, 127, 9, 0), nullptr);  // a date that has its entry still takes records
        f.s->close_store();
    });
    f.expect_sound();
}

// Each damage is put into a sound file, which is then opened, used and closed. What counts is that
// this succeeds and that the result passes the checker, not which records survive.
TEST(database, damaged_files_are_read_for_what_they_hold_and_written_back_sound) {
    struct damage {
        const char* what;
        // Changes the bytes of the file in memory, and may shorten them too.
        std::function<void(std::string&)> apply;
    };
    auto put16 = [](std::string& b, size_t at, int v) {
        b[at] = static_cast<char>(v), b[at + 1] = static_cast<char>(v >> 8);
    };
    auto put32 = [&](std::string& b, size_t at, int v) { put16(b, at, v & 0xFFFF), put16(b, at + 2, v >> 16); };
    // clang-format off
    const damage damages[] = {
        {"count above ten", [&](std::string& b) { put16(b, 99, 15); }},
        {"a block outside the file", [&](std::string& b) { put32(b, 101, 7393 + 455 * 700); }},
        {"a block off its boundary", [&](std::string& b) { put32(b, 101, 7400); }},
        {"a negative block", [&](std::string& b) { put32(b, 101, -455); }},
        {"month 13", [&](std::string& b) { put16(b, 93, 13); }},
        {"a bit map that says nothing", [&](std::string& b) { b[1] = 0; }},
        {"a bit map that says everything", [&](std::string& b) { std::fill(b.begin() + 1, b.begin() + 93, '\xFF'); }},
        {"two dates on one block", [&](std::string& b) {
             // A second entry at 113 for 1/2/2026 claims the block at 7393, which already belongs
             // to 1/1/2026. The entry is otherwise in order, so the shared block is the only
             // damage.
             put16(b, 113, 1), put16(b, 115, 2), put16(b, 117, 126), put16(b, 119, 1), put32(b, 121, 7393), put32(b, 129, 113);
         }},
        {"a short file", [&](std::string& b) { b.resize(3000); }},
        {"a wrong entry_pos", [&](std::string& b) { put32(b, 109, 5000); }},
        {"a record of length 0", [&](std::string& b) { b[7393 + 2] = 0; }},
    };
    // clang-format on
    for (const damage& dmg : damages) {
        SCOPED_TRACE(dmg.what);
        fixture f;
        f.on_machine([&] {  // a sound file: one date with three records
            ASSERT_EQ(f.s->open_store(), 0);
            for (int i = 0; i < 3; ++i) f.add(1, 1, 126, 9, i);
            f.s->close_store();
        });
        std::string b = read_all(f.file());
        dmg.apply(b);
        // The store is closed at this point, so the damaged bytes are read afresh at the next
        // open.
        write_all(f.file(), b);
        f.on_machine([&] {
            ASSERT_EQ(f.s->open_store(), 0);
            // Loads the damaged date, the second date used by one of the damages, and a date that
            // is in none of the files.
            for (int d = 1; d <= 3; ++d) f.s->load_day(1, d, 126);
            f.add(1, 2, 126, 12, 0);  // a new day takes a block of its own
            // Writes to the damaged day as well, so that its entry and block are used again and
            // not merely read.
            f.add(1, 1, 126, 13, 0);
            f.s->close_store();
        });
        f.expect_sound();
    }
}

TEST(database, an_entry_listing_one_block_twice_is_caught_by_the_repair_and_the_checker) {
    fixture f;
    f.on_machine([&] {
        ASSERT_EQ(f.s->open_store(), 0);
        // Five records fill the first block exactly and leave the position of the second at 0.
        for (int i = 0; i < 5; ++i) f.add(6, 1, 126, 9 + i, 0);
        f.s->close_store();
    });
    std::string b = read_all(f.file());
    b[99] = 10;                           // ten records,
    // Copies the position at 101 over the one at 105. Taken at its word, the entry would now show
    // the same five records twice.
    b.replace(105, 4, b.substr(101, 4));  // the second five in the first block again
    write_all(f.file(), b);
    // The checker is asked before the store opens the file, since the store repairs what it finds.
    std::vector<std::string> problems = store::check_database(f.file().string());
    EXPECT_NE(std::find(problems.begin(), problems.end(), "entry 0: block 0 is listed twice"), problems.end());
    f.s = f.make_store();
    f.on_machine([&] {
        ASSERT_EQ(f.s->open_store(), 0);
        EXPECT_EQ(int{f.s->load_day(6, 1, 126)->count}, 5);  // each record once
        f.s->close_store();
    });
    // The repair must reach the file too, with the number of records brought down from 10 to 5.
    EXPECT_EQ(word_at(read_all(f.file()), 99), 5);
    f.expect_sound();
}

TEST(database, the_checker_names_a_date_out_of_range_by_its_field) {
    // Month, day and year in the order they have in the entry. Each row has a single field out of
    // range, so the message must name that one.
    const std::pair<std::array<int16_t, 3>, const char*> dates[] = {
        {{13, 1, 126}, "entry 0: month 13 is no month"},
        {{2, 0, 126}, "entry 0: day 0 is no day"},
        {{12, 31, 200}, "entry 0: year 2100 is out of range (1900-2099)"},
        {{1, 1, -1}, "entry 0: year 1899 is out of range (1900-2099)"},
    };
    for (const auto& [date, said] : dates) {
        fixture f;
        std::string b(7393, '\0');
        // Low byte first. The year -1 becomes two bytes of 0xFF and reads back as -1, which is
        // 1899.
        for (size_t i = 0; i < 3; ++i)
            b[93 + 2 * i] = static_cast<char>(date[i]), b[94 + 2 * i] = static_cast<char>(date[i] >> 8);
        // The entry's own position, set so that the date is what is wrong with it.
        b[109] = 93;
        write_all(f.file(), b);
        std::vector<std::string> problems = store::check_database(f.file().string());
        // The list may hold further problems, so the expected text is searched for and not
        // compared with the whole list.
        EXPECT_NE(std::find(problems.begin(), problems.end(), said), problems.end()) << said;
    }
}

TEST(database, with_every_day_pinned_a_further_day_is_refused_not_waited_for) {
    fixture f;
    f.on_machine([&] {
        ASSERT_EQ(f.s->open_store(), 0);
        // pin_day also brings the day into the cache, so twenty pins take up all its slots.
        for (int d = 1; d <= 20; ++d) f.s->pin_day(2, d, 126);
        // With no slot that may be emptied, the call must return null. A search that went on until
        // a slot came free would not end.
        EXPECT_EQ(f.s->load_day(3, 1, 126), nullptr);
        EXPECT_EQ(f.add(3, 1, 126, 9, 0), nullptr);
        // One message for each of the two refused calls, as add() meets the same lack of a slot.
        EXPECT_EQ(f.messages.size(), 2u);
        f.s->close_store();
    });
}

}  // namespace
