// klics: the day on the command line (list, next) from kalend.idx, read around a planner that holds
// it.  Export and import are klics-ical's, which this program starts in its place: the iCalendar and
// zone libraries it links cost every prompt that runs `klics next` their loading otherwise.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/program_files.h"
#include "host/real_time.h"
#include "ics/command_line.h"
#include "ics/listing.h"
#include "ics/records.h"
#include "pc/file_io.h"
#include "store/settings.h"

#ifndef KLICS_ICAL_DIR
#define KLICS_ICAL_DIR "/usr/libexec/kalend"
#endif

namespace {

using namespace ics::cli;

// Where the data files are, as every program of Kalend! finds them.
void locate_files(options& o) {
    std::string error;
    std::optional<host::program_files> files =
        host::find_program_files(host::file_places::from_process(o.given_dir), error);
    if (!files) fail(error);
    o.dir = files->dir, o.help_path = files->help_path;
}

// The days from first to last, and only they, from kalend.idx and the year files that may hold them.
ics::snapshot read_quietly(const options& o, int32_t first, int32_t last) {
    ics::snapshot snap = ics::read_snapshot(
        database_path(o), [] { host::sleep_until_next_tick(-1); }, years_of(first, last), ics::day_range{first, last});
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
    ics::snapshot snap = read_quietly(o, first, first + std::max(o.days, 1) - 1);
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
    ics::snapshot snap = read_quietly(o, today - 1, today);
    std::optional<ics::next_alarm> a = ics::find_next_alarm(snap.records, now.today, now.minute);
    if (!a) return 1;
    std::string error;
    std::optional<std::string> line =
        o.format ? ics::format_record(a->record, *o.format, error) : ics::next_alarm_line(*a);
    if (!line) fail(error);
    std::puts(line->c_str());
    return 0;
}

// Export and import: klics-ical beside this program (the build's distribution folder), else where an
// installation puts it, found from this program's own place first (an installation under another prefix,
// an unpacked package).  It reads the same command line again.
[[noreturn]] void run_ical(char** argv) {
    std::vector<std::string> places;
    char self[4096];
    ssize_t n = pc::io().readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        std::string program(self, static_cast<size_t>(n));
        std::string dir = program.substr(0, program.rfind('/') + 1);
        places.push_back(dir + "klics-ical");
        places.push_back(dir + KLICS_ICAL_FROM_BIN + "/klics-ical");
    }
    places.push_back(std::string(KLICS_ICAL_DIR) + "/klics-ical");
    int why = ENOENT;
    for (const std::string& p : places) {
        ::execv(p.c_str(), argv);
        if (errno != ENOENT) why = errno;
    }
    fail("cannot start klics-ical (" + places.back() + "): " + std::strerror(why));
}

}  // namespace

int main(int argc, char** argv) {
    try {
        options o = parse_command_line(argc, argv);
        locate_files(o);
        if (o.command == "export" || o.command == "import") run_ical(argv);
        clock_now now = clock_of(host::local_clock());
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
