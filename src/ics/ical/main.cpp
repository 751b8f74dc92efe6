// klics-ical: klics's import, from iCalendar files and vdir directories, and export to a vdir (klics
// starts it with its own command line), and the zone's VTIMEZONE of klics's own export.  Run by itself it
// exports whole calendars too, the same bytes as klics.
#include <dlfcn.h>
#include <libical/ical.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "host/program_files.h"
#include "host/real_time.h"
#include "host/run.h"
#include "ics/calendar.h"
#include "ics/command_line.h"
#include "ics/files.h"
#include "ics/import.h"
#include "ics/records.h"
#include "ics/zone_answer.h"
#include "pc/clock.h"
#include "screen/help_keys.h"
#include "store/calendar.h"
#include "store/database.h"
#include "store/settings.h"

namespace {

using namespace ics::cli;

// Where the data files are, as every program of Kalend! finds them.
void locate_files(options& o) {
    std::string error;
    std::optional<host::program_files> files =
        host::find_program_files(host::file_places::from_process(o.given_dir), error);
    if (!files) fail(error);
    o.dir = files->dir, o.help_path = files->help_path;
    // Who holds kalend.idx while it works, for another program to tell.
    o.holder = "klics " + o.command;
    if (std::string tty = host::terminal_name(); !tty.empty()) o.holder += " on " + tty;
    o.started_tick = pc::absolute_tick(host::local_clock());
}

ics::convert_options convert_options_of(const options& o, const clock_now& now) {
    ics::convert_options c;
    int32_t today = day_number_of(now.today);
    c.window.first = o.from.value_or(today);
    c.window.last = o.to.value_or(today + 365);
    if (c.window.last < c.window.first) fail("--to lies before --from");
    store::settings_file settings;
    if (store::read_settings_file(o.dir + "/klconfig.fle", settings)) {
        store::hold_to_ranges(settings);  // as the planner takes it
        int start = settings.block.get(store::setting::start_hour);
        c.first_hour = start, c.last_hour = std::min(23, start + 14);
    }
    return c;
}

int run_export(const options& o, const clock_now& now) {
    check_export_options(o);
    std::vector<ics::dated_record> records = export_records(o);
    ics::local_zone zone = ics::system_zone();
    std::string error;
    if (o.vdir) {
        // Whether a file holds a record is asked of every day that holds one, however often a rule repeats.
        ics::convert_options c = convert_options_of(o, now);
        c.window = {store::first_day_number, store::first_day_number};
        if (!records.empty()) c.window = {day_number_of(records.front().date), day_number_of(records.back().date)};
        c.most_occurrences = 200'000;
        std::optional<ics::vdir_report> r = ics::export_vdir(*o.vdir, records, zone, now.stamp, c, error);
        if (!r) fail(error);
        for (const std::string& line : r->lines) std::puts(line.c_str());
        std::printf("wrote %d files, removed %d, kept %d changed elsewhere\n", r->written, r->removed, r->kept);
        return 0;
    }
    std::string vtimezone = records.empty() ? std::string() : ics::vtimezone_text(zone, ics::zone_from_year(records));
    write_export(o, records, zone.written(), vtimezone, now.stamp);
    return 0;
}

// klics's question, when it exports records in a zone: the year (since 1900) the VTIMEZONE is to start
// from comes on the standard input, and the answer (ics/zone_answer.h) goes out with the files it was
// made from.  Status zone_unknown when libical knows no zone of the system's name (times are then
// written floating), with an answer that says so.
int print_vtimezone() {
    ics::local_zone zone = ics::system_zone();
    char line[16] = {};
    if (!std::fgets(line, sizeof line, stdin)) return 0;
    char* end = nullptr;
    long year = std::strtol(line, &end, 10);
    if (end == line || (*end && *end != '\n') || year < -1 || year > store::last_year)
        fail(std::string("no year: ") + line);
    bool known = zone.zone && !zone.utc;
    ics::vtimezone_answer a{ics::system_zone_name().tzid,
                            static_cast<int>(year),
                            known,
                            {},
                            known ? ics::vtimezone_text(zone, static_cast<int>(year)) : std::string()};
    // What the answer was made from: this program, libical, the zone list libical takes its names from,
    // and the zone's own file.
    std::vector<std::string> sources = {"/proc/self/exe"};
    Dl_info library{};
    if (::dladdr(reinterpret_cast<void*>(&icaltimezone_truncate_vtimezone), &library) && library.dli_fname)
        sources.push_back(library.dli_fname);
    const char* zones = icaltimezone_get_builtin_tzdata() ? nullptr : icaltzutil_get_zone_directory();
    if (zones && *zones) {
        sources.push_back(std::string(zones) + "/zone.tab");
        if (known) sources.push_back(std::string(zones) + "/" + a.tzid);
    }
    // All of them, or none: an answer whose sources are not all known is not to be kept.
    for (size_t i = 0; sources.size() == (known ? 4u : 3u) && i < sources.size(); ++i) {
        std::optional<ics::made_from_file> f = ics::made_from(sources[i]);
        if (!f) {
            a.files.clear();
            break;
        }
        a.files.push_back(*f);
    }
    std::string text = ics::answer_text(a);
    std::fwrite(text.data(), 1, text.size(), stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) fail("cannot write the standard output");
    return known ? 0 : zone_unknown;
}

// However a calendar is made, reading and planning an import takes at most this much processor
// time (a real one takes a fraction of a second): past it, klics ends with one line, and the
// database is as it was, for nothing has been written yet.  The save itself is never cut short.
constexpr rlim_t import_seconds = 60;

void import_too_long(int) {
    static const char line[] =
        "klics: the calendars took too much processor time to read (60 s at most); nothing was imported\n";
    [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, line, sizeof line - 1);
    ::_exit(2);
}

struct processor_bound {
    rlimit before{};
    bool set = false;
    processor_bound() {
        rusage used{};
        if (::getrlimit(RLIMIT_CPU, &before) != 0 || ::getrusage(RUSAGE_SELF, &used) != 0) return;
        rlimit bound = before;
        rlim_t now = static_cast<rlim_t>(used.ru_utime.tv_sec + used.ru_stime.tv_sec) + 1;
        bound.rlim_cur = std::min(before.rlim_cur, now + import_seconds);
        if (bound.rlim_max != RLIM_INFINITY) bound.rlim_cur = std::min(bound.rlim_cur, bound.rlim_max);
        ::signal(SIGXCPU, import_too_long);
        set = ::setrlimit(RLIMIT_CPU, &bound) == 0;
    }
    void lift() {
        if (set) ::setrlimit(RLIMIT_CPU, &before);
        set = false;
    }
    ~processor_bound() { lift(); }
    processor_bound(const processor_bound&) = delete;
    processor_bound& operator=(const processor_bound&) = delete;
};

int run_import(const options& o, const clock_now& now) {
    if (o.files.empty() == !o.vdir) fail("import takes calendar files or --vdir DIR");
    processor_bound bound;
    ics::convert_options c = convert_options_of(o, now);
    std::string error;
    std::optional<std::vector<ics::source_event>> events;
    std::vector<std::string> notes;
    if (!o.vdir) {
        events = ics::read_calendar_files(o.files, c, error, &notes);  // every file read before anything is written
        if (!events) fail(error);
    }
    // Today's date lets past dates leave a full kalend.idx for their year files.
    store::today_hook today{[&now] { return std::make_tuple(now.today.month, now.today.day, now.today.year); }, {}, {}};
    store_notices told{o.help_path, {}};
    store::appointment_store s(database_path(o), told.sink(), today);
    open_locked(s, told, o, true);
    if (s.read_only()) {
        std::string why = s.read_only_reason();
        s.close_store(store::appointment_store::closing::final);
        fail("kalend.idx can be read but not written: " + why + "; nothing was imported");
    }
    if (o.vdir) {
        events = ics::read_vdir(*o.vdir, ics::store_records(s), c, error);
        if (!events) {
            s.close_store(store::appointment_store::closing::final);
            fail(error);
        }
    }
    s.hold_saves();  // the import is saved in one, whole or not at all
    ics::import_report report = ics::import_events(s, *events, day_number_of(now.today));
    bound.lift();
    bool saved = report.not_written == 0 && s.end_saves();
    saved = s.close_store(store::appointment_store::closing::final) && saved;
    if (!saved) fail(ics::not_saved_line(s.last_save_error()));
    for (const std::string& note : notes) std::puts(note.c_str());
    for (const std::string& line : report.lines) std::puts(line.c_str());
    for (const std::string& note : s.take_notes()) std::puts(note.c_str());
    std::puts(report.summary().c_str());
    if (o.vdir && !ics::save_vdir_state(*o.vdir, c, error)) fail(error);
    return report.refused ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        if (argc == 2 && std::string_view(argv[1]) == vtimezone_option) return print_vtimezone();
        options o = parse_command_line(argc, argv);
        locate_files(o);
        clock_now now = clock_of(host::local_clock());
        if (o.command == "export") return run_export(o, now);
        if (o.command == "import") return run_import(o, now);
        fail(o.command + " is klics's, not klics-ical's");
    } catch (const failure& f) {
        std::fprintf(stderr, "klics: %s\n", f.message.c_str());
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "klics: %s\n", e.what());
        return 2;
    }
}
