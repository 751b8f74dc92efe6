#include "ics/command_line.h"

#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "ics/listing.h"
#include "ics/records.h"
#include "ics/text_files.h"
#include "pc/file_io.h"
#include "screen/help_file.h"
#include "screen/help_keys.h"
#include "store/calendar.h"

namespace ics::cli {
namespace {

int32_t parse_date(const std::string& text) {
    int y = 0, m = 0, d = 0, used = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d%n", &y, &m, &d, &used) != 3 || used != static_cast<int>(text.size()))
        fail("the date " + text + " is not YYYY-MM-DD");
    int32_t n = y >= 1900 ? store::date_to_day_number(m, d, y - 1900) : -1;
    if (n < 0) fail("the date " + text + " is no day of 1900-2099");
    return n;
}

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
           field_names("{", "}") +
           "\n"
           "  next [--format TEXT]\n"
           "        the next alarm due today (fields as for list); status 1 when there is none\n"
           "\n"
           "DATE is YYYY-MM-DD.  Exit status: 0 done, 1 import refused events or next found none, 2 error.\n";
}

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

}  // namespace

void fail(const std::string& message) { throw failure{message}; }

clock_now clock_of(const pc::clock_reading& c) {
    clock_now now;
    now.today = {c.month, c.day, c.year - 1900};
    now.minute = static_cast<int>(static_cast<uint64_t>(c.tick) * 65536 / 1193180 / 60);
    tm t{};
    t.tm_year = c.year - 1900, t.tm_mon = c.month - 1, t.tm_mday = c.day;
    t.tm_hour = now.minute / 60, t.tm_min = now.minute % 60, t.tm_isdst = -1;
    now.stamp = std::mktime(&t);
    return now;
}

int32_t day_number_of(const record_date& d) { return store::date_to_day_number(d.month, d.day, d.year); }

options parse_command_line(int argc, char** argv) {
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
    return o;
}

std::string database_path(const options& o) { return o.dir + "/kalend.idx"; }

std::string store_message(const std::string& help_path, const char* key, const char* fallback) {
    return screen::help_text(help_path, key).value_or(fallback);
}

std::string filled(std::string text, const store::notice& n) {
    for (const auto& [name, value] :
         {std::pair<const char*, const std::string&>{"{file}", n.file}, {"{reason}", n.reason}, {"{date}", n.dates}})
        if (size_t at = text.find(name); at != std::string::npos) text.replace(at, std::strlen(name), value);
    return text;
}

store::notice_sink store_notices::sink() {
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

void open_locked(store::appointment_store& s, const store_notices& told, const options& o, bool create) {
    std::string path = database_path(o);
    struct stat st {};
    bool exists = pc::io().stat(path.c_str(), &st) == 0;
    if (!exists && !create) fail(path + " does not exist");
    s.set_holder([&o] { return std::to_string(o.started_tick) + "\n" + o.holder; });
    if (s.open_store() == 0) return;
    // A resident copy choosing its next alarm holds the file for a moment: wait for it as the planner's
    // hot key does, a few seconds, before telling that another program holds it.
    for (int tries = 0; tries < 60 && told.last && told.last->key == screen::help_key::msg31; ++tries) {
        const timespec pause{0, 50'000'000};
        ::nanosleep(&pause, nullptr);
        if (s.open_store() == 0) return;
    }
    if (!exists)
        fail(store_message(
            o.help_path, screen::help_key::msg28,
            "The appointment data base kalend.idx does not exist and cannot be created in this directory."));
    if (told.last && told.last->key == screen::help_key::msg35)
        fail(filled(store_message(o.help_path, screen::help_key::msg35,
                                  "The roll-back journal {file} is in the way: {reason}. Until it is gone, no change "
                                  "can be saved."),
                    *told.last));
    // Held by a planner, klconfig or klics that says who it is: said so.
    if (std::optional<store::database_holder> h = store::read_holder(path);
        told.last && told.last->key == screen::help_key::msg31 && h && !h->who.empty()) {
        std::string text = store_message(o.help_path, screen::help_key::dbheld,
                                         "The appointment data base kalend.idx is held right now by {holder}. Close "
                                         "it there and try again. Nothing was changed.");
        if (size_t at = text.find("{holder}"); at != std::string::npos)
            text.replace(at, 8, store::holder_words(*h, o.started_tick));
        // The help box's lines, joined by blanks: one blank between words.
        text.erase(std::unique(text.begin(), text.end(), [](char a, char b) { return a == ' ' && b == ' '; }),
                   text.end());
        fail(text);
    }
    if (told.last && told.last->key == screen::help_key::msg31)
        fail(store_message(o.help_path, screen::help_key::msg31,
                           "The appointment data base kalend.idx is held by another program right now: another "
                           "Kalend! or klconfig is working on it. Close that program and try again. Nothing was "
                           "changed."));
    fail(store_message(o.help_path, screen::help_key::msg27,
                       "The appointment data base kalend.idx cannot be opened: access to it is denied, or another "
                       "Kalend! or klconfig is working on it right now."));
}

void check_export_options(const options& o) {
    if (!o.files.empty()) fail("export takes no file names; write to one with -o FILE");
    if (o.vdir && (o.from || o.to || o.output))
        fail("a vdir holds the whole database: --vdir takes no --from, --to or -o");
}

std::vector<dated_record> export_records(const options& o) {
    store_notices told{o.help_path, {}};
    store::appointment_store s(database_path(o), told.sink());
    open_locked(s, told, o, false);
    std::vector<dated_record> all = store_records(s);
    for (const std::string& note : s.take_notes()) std::fprintf(stderr, "klics: %s\n", note.c_str());
    s.close_store(store::appointment_store::closing::final);
    std::erase_if(all, [&](const dated_record& r) {
        int32_t n = day_number_of(r.date);
        return (o.from && n < *o.from) || (o.to && n > *o.to);
    });
    return all;
}

void write_export(const options& o, const std::vector<dated_record>& records, const written_zone& zone,
                  std::string_view vtimezone, time_t stamp) {
    if (!o.output) {
        write_calendar_text(records, zone, vtimezone, stamp,
                            [](std::string_view piece) { std::fwrite(piece.data(), 1, piece.size(), stdout); });
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) fail("cannot write the standard output");
        return;
    }
    std::string text, error;
    write_calendar_text(records, zone, vtimezone, stamp, [&text](std::string_view piece) { text += piece; });
    if (!write_output_file(*o.output, text, error)) fail(error);
}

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

}  // namespace ics::cli
