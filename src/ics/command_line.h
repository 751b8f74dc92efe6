// The command line of klics, shared by its two programs: klics, which lists the day and links no
// iCalendar library, and klics-ical, which exports and imports.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ics/dated_record.h"
#include "ics/event_text.h"
#include "pc/clock.h"
#include "store/database.h"
#include "store/notice.h"

namespace ics::cli {

// What ends a command: its message goes to the standard error, and the status is 2.
struct failure {
    std::string message;
};
[[noreturn]] void fail(const std::string& message);

struct clock_now {
    record_date today;
    int minute = 0;
    time_t stamp = 0;
};
clock_now clock_of(const pc::clock_reading& c);

int32_t day_number_of(const record_date& d);

struct options {
    std::optional<std::string> given_dir;  // -d DIR
    std::string dir, help_path;            // where the files were found
    std::string command;
    std::optional<int32_t> from, to;
    std::optional<std::string> output, vdir, format;
    int days = 1;
    bool json = false;
    std::vector<std::string> files;
    // Who this run is, for kalend.idx.owner while it holds the database ("klics import on /dev/pts/3"),
    // and the moment it began, as the machine's ticks (pc::absolute_tick): set by the program's main.
    std::string holder = "klics";
    int64_t started_tick = 0;
};
// The command and its options; --help and --version answer and end the program.  An option the
// command does not take fails.
options parse_command_line(int argc, char** argv);

std::string database_path(const options& o);

// The store's own words, from the help file when there is one.
std::string store_message(const std::string& help_path, const char* key, const char* fallback);

// A notice's words with what it concerns put in.
std::string filled(std::string text, const store::notice& n);

// What the store told last: klics has no screen, so a notice is said when klics gives up (a journal
// set aside is said at once, and the command goes on).
struct store_notices {
    std::string help_path;
    std::optional<store::notice> last;
    store::notice_sink sink();
};

// The store, opened and locked as the planner opens it, or a failure with the planner's reason.
void open_locked(store::appointment_store& s, const store_notices& told, const options& o, bool create);

// The records an export takes: the database's, from --from to --to, read under its lock.
std::vector<dated_record> export_records(const options& o);
// export without --vdir: what it refuses.
void check_export_options(const options& o);
// The calendar of the records to the standard output, each event as it is made, or to -o FILE whole.
void write_export(const options& o, const std::vector<dated_record>& records, const written_zone& zone,
                  std::string_view vtimezone, time_t stamp);

// klics asks klics-ical for the system zone's VTIMEZONE so: `klics-ical --vtimezone`, the year (since
// 1900) it starts from on its standard input.  zone_unknown is the answer when libical knows no zone
// of the name.
inline constexpr std::string_view vtimezone_option = "--vtimezone";
inline constexpr int zone_unknown = 3;

// The years (since 1900) of the days from first to last: their year files may hold some of them.
std::vector<int> years_of(int32_t first, int32_t last);

}  // namespace ics::cli
