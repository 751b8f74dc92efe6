// klics on a full database (365 days of 10 records, with texts, alarms and reminders): export to a
// calendar file, import of that file into an empty directory, and list and next on it, in process and
// as the program a shell prompt runs.
//
//   bench_ics_full_database [KLICS] [rounds]     (default: no program runs, 10 rounds)
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "ics/calendar.h"
#include "ics/files.h"
#include "ics/import.h"
#include "ics/listing.h"
#include "ics/records.h"
#include "store/calendar.h"

// POSIX leaves this declaration to the program. It is handed to posix_spawn so that the child gets
// our environment.
extern char** environ;

namespace {

using clock_type = std::chrono::steady_clock;
double ms_since(clock_type::time_point t) {
    return std::chrono::duration<double, std::milli>(clock_type::now() - t).count();
}

// Writes ten records a day, each at its own hour from 8 to 17. The first eight are appointments
// and the last two reminders; every odd k has an alarm, so k = 9 is a reminder with one.
void fill(const std::string& path) {
    store::appointment_store s(path, store::notice_sink{});
    s.open_store();
    for (int i = 0; i < store::entry_count; ++i) {
        int m, d, y;
        store::day_number_to_date(store::date_to_day_number(1, 1, 126) + i, m, d, y);
        for (int k = 0; k < store::max_day_records; ++k) {
            store::day_slot* slot = s.load_day(m, d, y);
            store::appt_record* r = s.add_record(*slot, 1);
            bool reminder = k >= 8;
            r->hour = static_cast<uint8_t>(8 + k);
            // Reminders put 5 * k here, 40 and 45, where appointments keep to 0 to 3.
            r->quarter = static_cast<uint8_t>(reminder ? 5 * k : k % 4);
            r->length = static_cast<uint8_t>(reminder ? 1 : 1 + k);
            r->marks = static_cast<uint8_t>((reminder ? store::mark_reminder : 0) | (k % 2 ? store::mark_alarm : 0));
            r->travel = static_cast<uint8_t>(reminder ? 0 : 10);
            // The place holds bytes outside ASCII, so the export and import have characters to
            // convert. A hex escape runs on through every hex digit after it, so a letter from a
            // to f must not directly follow one. The limit of 41 is 40 characters and the closing
            // zero.
            std::snprintf(r->place.data(), 41, "Room %d, Caf\x82 M\x81ller", k);
            std::snprintf(r->message.data(), 41, "Appointment %d of day %d, a long text", k, i);
            // The fields were filled in through the pointer, so the day is marked as changed by
            // hand.
            ++slot->dirty;
        }
    }
    s.close_store();
}

// Times a whole process, from the spawn to its end, as a shell prompt would wait for it. args is a
// copy because argv needs writable characters, and it lives until the child has been waited for.
double run_program(const std::string& program, std::vector<std::string> args) {
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Output goes to /dev/null, so no terminal's speed enters the time.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    clock_type::time_point t = clock_type::now();
    pid_t pid;
    int status = 0;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    return ms_since(t);
}

}  // namespace

int main(int argc, char** argv) {
    std::string program = argc > 1 ? argv[1] : "";
    int rounds = argc > 2 ? std::atoi(argv[2]) : 10;
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("kalend-bench-ics-" + std::to_string(getpid()));
    fs::create_directories(dir / "empty");
    std::string db = (dir / "kalend.idx").string(), file = (dir / "all.ics").string();
    // Filled once and outside the clock; the rounds only read from this database.
    fill(db);
    ics::local_zone zone = ics::system_zone();
    // These two are not minimums of their own: they are taken from the round with the best import.
    double best_parse = 0, best_convert = 0;
    double best_export = 1e9, best_import = 1e9, best_list = 1e9, best_program_list = 1e9, best_program_next = 1e9;
    size_t records = 0, bytes = 0;
    int imported = 0;
    for (int round = 0; round < rounds; ++round) {
        std::string error;
        clock_type::time_point t = clock_type::now();
        {
            store::appointment_store s(db, store::notice_sink{});
            s.open_store();
            std::vector<ics::dated_record> all = ics::store_records(s);
            s.close_store();
            std::string text = ics::calendar_text(all, zone, 0);
            ics::write_file_atomically(file, text, error);
            records = all.size(), bytes = text.size();
        }
        // The least of the rounds is kept, as the one least disturbed by other work on the
        // machine.
        best_export = std::min(best_export, ms_since(t));

        // Each import must start without a database, or it would meet the records of the round
        // before. The removal is not timed.
        fs::remove(dir / "empty/kalend.idx");
        t = clock_type::now();
        {
            ics::convert_options options;
            // The window runs from the store's first day to the end of its last year, so it covers
            // every date the fill used.
            options.window = {store::first_day_number, store::date_to_day_number(12, 31, store::last_year)};
            std::optional<std::string> text = ics::read_text_file(file, error);
            ics::parsed_calendar cal = ics::parse_calendar(*text);
            // Both readings count from the same t, so they add up. With 20 ms here, 35 after
            // converting and 60 at the end, parsing took 20, converting 15 and the store 25.
            double parsed = ms_since(t);
            std::vector<ics::source_event> events;
            // The events are built from a bare pointer into cal, which therefore stays alive
            // around the loop. Each result is moved out, as e is not used again.
            for (ics::calendar_event& e : ics::calendar_events(cal.root.get(), options))
                events.push_back({file, e.uid, std::move(e.result), std::nullopt});
            double converted = ms_since(t);
            store::appointment_store s((dir / "empty/kalend.idx").string(), store::notice_sink{});
            s.open_store();
            s.hold_saves();  // as klics import does: one save for the whole import
            imported = ics::import_events(s, events).imported;
            // Ended before the store is closed and before the last reading, so the save that was
            // held back is part of the import's time.
            s.end_saves();
            s.close_store();
            double all = ms_since(t);
            // All three change together, so the parts printed at the end belong to one round and
            // sum to its total.
            if (all < best_import) best_import = all, best_parse = parsed, best_convert = converted - parsed;
        }

        t = clock_type::now();
        ics::snapshot snap = ics::read_snapshot(db, nullptr);
        std::vector<ics::dated_record> day =
            ics::records_of_days(snap.records, store::date_to_day_number(6, 1, 126), 1);
        std::string lines;
        // A record that can't be formatted adds an empty string rather than ending the run.
        for (const ics::dated_record& r : day) lines += ics::format_record(r, ics::default_format, error).value_or("");
        (void)ics::find_next_alarm(snap.records, {6, 1, 126}, 600);
        best_list = std::min(best_list, ms_since(t));

        if (!program.empty()) {
            // Unlike the in-process figure, this includes starting the program and opening the
            // database anew.
            best_program_list =
                std::min(best_program_list, run_program(program, {"-d", dir.string(), "list", "--from", "2026-06-01"}));
            best_program_next = std::min(best_program_next, run_program(program, {"-d", dir.string(), "next"}));
        }
    }
    std::printf("full database: %zu records, %zu bytes of iCalendar, %d imported back\n", records, bytes, imported);
    std::printf("export (read, convert, write the file)    %7.2f ms   (limit 100)\n", best_export);
    // The store's share is not measured directly but is what remains of the best import after
    // parsing and converting.
    std::printf(
        "import (read, parse, plan, write the day) %7.2f ms   (limit 100): parse %.1f, convert %.1f, store %.1f\n",
        best_import, best_parse, best_convert, best_import - best_parse - best_convert);
    std::printf("list and next in process                  %7.2f ms   (limit 5)\n", best_list);
    if (!program.empty()) {
        std::printf("klics list as a process                   %7.2f ms   (limit 5)\n", best_program_list);
        std::printf("klics next as a process                   %7.2f ms   (limit 5)\n", best_program_next);
    }
    fs::remove_all(dir);
    return 0;
}
