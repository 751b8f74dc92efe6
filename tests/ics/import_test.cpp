// Importing: what does not fit, bad input, and the store's lock.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ics/command_line.h"
#include "ics/files.h"
#include "ics/import.h"
#include "ics_fixture.h"
#include "pc/file_io.h"
#include "store/calendar.h"
#include "store/journal.h"
#include "support/faulty_files.h"
#include "support/read_only_dir.h"

namespace {

// Pasted unquoted into the shell command lines below, so the path must hold no spaces and nothing
// the shell would interpret.
const std::string klics = KLICS;

std::string calendar(const std::string& events) {
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n" + events + "END:VCALENDAR\r\n";
}
// Each property in `lines` must bring its own CRLF, the last one too, or END:VEVENT would run on
// into it. UID and DTSTAMP are filled in because iCalendar requires them, which leaves a test to
// give only what it is about.
std::string event(const std::string& uid, const std::string& lines) {
    return "BEGIN:VEVENT\r\nUID:" + uid + "\r\nDTSTAMP:20261201T000000Z\r\n" + lines + "END:VEVENT\r\n";
}

struct import_run {
    ics_test::run_result result;
    std::string before, after;  // the database's bytes
};

// Runs a real klics process between two readings of the database, so a test can compare the bytes.
// `options` follow the fixed window, and a second --to given there takes the place of the first.
// With TZ=UTC a start such as 090000Z is stored as 09:00 wherever the tests run.
import_run import_text(const test::temp_dir& dir, const std::string& text, const std::string& options = "") {
    ics_test::write_file(dir / "in.ics", text);
    import_run r;
    r.before = ics_test::read_file(dir / "kalend.idx");
    r.result = ics_test::run("TZ=UTC " + klics + " -d " + dir.path().string() +
                             " import --from 2027-01-01 --to 2027-12-31 " + options + " " + (dir / "in.ics"));
    r.after = ics_test::read_file(dir / "kalend.idx");
    return r;
}

// Components nested `depth` deep inside the calendar.
std::string nested(int depth) {
    // The BEGIN and END lines balance, so depth is what is wrong with this calendar and not a
    // missing END.
    std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n";
    for (int i = 0; i < depth; ++i) text += "BEGIN:X-DEEP\r\n";
    for (int i = 0; i < depth; ++i) text += "END:X-DEEP\r\n";
    return text + "END:VCALENDAR\r\n";
}
// A time zone whose offset changes every minute, for ever: 340 bytes.
const std::string zone_every_minute =
    "BEGIN:VTIMEZONE\r\nTZID:Storm\r\nBEGIN:STANDARD\r\nDTSTART:16010101T000000\r\n"
    "RRULE:FREQ=MINUTELY\r\nTZOFFSETFROM:+0100\r\nTZOFFSETTO:+0000\r\nEND:STANDARD\r\n"
    "BEGIN:DAYLIGHT\r\nDTSTART:16010101T000030\r\nRRULE:FREQ=MINUTELY\r\nTZOFFSETFROM:+0000\r\n"
    "TZOFFSETTO:+0100\r\nEND:DAYLIGHT\r\nEND:VTIMEZONE\r\n";
// parameters(3) gives ";P=1;P=1;P=1", to be put between a property's name and its colon.
std::string parameters(int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += ";P=1";
    return text;
}

// A refusal is status 2, one line of output and an unchanged database, checked for each case
// against a database that already holds a record.
TEST(ics_import, bad_files_are_refused_whole_with_one_line) {
    // Comes to 164 bytes, so the "cut short" case stops after 82, in the middle of the DTSTAMP
    // line.
    std::string good = calendar(event("a", "DTSTART:20270105T090000Z\r\nSUMMARY:Fine\r\n"));
    struct {
        const char* what;
        // A std::string and not a C string, because one case holds NUL bytes, at which a C string
        // would end.
        std::string text;
        const char* message;
    } cases[] = {
        {"cut short", good.substr(0, good.size() / 2), "ends before END:VCALENDAR"},
        {"no calendar", "\x7F\x45LF\x02\x01 binary", "no iCalendar file"},
        {"NUL bytes", "BEGIN:VCALENDAR\r\n" + std::string(3, '\0') + "\r\nEND:VCALENDAR\r\n", "NUL bytes"},
        {"empty", "", "no iCalendar file"},
        // Hostile ones, made here: each would crash libical, run for ever or take it seconds.
        {"270,000 components deep", nested(270'000), "its components nest deeper than 10"},
        {"a time zone changing every minute",
         calendar(zone_every_minute + event("z", "DTSTART;TZID=Storm:20270105T090000\r\n")),
         "line 8: a time zone whose offset changes MINUTELY, not a few times a year"},
        {"100,000 parameters",
         calendar(event("p", "DTSTART:20270105T090000Z\r\nSUMMARY" + parameters(100'000) + ":x\r\n")),
         "line 8 has more than 64 parameters"},
        {"an 8 MB line",
         calendar(event("l", "DTSTART:20270105T090000Z\r\nSUMMARY:" + std::string(8 << 20, 'x') + "\r\n")),
         "line 8 is longer than 1 MB"},
    };
    for (const auto& c : cases) {
        test::temp_dir dir("ics-bad");
        // The date is month, day and years since 1900: {1, 5, 127} is 2027-01-05. A record must be
        // there beforehand, so that a database emptied or made anew would show as a difference.
        ics_test::add_records(dir.path(), {{{1, 5, 127}, ics_test::record(8, 0, 1, 0, "", "held")}});
        import_run r = import_text(dir, c.text);
        // Status 2 also rules out a crash: death by a signal would come back from run() as -1, or
        // as the shell's 128 plus the signal's number.
        EXPECT_EQ(r.result.status, 2) << c.what << ": " << r.result.out;
        EXPECT_NE(r.result.out.find(c.message), std::string::npos) << c.what << ": " << r.result.out;
        // run() joins standard error to standard output, so a second message on either would be
        // counted here.
        EXPECT_EQ(std::count(r.result.out.begin(), r.result.out.end(), '\n'), 1) << c.what << ": " << r.result.out;
        EXPECT_EQ(r.after, r.before) << c.what;
    }
}

// What keeps within every bound and still takes long (zones that change daily since 1601, each some
// hundred thousand changes to work out) is cut off by the import's bound on processor time, with one
// line and the database as it was.  Here the shell's own smaller limit of one second stands for it.
TEST(ics_import, an_import_past_its_processor_time_ends_with_one_line_and_changes_nothing) {
    // Six zones, each switching twice a day since 1601: by 2027 that is about 155,000 days and
    // twice as many changes for one zone. Each event names a zone of its own, so work done for one
    // zone does not serve the next.
    std::string events;
    for (int z = 0; z < 6; ++z) {
        std::string id = "Daily" + std::to_string(z);
        events +=
            "BEGIN:VTIMEZONE\r\nTZID:" + id +
            "\r\nBEGIN:STANDARD\r\nDTSTART:16010101T000000\r\nRRULE:FREQ=DAILY\r\nTZOFFSETFROM:+0100\r\n"
            "TZOFFSETTO:+0000\r\nEND:STANDARD\r\nBEGIN:DAYLIGHT\r\nDTSTART:16010101T120000\r\nRRULE:FREQ=DAILY\r\n"
            "TZOFFSETFROM:+0000\r\nTZOFFSETTO:+0100\r\nEND:DAYLIGHT\r\nEND:VTIMEZONE\r\n" +
            event("d" + std::to_string(z),
                  "DTSTART;TZID=" + id + ":20270105T09" + std::to_string(10 + z) + "00\r\nSUMMARY:slow\r\n");
    }
    test::temp_dir dir("ics-slow");
    ics_test::add_records(dir.path(), {{{1, 5, 127}, ics_test::record(8, 0, 1, 0, "", "held")}});
    std::string before = ics_test::read_file(dir / "kalend.idx");
    ics_test::write_file(dir / "slow.ics", calendar(events));
    // -S lowers the soft limit alone, past which the system sends SIGXCPU, a signal a program can
    // catch; the hard limit, which kills outright, stays as it was. The && keeps klics from
    // running unlimited if the shell cannot set the limit.
    ics_test::run_result r = ics_test::run("ulimit -S -t 1 && " + klics + " -d " + dir.path().string() +
                                           " import --from 2027-01-01 --to 2027-12-31 " + (dir / "slow.ics"));
    EXPECT_EQ(r.status, 2) << r.out;
    // The whole output is compared. The line names 60 s although one second is the limit in force
    // here, because its wording does not follow the shell's limit.
    EXPECT_EQ(r.out,
              "klics: the calendars took too much processor time to read (60 s at most); nothing was imported\n");
    EXPECT_EQ(ics_test::read_file(dir / "kalend.idx"), before);
}

TEST(ics_import, a_file_of_100_megabytes_is_refused_before_it_is_read) {
    test::temp_dir dir("ics-big");
    std::string path = dir / "big.ics";
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0644);
    // Gives the file its length, 100 << 20 bytes, without writing any data. If the open above
    // failed, fd is -1 and ftruncate fails too, so this one assertion covers both calls.
    ASSERT_EQ(::ftruncate(fd, 100 << 20), 0);
    ::close(fd);
    ics_test::run_result r = ics_test::run(klics + " -d " + dir.path().string() + " import " + path);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.out.find("100 MB is more than the 32 MB klics reads"), std::string::npos) << r.out;
    // No record was added in this test, so a database found here could only have been made by the
    // refused import.
    EXPECT_FALSE(std::filesystem::exists(dir / "kalend.idx"));
}

// One import holds both events that fit and events that do not, to show that a refusal stops its
// own event and not the others.
TEST(ics_import, events_that_do_not_fit_are_listed_and_the_rest_goes_in) {
    test::temp_dir dir("ics-fit");
    std::string eleven;
    // Eleven starts on one day, from 10:00 to 20:00. A day holds ten records, so n0 to n9 go in
    // and n10 is the one refused.
    for (int i = 0; i < 11; ++i)
        eleven += event("day" + std::to_string(i), "DTSTART:20270301T" + std::to_string(10 + i) + "0000Z\r\nSUMMARY:n" +
                                                       std::to_string(i) + "\r\n");
    std::string text =
        calendar(eleven + event("nostart", "SUMMARY:No start\r\n") +
                 event("never", "DTSTART:20270105T090000Z\r\nRRULE:FREQ=SECONDLY\r\nSUMMARY:Never ends\r\n") +
                 event("daily", "DTSTART:20270401T090000Z\r\nRRULE:FREQ=DAILY\r\nSUMMARY:Every day\r\n") +
                 event("far", "DTSTART:21000105T090000Z\r\nSUMMARY:Too far\r\n") +
                 event("latin1", "DTSTART:20270106T091000Z\r\nDURATION:PT20H\r\nSUMMARY:M\xFCller\r\n") +
                 event("cancelled", "DTSTART:20270107T090000Z\r\nSTATUS:CANCELLED\r\nSUMMARY:Off\r\n"));
    // The later --to widens the window to 2028-06-30. The daily event then needs 457 dates from
    // 2027-04-01 on, more than the 365 a database has; up to the end of 2027 it would need only
    // 275 and would fit.
    import_run r = import_text(dir, text, "--to 2028-06-30");
    const std::string& out = r.result.out;
    // Status 1 means the import was carried out but refused something; 2 is kept for an import
    // that changed nothing.
    EXPECT_EQ(r.result.status, 1) << out;
    // The counts add up so: ten records of 2027-03-01 and the Latin-1 one make 11. The refused are
    // n10, No start, Never ends, Every day and Too far. The cancelled event is in neither count,
    // and the record with two notes is adapted once.
    for (const char* line :
         {"\"n10\" refused: 2027-03-01 already holds ten records", "\"No start\" refused: it has no start (DTSTART)",
          "\"Never ends\" refused: it repeats more often than a database can hold",
          "\"Every day\" refused: the database's 365 dates are all in use",
          "\"Too far\" refused: its date 2100-1-5 lies outside 1900-2099",
          "\"M\xC3\xBCller\" 2027-01-06 09:10: the start rounded down to 09:00",
          "\"M\xC3\xBCller\" 2027-01-06 09:10: the length cut to 15 hours",
          "imported 11 records (1 adapted), refused 5 events, 0 records already there"})
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    std::vector<ics::dated_record> held = ics_test::records_of(dir.path());
    // Eleven also shows that the daily event was refused whole: none of its dates was filled
    // before the room ran out.
    ASSERT_EQ(held.size(), 11u);
    // Records come back by date, so the one of January 6 is first although its event stood after
    // those of March. Length counts quarter hours: the 20 hours asked for would be 80, and 15
    // hours are 60.
    EXPECT_EQ(held[0].record.length, 60);
    // The same letter has three forms here: byte FC in the Latin-1 input, C3 BC in the UTF-8
    // messages, and 81 in the database, as in the PC's code page 437.
    EXPECT_STREQ(held[0].record.message.data(), "M\x81ller");
}

// Covers both sides of the lock: klics shut out by a holder without a name and by one with a name,
// then klics as the holder whose name others can read.
TEST(ics_import, a_database_held_by_another_program_is_refused_with_the_stores_message) {
    test::temp_dir dir("ics-lock");
    ics_test::add_records(dir.path(), {{{1, 5, 127}, ics_test::record(8, 0, 1, 0, "", "held")}});
    std::filesystem::copy_file(std::string(KALEND_DIST) + "/klhelp.idx", dir / "klhelp.idx");
    int fd = ::open((dir / "kalend.idx").c_str(), O_RDWR);
    // flock belongs to the open file and not to the process, so klics, which opens the database
    // for itself, is shut out although this test started it. LOCK_NB makes a lock that cannot be
    // had fail the test at once instead of hanging it.
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);  // as a planner holds it
    // export is tried as well as import: it changes no record, yet it too is refused while another
    // program holds the database.
    for (const std::string& command : {std::string("export"), "import " + dir / "in.ics"}) {
        import_run r;
        ics_test::write_file(dir / "in.ics", calendar(event("a", "DTSTART:20270105T090000Z\r\nSUMMARY:x\r\n")));
        ics_test::run_result result = ics_test::run(klics + " -d " + dir.path().string() + " " + command);
        EXPECT_EQ(result.status, 2) << command;
        // rfind with position 0 matches only at the start of the text, so this asks whether the
        // output begins with the message.
        EXPECT_EQ(result.out.rfind("klics: The appointment data base kalend.idx is held by another program", 0), 0u)
            << result.out;
        EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 1) << result.out;
    }
    // list and next read around the holder.
    ics_test::run_result list = ics_test::run(klics + " -d " + dir.path().string() + " list --from 2027-01-05");
    EXPECT_EQ(list.status, 0);
    // record(8, 0, 1, ...) is hour 8, quarter 0, one quarter hour long, hence 08:00-08:15.
    EXPECT_EQ(list.out, "2027-01-05 08:00-08:15   held\n");
    ::close(fd);

    // A planner that says who it is is named; and klics, holding it, says who it is to the others.
    {
        store::appointment_store planner(dir / "kalend.idx", store::notice_sink{});
        // Set before open_store, so that the name is there when the store takes the lock.
        planner.set_holder([] { return "0\nKalend! on /dev/pts/9"; });
        ASSERT_EQ(planner.open_store(), 0);
        ics_test::run_result held = ics_test::run(klics + " -d " + dir.path().string() + " export");
        EXPECT_EQ(held.status, 2);
        EXPECT_EQ(held.out.rfind("klics: The appointment data base kalend.idx is held right now by Kalend! on "
                                 "/dev/pts/9 for ",
                                 0),
                  0u)
            << held.out;
        // The number of hours is left unchecked: the message is matched in two pieces, before and
        // after it.
        EXPECT_NE(held.out.find(" hours. Close it there and try again. Nothing was changed.\n"), std::string::npos)
            << held.out;
    }
    // The planner's block has ended by now and its lock with it; otherwise open_locked below would
    // find the database held by this very process.
    ics::cli::options o;
    o.dir = dir.path(), o.holder = "klics import on /dev/pts/5", o.started_tick = 1234;
    ics::cli::store_notices told{o.help_path, {}};
    store::appointment_store s(ics::cli::database_path(o), told.sink());
    ics::cli::open_locked(s, told, o, false);
    // Read while s still holds the database, which is when another program would need to know the
    // holder.
    std::optional<store::database_holder> h = store::read_holder(dir / "kalend.idx");
    ASSERT_TRUE(h);
    EXPECT_EQ(h->who, "klics import on /dev/pts/5");
    EXPECT_EQ(h->since_tick, 1234);
    s.close_store(store::appointment_store::closing::final);
}

// A file held for a moment (a resident copy choosing its next alarm) is waited for, not refused.
TEST(ics_import, a_database_held_for_a_moment_is_waited_for) {
    test::temp_dir dir("ics-moment");
    ics_test::add_records(dir.path(), {{{1, 5, 127}, ics_test::record(8, 0, 1, 0, "", "held")}});
    ics_test::write_file(dir / "in.ics", calendar(event("a", "DTSTART:20270105T090000Z\r\nSUMMARY:x\r\n")));
    // The background shell opens the database with <>, since a plain > would empty it, and holds
    // the lock for half a second. klics starts 0.1 s later, while the lock is still held. The
    // background shell shares the output pipe, so run() returns only once it has ended too, and
    // records_of below meets no lock.
    ics_test::run_result result =
        ics_test::run("cd " + dir.path().string() + " && { sh -c 'exec 9<>kalend.idx; flock 9; sleep 0.5' & } && " +
                      "sleep 0.1 && " + klics + " -d . import --from 2027-01-01 in.ics");
    EXPECT_EQ(result.status, 0) << result.out;
    // The record that was there and the imported one: waiting cost neither.
    EXPECT_EQ(ics_test::records_of(dir.path()).size(), 2u) << result.out;
}

TEST(ics_import, a_database_that_can_only_be_read_is_exported_and_listed_and_import_says_why) {
    test::temp_dir dir("ics-read-only");
    ics_test::add_records(dir.path(), {{{1, 5, 127}, ics_test::record(8, 0, 1, 0, "", "Read only")}});
    test::read_only_dir ro(dir.path(), {dir / "kalend.idx"});
    // Whether such a directory can be had depends on the machine and the user, so without one the
    // test is skipped and not failed.
    if (!ro.ready()) GTEST_SKIP() << "no read-only directory to be had";
    const std::string in = "-d " + ro.path().string() + " ";
    ics_test::run_result exported = ics_test::run("TZ=UTC " + klics + " " + in + "export");
    EXPECT_EQ(exported.status, 0) << exported.out;
    EXPECT_NE(exported.out.find("SUMMARY:Read only"), std::string::npos) << exported.out;
    ics_test::run_result list = ics_test::run(klics + " " + in + "list --from 2027-01-05");
    EXPECT_EQ(list.status, 0);
    EXPECT_EQ(list.out, "2027-01-05 08:00-08:15   Read only\n");
    // Written to the ordinary directory, since nothing can be written into the read-only one;
    // klics gets the database from one and the calendar from the other.
    ics_test::write_file(dir / "in.ics", calendar(event("a", "DTSTART:20270106T090000Z\r\nSUMMARY:x\r\n")));
    ics_test::run_result imported = ics_test::run(klics + " " + in + "import " + (dir / "in.ics"));
    EXPECT_EQ(imported.status, 2);
    // The reason comes from the helper, because it depends on how the directory was made
    // read-only.
    EXPECT_EQ(imported.out, std::string("klics: kalend.idx can be read but not written: ") + ro.reason() +
                                "; nothing was imported\n");
}

// Checks the status and the first words of what klics prints for requests that ask for information
// and for ones it cannot carry out.
TEST(ics_import, the_command_line) {
    // Run in an installation directory, whose files klics takes.
    test::temp_dir dir("ics-cli");
    std::filesystem::copy_file(std::string(KALEND_DIST) + "/klconfig.fle", dir / "klconfig.fle");
    struct {
        const char* args;
        int status;
        // Only the start is compared, so the usage text may grow. It is a std::string because one
        // message contains the temporary directory's path.
        std::string starts;
    } cases[] = {
        {"--help", 0, "Usage: klics"},
        {"--version", 0, "klics 1.0"},
        {"", 2, "klics: no command given"},
        {"frobnicate", 2, "klics: unknown command frobnicate"},
        {"list --from 2027-02-30", 2, "klics: the date 2027-02-30 is no day of 1900-2099"},
        {"list --format {nope}", 2, "klics: unknown field {nope}"},
        {"import", 2, "klics: import takes calendar files or --vdir DIR"},
        {"export", 2, "klics: " + dir / "kalend.idx" + " does not exist"},
        {"import /nonexistent.ics", 2, "klics: /nonexistent.ics: No such file or directory"},
        {"-d /nonexistent list", 2, "klics: -d /nonexistent: No such file or directory"},
    };
    for (const auto& c : cases) {
        // Run from inside the directory because most cases give no -d, and klics then looks for
        // its database in the current directory.
        ics_test::run_result r = ics_test::run("cd " + dir.path().string() + " && " + klics + " " + c.args);
        EXPECT_EQ(r.status, c.status) << c.args << ": " << r.out;
        EXPECT_EQ(r.out.rfind(c.starts, 0), 0u) << c.args << ": " << r.out;
    }
}

// export -o onto a name that is no plain file: a device or a pipe is written into, as the shell's >
// would, and never replaced by a file (as root, /dev/null would have become one); a pipe that nobody
// reads is said at once, never waited on.
TEST(ics_import, export_writes_into_a_device_or_a_pipe_and_never_replaces_it) {
    test::temp_dir dir("ics-out");
    ics_test::add_records(dir.path(), {{{1, 5, 127}, ics_test::record(8, 0, 1, 0, "", "held")}});
    std::string at = klics + " -d " + dir.path().string() + " export -o ";
    ics_test::run_result r = ics_test::run(at + "/dev/null");
    EXPECT_EQ(r.status, 0) << r.out;
    // The status alone would not show a replacement: writing to a plain file put in its place
    // would succeed too.
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));

    std::string pipe = dir / "pipe";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // Nobody has the pipe open for reading yet. An ordinary open for writing would block here, and
    // the test would hang instead of failing.
    r = ics_test::run(at + pipe);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "klics: " + pipe + ": a pipe that nobody reads\n");
    // O_NONBLOCK lets this open return although there is no writer yet. From here on the pipe has
    // a reader, so the same command must succeed.
    int reader = open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    r = ics_test::run(at + pipe);
    EXPECT_EQ(r.status, 0) << r.out;
    std::string got;
    char buf[4096];
    // Reading starts after klics has ended, which works because so small a calendar fits in the
    // pipe's buffer. With the writer gone, read returns 0 at the end of the data and the loop
    // stops.
    for (ssize_t n; (n = read(reader, buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
    close(reader);
    EXPECT_EQ(got.rfind("BEGIN:VCALENDAR", 0), 0u) << got;
    EXPECT_NE(got.find("SUMMARY:held"), std::string::npos) << got;
    EXPECT_TRUE(std::filesystem::is_fifo(pipe));
}

// A journal of another file beside kalend.idx (a backup put back after a crash): klics sets it aside as
// the planner does, says so in a line, and goes on with the file as it is.
TEST(ics_import, a_journal_of_another_file_is_set_aside_and_said) {
    test::temp_dir dir("ics-aside");
    ics_test::add_records(dir.path(), {{{1, 5, 127}, ics_test::record(8, 0, 1, 0, "", "held")}});
    store::journal_image other{7393, {{93, std::vector<uint8_t>(20, 0)}}, store::journal_image::owner{1, 2, 7848, 3}};
    // Encoded by the store's own function, so the journal is well formed and is set aside for
    // whose it is, not for being damaged.
    std::vector<uint8_t> journal = store::encode_journal(other);
    ics_test::write_file(dir / "kalend.idx.jnl", std::string(journal.begin(), journal.end()));
    // The calendar goes to a file, which leaves the output to the notice about the journal.
    ics_test::run_result r = ics_test::run(klics + " -d " + dir.path().string() + " export -o " + (dir / "out.ics"));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("klics: kalend.idx.jnl, the roll-back journal"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("kept as kalend.idx.jnl.aside;"), std::string::npos) << r.out;
    // The record is still there, so the foreign journal was not rolled back into the database.
    EXPECT_NE(ics_test::read_file(dir / "out.ics").find("SUMMARY:held"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(dir / "kalend.idx.jnl.aside"));
}

// Each command takes only its own options: one it does not take is refused on the standard error with
// status 2, before the database is touched (an import that would have made one makes none).
TEST(ics_import, a_command_refuses_an_option_it_does_not_take) {
    struct {
        const char* args;
        const char* says;
    } cases[] = {
        {"import --json in.ics", "klics: import does not take --json (klics --help)\n"},
        {"import -o out.ics in.ics", "klics: import does not take -o (klics --help)\n"},
        {"import --format {date} in.ics", "klics: import does not take --format (klics --help)\n"},
        {"export --days 3", "klics: export does not take --days (klics --help)\n"},
        {"export --json", "klics: export does not take --json (klics --help)\n"},
        {"--format {date} export", "klics: export does not take --format (klics --help)\n"},  // before the command
        {"list --to 2027-01-01", "klics: list does not take --to (klics --help)\n"},
        {"list --vdir v", "klics: list does not take --vdir (klics --help)\n"},
        {"list --json --format {date}", "klics: list takes --format or --json, not both\n"},
        {"list in.ics", "klics: list takes no file names\n"},
        {"next --days 2", "klics: next does not take --days (klics --help)\n"},
        {"next --from 2027-01-01", "klics: next does not take --from (klics --help)\n"},
        {"next --json", "klics: next does not take --json (klics --help)\n"},
    };
    test::temp_dir dir("ics-options");  // an installation directory, whose files klics takes
    std::filesystem::copy_file(std::string(KALEND_DIST) + "/klconfig.fle", dir / "klconfig.fle");
    // A calendar that can be imported, so that the option is the one thing wrong with the import
    // cases.
    ics_test::write_file(dir / "in.ics", calendar(event("a", "DTSTART:20270105T090000Z\r\nSUMMARY:new\r\n")));
    for (const auto& c : cases) {
        // The parentheses matter: run() adds 2>&1 after them, so standard error is captured while
        // standard output has already been dropped inside. Without them both would go to /dev/null
        // and no message would be seen.
        ics_test::run_result r =
            ics_test::run("(cd " + dir.path().string() + " && " + klics + " " + c.args + " >/dev/null)");
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_EQ(r.out, c.says) << c.args;
        EXPECT_FALSE(std::filesystem::exists(dir / "kalend.idx")) << c.args;
    }
    // What each takes still works.
    ics_test::run_result r = ics_test::run("cd " + dir.path().string() + " && " + klics +
                                           " import --from 2027-01-01 --to 2027-12-31 in.ics && " + klics +
                                           " list --from 2027-01-05 --days 1 --format '{kind} {message}' && " + klics +
                                           " list --from 2027-01-05 --json >/dev/null");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("appointment new\n"), std::string::npos) << r.out;
}

// Runs the import inside the test process, not through the program, so that the store's writes can
// be made to fail at a chosen moment.
TEST(ics_import, a_save_that_fails_is_told_with_its_reason_and_leaves_the_database_as_it_was) {
    const std::pair<int, const char*> faults[] = {
        {ENOSPC, "kalend.idx could not be written (the disk is full); nothing was imported"},
        {EIO, "kalend.idx could not be written (the disk reported an error); nothing was imported"},
    };
    for (const auto& [error, line] : faults) {
        SCOPED_TRACE(line);
        test::temp_dir dir("ics-full");
        ics_test::add_records(dir.path(), {{{1, 5, 127}, ics_test::record(8, 0, 1, 0, "", "held")}});
        std::string before = ics_test::read_file(dir / "kalend.idx");
        ics_test::write_file(dir / "in.ics", calendar(event("a", "DTSTART:20270105T090000Z\r\nSUMMARY:new\r\n")));
        ics::convert_options options;
        // Day numbers of 2027-01-01 and 2027-12-31, the window that import_text gives on the
        // command line.
        options.window = {store::date_to_day_number(1, 1, 127), store::date_to_day_number(12, 31, 127)};
        std::string read_error;
        auto events = ics::read_calendar_files({dir / "in.ics"}, options, read_error);
        ASSERT_TRUE(events);
        store::appointment_store s(dir / "kalend.idx", store::notice_sink{});
        ASSERT_EQ(s.open_store(), 0);
        // From here the store keeps its changes in memory until end_saves. The import therefore
        // counts its record as imported before anything is written, and the failure falls on the
        // save alone.
        s.hold_saves();
        EXPECT_EQ(ics::import_events(s, *events).imported, 1);
        {
            // Makes pwrite fail from the first call on with the given error. The block limits the
            // fault to end_saves: the disk works again when the store is closed.
            test::faulty_files failing(test::fault::fail_from_then_on, 1, error,
                                       test::calls::pwrite);  // the disk fails
            EXPECT_FALSE(s.end_saves());
        }
        EXPECT_EQ(ics::not_saved_line(s.last_save_error()), line);
        // The close comes with the disk working again, the moment at which a change still held
        // could slip in. The comparison below shows that the failed import was dropped and not
        // written late.
        EXPECT_TRUE(s.close_store(store::appointment_store::closing::final));
        EXPECT_EQ(ics_test::read_file(dir / "kalend.idx"), before);
    }
}

TEST(ics_import, many_days_are_saved_in_one_and_read_back_while_held) {
    // More days and records than the store's cache holds: evicted days wait in memory for the save.
    test::temp_dir dir("ics-many");
    std::string events;
    // 40 times 10 events make 400. d % 31 + 1 runs through the 31 days of March and then starts
    // again: d = 1 and d = 32 both give March 2. That leaves 31 full days, 310 records, and 90
    // events for which there is no room.
    for (int d = 1; d <= 40; ++d)
        for (int h = 8; h < 18; ++h) {
            // Ample: the longest text, with a summary such as 40-17, is under 50 characters.
            char line[96];
            std::snprintf(line, sizeof line, "DTSTART:202703%02dT%02d0000Z\r\nSUMMARY:%d-%d\r\n", d % 31 + 1, h, d, h);
            events += event("e" + std::to_string(d) + "-" + std::to_string(h), line);
        }
    ics_test::write_file(dir / "many.ics", calendar(events));
    ics_test::run_result r = ics_test::run("TZ=UTC " + klics + " -d " + dir.path().string() +
                                           " import --from 2027-03-01 --to 2027-04-30 " + (dir / "many.ics"));
    EXPECT_EQ(r.status, 1) << r.out;  // days 1-9 come twice (d % 31): their second ten are refused
    EXPECT_NE(r.out.find("imported 310 records (0 adapted), refused 90 events"), std::string::npos) << r.out;
    // Read through a newly opened store, so these records come from the file and not from the
    // importing program's memory.
    EXPECT_EQ(ics_test::records_of(dir.path()).size(), 310u);
    // The records alone could read back well from a damaged file; an empty result means the check
    // found nothing to report.
    EXPECT_TRUE(store::check_database(dir / "kalend.idx").empty());
}

}  // namespace
