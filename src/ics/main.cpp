// klics: appointments between kalend.idx and iCalendar files, vdir directories and the command line.
#include <libical/ical.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/program_files.h"
#include "host/real_time.h"
#include "ics/calendar.h"
#include "ics/files.h"
#include "ics/import.h"
#include "ics/listing.h"
#include "ics/records.h"
#include "pc/file_io.h"
#include "screen/help_file.h"
#include "screen/help_keys.h"
#include "store/calendar.h"
#include "store/database.h"
#include "store/settings.h"

namespace {

std::string usage_text() {
    return "Usage: klics [-d DIR] COMMAND [OPTIONS]\n"
           "Moves appointments between kalend.idx of DIR and iCalendar.  Without -d, DIR is the current\n"
           "directory when it holds klconfig.fle, else $KALEND_DIR, else ${XDG_DATA_HOME:-~/.local/share}/kalend.\n"
           "\n"
           "  export [--from DATE] [--to DATE] [-o FILE | --vdir DIR]\n"
           "        every record as an event, to standard output, FILE or one file a record in a vdir\n"
           "  import [--from DATE] [--to DATE] (FILE... | --vdir DIR)\n"
           "        events as records: timed ones as appointments, all-day ones as reminders; those of other\n"
           "        programs (repeated ones expanded) from DATE to DATE, default today to a year on\n"
           "  list [--from DATE] [--days N] [--format TEXT | --json]\n"
           "        the records of those days (default today), by time; --format fields in braces:\n"
           "        " +
           ics::field_names("{", "}") +
           "\n"
           "  next [--format TEXT]\n"
           "        the next alarm due today (fields as for list); status 1 when there is none\n"
           "\n"
           "DATE is YYYY-MM-DD.  Exit status: 0 done, 1 import refused events or next found none, 2 error.\n";
}

struct failure {
    std::string message;
};

[[noreturn]] void fail(const std::string& message) { throw failure{message}; }

struct clock_now {
    ics::record_date today;
    int minute = 0;
    time_t stamp = 0;
};

clock_now read_clock() {
    pc::clock_reading c = host::local_clock();
    clock_now now;
    now.today = {c.month, c.day, c.year - 1900};
    now.minute = static_cast<int>(static_cast<uint64_t>(c.tick) * 65536 / 1193180 / 60);
    tm t{};
    t.tm_year = c.year - 1900, t.tm_mon = c.month - 1, t.tm_mday = c.day;
    t.tm_hour = now.minute / 60, t.tm_min = now.minute % 60, t.tm_isdst = -1;
    now.stamp = std::mktime(&t);
    return now;
}

int32_t day_number_of(const ics::record_date& d) { return store::date_to_day_number(d.month, d.day, d.year); }

int32_t parse_date(const std::string& text) {
    int y = 0, m = 0, d = 0, used = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d%n", &y, &m, &d, &used) != 3 || used != static_cast<int>(text.size()))
        fail("the date " + text + " is not YYYY-MM-DD");
    int32_t n = y >= 1900 ? store::date_to_day_number(m, d, y - 1900) : -1;
    if (n < 0) fail("the date " + text + " is no day of 1900-2099");
    return n;
}

// The store's own words, from the help file when there is one.
std::string store_message(const std::string& help_path, const char* key, const char* fallback) {
    return screen::help_text(help_path, key).value_or(fallback);
}

// What the store told last: klics has no screen, so a notice is said when klics gives up.
// A notice's words with what it concerns put in.
std::string filled(std::string text, const store::notice& n) {
    for (const auto& [name, value] :
         {std::pair<const char*, const std::string&>{"{file}", n.file}, {"{reason}", n.reason}, {"{date}", n.dates}})
        if (size_t at = text.find(name); at != std::string::npos) text.replace(at, std::strlen(name), value);
    return text;
}

struct store_notices {
    std::string help_path;
    std::optional<store::notice> last;
    store::notice_sink sink() {
        return [this](const store::notice& n) {
            last = n;
            if (n.key == screen::help_key::msg34)  // a journal set aside: said, and the command goes on
                std::fprintf(stderr, "klics: %s\n",
                             filled(store_message(help_path, screen::help_key::msg34,
                                                  "kalend.idx.jnl, the roll-back journal of a save that did not end, "
                                                  "does not belong to the kalend.idx there now, so it was not "
                                                  "applied. It is kept as {file}."),
                                    n)
                                 .c_str());
        };
    }
};

struct options {
    std::optional<std::string> given_dir;  // -d DIR
    std::string dir, help_path;            // where the files were found
    std::string command;
    std::optional<int32_t> from, to;
    std::optional<std::string> output, vdir, format;
    int days = 1;
    bool json = false;
    std::vector<std::string> files;
};

// The commands, as bits of the options' rows.
enum command_bit : unsigned { on_export = 1, on_import = 2, on_list = 4, on_next = 8 };
constexpr unsigned every_command = on_export | on_import | on_list | on_next;

struct command_row {
    const char* name;
    command_bit bit;
};
constexpr command_row commands[] = {{"export", on_export}, {"import", on_import}, {"list", on_list}, {"next", on_next}};

// Every option: its name, whether a value follows it, the commands that take it, and what it sets.
struct option_row {
    const char* name;
    bool takes_value;
    unsigned commands;
    void (*take)(options& o, const std::string& value);
};

int days_of(const std::string& v) {
    char* end = nullptr;
    long n = std::strtol(v.c_str(), &end, 10);
    if (*end || n < 1 || n > 36600) fail("--days takes a number of days from 1 on");
    return static_cast<int>(n);
}

// clang-format off
constexpr option_row option_table[] = {
    {"-d", true, every_command, [](options& o, const std::string& v) { o.given_dir = v; }},
    {"--from", true, on_export | on_import | on_list, [](options& o, const std::string& v) { o.from = parse_date(v); }},
    {"--to", true, on_export | on_import, [](options& o, const std::string& v) { o.to = parse_date(v); }},
    {"-o", true, on_export, [](options& o, const std::string& v) { o.output = v; }},
    {"--vdir", true, on_export | on_import, [](options& o, const std::string& v) { o.vdir = v; }},
    {"--format", true, on_list | on_next, [](options& o, const std::string& v) { o.format = v; }},
    {"--json", false, on_list, [](options& o, const std::string&) { o.json = true; }},
    {"--days", true, on_list, [](options& o, const std::string& v) { o.days = days_of(v); }},
};
// clang-format on

const option_row* option_named(const std::string& name) {
    for (const option_row& r : option_table)
        if (name == r.name) return &r;
    return nullptr;
}

options parse_args(int argc, char** argv) {
    options o;
    std::vector<std::string> args(argv + 1, argv + argc);
    std::vector<const option_row*> given;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            std::fputs(usage_text().c_str(), stdout);
            std::exit(0);
        } else if (a == "--version") {
            std::puts("klics 1.0");
            std::exit(0);
        } else if (const option_row* r = option_named(a)) {
            if (r->takes_value && i + 1 >= args.size()) fail(a + " needs a value");
            r->take(o, r->takes_value ? args[++i] : std::string());
            given.push_back(r);
        } else if (!a.empty() && a[0] == '-') fail("unknown option " + a + " (klics --help)");
        else if (o.command.empty()) o.command = a;
        else o.files.push_back(a);
    }
    if (o.command.empty()) fail("no command given (klics --help)");
    const command_row* command = nullptr;
    for (const command_row& c : commands)
        if (o.command == c.name) command = &c;
    if (!command) fail("unknown command " + o.command + " (klics --help)");
    // An option the command does not take is refused, never passed over.
    for (const option_row* r : given)
        if (!(r->commands & command->bit)) fail(o.command + " does not take " + r->name + " (klics --help)");
    if (o.json && o.format) fail(o.command + " takes --format or --json, not both");
    std::string error;
    std::optional<host::program_files> files =
        host::find_program_files(host::file_places::from_process(o.given_dir), error);
    if (!files) fail(error);
    o.dir = files->dir, o.help_path = files->help_path;
    return o;
}

std::string database_path(const options& o) { return o.dir + "/kalend.idx"; }

// The store, opened and locked as the planner opens it.
void open_locked(store::appointment_store& s, const store_notices& told, const options& o, bool create) {
    std::string path = database_path(o);
    struct stat st {};
    bool exists = pc::io().stat(path.c_str(), &st) == 0;
    if (!exists && !create) fail(path + " does not exist");
    if (s.open_store() == 0) return;
    if (!exists)
        fail(store_message(
            o.help_path, screen::help_key::msg28,
            "The appointment data base kalend.idx does not exist and cannot be created in this directory."));
    if (told.last && told.last->key == screen::help_key::msg35)
        fail(filled(store_message(o.help_path, screen::help_key::msg35,
                                  "The roll-back journal {file} is in the way: {reason}. Until it is gone, no change "
                                  "can be saved."),
                    *told.last));
    if (told.last && told.last->key == screen::help_key::msg31)
        fail(store_message(o.help_path, screen::help_key::msg31,
                           "The appointment data base kalend.idx is held by another program right now: another "
                           "Kalend! or klconfig is working on it. Close that program and try again. Nothing was "
                           "changed."));
    fail(store_message(o.help_path, screen::help_key::msg27,
                       "The appointment data base kalend.idx cannot be opened: access to it is denied, or another "
                       "Kalend! or klconfig is working on it right now."));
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

std::vector<ics::dated_record> in_range(std::vector<ics::dated_record> all, const options& o) {
    std::erase_if(all, [&](const ics::dated_record& r) {
        int32_t n = day_number_of(r.date);
        return (o.from && n < *o.from) || (o.to && n > *o.to);
    });
    return all;
}

int run_export(const options& o, const clock_now& now) {
    if (!o.files.empty()) fail("export takes no file names; write to one with -o FILE");
    if (o.vdir && (o.from || o.to || o.output))
        fail("a vdir holds the whole database: --vdir takes no --from, --to or -o");
    store_notices told{o.help_path, {}};
    store::appointment_store s(database_path(o), told.sink());
    open_locked(s, told, o, false);
    std::vector<ics::dated_record> records = in_range(ics::store_records(s), o);
    s.close_store(store::appointment_store::closing::final);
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
    std::string text = ics::calendar_text(records, zone, now.stamp);
    if (!o.output) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        if (std::fflush(stdout) != 0) fail("cannot write the standard output");
        return 0;
    }
    if (!ics::write_output_file(*o.output, text, error)) fail(error);
    return 0;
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

// The years (since 1900) of the days from first to last: their year files may hold some of them.
std::vector<int> years_of(int32_t first, int32_t last) {
    std::vector<int> years;
    int month, day, year;
    for (int32_t n : {first, last})
        if (store::day_number_to_date(n, month, day, year) == 0) years.push_back(std::clamp(year, 0, store::last_year));
    if (years.size() == 2)
        for (int y = years[0] + 1; y < years[1]; ++y) years.push_back(y);
    std::sort(years.begin(), years.end());
    years.erase(std::unique(years.begin(), years.end()), years.end());
    return years;
}

ics::snapshot read_quietly(const options& o, const std::vector<int>& years) {
    ics::snapshot snap = ics::read_snapshot(
        database_path(o), [] { host::sleep_until_next_tick(-1); }, years);
    if (!snap.error.empty()) fail(snap.error);
    for (const std::string& note : snap.notes) std::fprintf(stderr, "klics: %s\n", note.c_str());
    if (snap.unsound_days)
        std::fprintf(stderr, "klics: %d days of kalend.idx are damaged and left out\n", snap.unsound_days);
    return snap;
}

int run_list(const options& o, const clock_now& now) {
    if (!o.files.empty()) fail("list takes no file names");
    std::string format = o.format.value_or(ics::default_format), error;
    if (!ics::format_record({{1, 1, 0}, {}}, format, error)) fail(error);
    int32_t first = o.from.value_or(day_number_of(now.today));
    ics::snapshot snap = read_quietly(o, years_of(first, first + std::max(o.days, 1) - 1));
    std::vector<ics::dated_record> day = ics::records_of_days(snap.records, first, o.days);
    if (o.json) {
        std::fputs(ics::json_records(day).c_str(), stdout);
        return 0;
    }
    std::string out;
    for (const ics::dated_record& r : day) {
        std::optional<std::string> line = ics::format_record(r, format, error);
        if (!line) fail(error);
        out += *line + "\n";
    }
    std::fputs(out.c_str(), stdout);
    return 0;
}

int run_next(const options& o, const clock_now& now) {
    if (!o.files.empty()) fail("next takes no file names");
    if (store::alarms_switched_off(o.dir)) {  // F3 in the planner: no alarm rings, so none is next
        std::fputs("klics: alarms are switched off (F3 in the planner)\n", stderr);
        return 1;
    }
    // Today's alarms, and yesterday's kept past its midnight, whichever file holds the day.
    int32_t today = day_number_of(now.today);
    ics::snapshot snap = read_quietly(o, years_of(today - 1, today));
    std::optional<ics::next_alarm> a = ics::find_next_alarm(snap.records, now.today, now.minute);
    if (!a) return 1;
    std::string error;
    std::optional<std::string> line =
        o.format ? ics::format_record(a->record, *o.format, error) : ics::next_alarm_line(*a);
    if (!line) fail(error);
    std::puts(line->c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        options o = parse_args(argc, argv);
        clock_now now = read_clock();
        if (o.command == "export") return run_export(o, now);
        if (o.command == "import") return run_import(o, now);
        if (o.command == "list") return run_list(o, now);
        return run_next(o, now);
    } catch (const failure& f) {
        std::fprintf(stderr, "klics: %s\n", f.message.c_str());
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "klics: %s\n", e.what());
        return 2;
    }
}
