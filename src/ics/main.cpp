// klics: the day on the command line (list, next) from kalend.idx, read around a planner that holds
// it, and export.  Import and export to a vdir are klics-ical's, which this program starts in its place:
// the iCalendar and zone libraries it links cost every prompt that runs `klics next` their loading
// otherwise.
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/program_files.h"
#include "host/real_time.h"
#include "host/run.h"
#include "ics/command_line.h"
#include "ics/event_text.h"
#include "ics/listing.h"
#include "ics/records.h"
#include "ics/text_files.h"
#include "ics/zone_answer.h"
#include "pc/clock.h"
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

// klics-ical, for import and export to a vdir, and for a zone's VTIMEZONE: beside this program (the
// build's distribution folder), else where an installation puts it, found from this program's own place
// first (an installation under another prefix, an unpacked package).
std::vector<std::string> ical_places() {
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
    return places;
}

[[noreturn]] void cannot_start(const std::string& place, int why) {
    fail("cannot start klics-ical (" + place + "): " + std::strerror(why));
}

// It reads the same command line again.
[[noreturn]] void run_ical(char** argv) {
    std::vector<std::string> places = ical_places();
    int why = ENOENT;
    for (const std::string& p : places) {
        ::execv(p.c_str(), argv);
        if (errno != ENOENT) why = errno;
    }
    cannot_start(places.back(), why);
}

// The klics-ical that would be started now: the first of its places that can be run.
std::optional<std::string> ical_program() {
    for (const std::string& p : ical_places())
        if (pc::io().access(p.c_str(), X_OK) == 0) return p;
    return std::nullopt;
}

// klics-ical's answer for the system zone (ics/zone_answer.h), told the year to start from on its
// input.
std::string ask_ical(int from_year) {
    // Its input is a socket, so that a klics-ical gone early is an error here, not a SIGPIPE.
    int in[2], out[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0)
        fail(std::string("cannot start klics-ical: ") + std::strerror(errno));
    if (::pipe2(out, O_CLOEXEC) != 0) {
        pc::close_quietly(in[0]), pc::close_quietly(in[1]);
        fail(std::string("cannot start klics-ical: ") + std::strerror(errno));
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[1], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    std::string option(vtimezone_option);
    std::vector<std::string> places = ical_places();
    pid_t child = -1;
    int why = ENOENT;
    for (const std::string& p : places) {
        char* args[] = {const_cast<char*>(p.c_str()), option.data(), nullptr};
        int e = ::posix_spawn(&child, p.c_str(), &actions, nullptr, args, environ);
        if (e == 0) break;
        child = -1;
        if (e != ENOENT) why = e;
    }
    posix_spawn_file_actions_destroy(&actions);
    pc::close_quietly(in[1]), pc::close_quietly(out[1]);
    std::string year = std::to_string(from_year) + "\n", text;
    bool asked =
        child > 0 && ::send(in[0], year.data(), year.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(year.size());
    pc::close_quietly(in[0]);
    constexpr size_t most = 1u << 20;  // a zone's rules are a few kilobytes
    char buffer[8192];
    while (asked && text.size() <= most) {
        ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    pc::close_quietly(out[0]);
    if (child < 0) cannot_start(places.back(), why);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    bool answered = WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == zone_unknown);
    if (!asked || !answered || text.size() > most) fail("klics-ical could not write the time zone's VTIMEZONE");
    return text;
}

// The answer kept in the user's cache, while it holds for this zone and year.
std::optional<ics::vtimezone_answer> kept_answer(const std::string& file, const std::string& tzid, int from_year) {
    struct stat st {};
    std::string error;
    if (pc::io().stat(file.c_str(), &st) != 0 || st.st_uid != ::geteuid()) return std::nullopt;
    std::optional<std::string> text = ics::read_text_file(file, error);
    std::optional<ics::vtimezone_answer> a = text ? ics::read_answer(*text) : std::nullopt;
    std::optional<std::string> program = ical_program();
    if (!a || !program || !ics::answer_holds(*a, tzid, from_year, *program)) return std::nullopt;
    return a;
}

// The zone's VTIMEZONE for a calendar that starts in from_year: kept from an earlier export while
// nothing it was made from changed, else klics-ical's, kept for the next time.  None when libical knows
// no zone of the name.
std::optional<std::string> vtimezone_of(const options& o, const std::string& tzid, int from_year) {
    std::optional<std::string> cache = host::cache_directory(host::file_places::from_process(o.given_dir));
    if (cache) *cache += "/vtimezone";
    std::optional<ics::vtimezone_answer> a = cache ? kept_answer(*cache, tzid, from_year) : std::nullopt;
    if (!a) {
        std::string answer = ask_ical(from_year), error;
        a = ics::read_answer(answer);
        if (!a || a->tzid != tzid || a->from_year != from_year)
            fail("klics-ical could not write the time zone's VTIMEZONE");
        if (cache && !a->files.empty()) ics::write_file_atomically(*cache, answer, error);  // none kept is no error
    }
    if (!a->known) return std::nullopt;
    return a->text;
}

// A calendar of every record (or those from --from to --to), written here: only a zone's VTIMEZONE is
// libical's, when there are records to give in that zone.
int run_export(options& o, const clock_now& now) {
    check_export_options(o);
    // Who holds kalend.idx while it is read, for another program to tell.
    o.holder = "klics export";
    if (std::string tty = host::terminal_name(); !tty.empty()) o.holder += " on " + tty;
    o.started_tick = pc::absolute_tick(host::local_clock());
    ics::written_zone zone = ics::system_zone_name();
    std::vector<ics::dated_record> records = export_records(o);
    std::string vtimezone;
    if (!zone.utc && !zone.tzid.empty() && !records.empty()) {
        std::optional<std::string> text = vtimezone_of(o, zone.tzid, ics::zone_from_year(records));
        if (text) vtimezone = std::move(*text);
        else zone = {};  // no zone libical knows: floating times, as libical's export writes them
    }
    write_export(o, records, zone, vtimezone, now.stamp);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        options o = parse_command_line(argc, argv);
        locate_files(o);
        if (o.command == "import" || (o.command == "export" && o.vdir)) run_ical(argv);
        clock_now now = clock_of(host::local_clock());
        if (o.command == "export") return run_export(o, now);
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
