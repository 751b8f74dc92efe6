// Real readers and writers of iCalendar: calcurse and khal, installed by scripts/install-deps.
#include <gtest/gtest.h>

#include "ics_fixture.h"

namespace {

using ics_test::record;

// Round trips between klics and two calendar programs, each run as a child process. Each test
// stores the same three records in a temporary directory, has klics export them, checks what the
// other program shows, then gives that program events of its own and checks the records klics
// imports. The steps build on each other: the export needs the stored records, and the import
// needs the files the other program wrote. Where a program is not installed, its test is skipped
// rather than failed.
const std::string klics = KLICS;

// What the user has: an appointment with an alarm, one without, a reminder.
std::vector<ics::dated_record> typed() {
    // Dates are month, day and years since 1900, so {1, 5, 127} is 5 January 2027. An appointment
    // counts in quarters: 9, 2, 4 is 09:30 for four quarters, until 10:30. A reminder has plain
    // minutes in the second place, so 8, 15 is 08:15, and its text is in the place field.
    return {
        {{1, 5, 127}, record(9, 2, 4, store::mark_alarm, "Main Street 5", "Dentist", 10)},
        {{1, 5, 127}, record(16, 0, 2, 0, "", "Call Anna")},
        {{1, 6, 127}, record(8, 15, 1, store::mark_reminder, "Bring the book", "")},
    };
}

// One line a record, hour and minute unpadded, so 14:00 reads 14:0. Message and place stand on
// either side of the bar, which shows the field a text landed in.
std::string describe(const std::vector<ics::dated_record>& records) {
    std::string out;
    for (const ics::dated_record& d : records) {
        const store::appt_record& r = d.record;
        // Only an appointment's quarter is multiplied by 15: the 08:15 reminder already holds 15
        // there and would otherwise read 225.
        out += ics::iso_date(d.date) + " " + std::to_string(r.hour) + ":" +
               std::to_string(r.is_reminder() ? r.quarter : r.quarter * 15) + " " +
               (r.is_reminder() ? "reminder" : "len " + std::to_string(r.length)) + " " + r.message.data() + "|" +
               r.place.data() + "\n";
    }
    return out;
}

TEST(ics_readers, calcurse_reads_our_export_and_we_read_what_was_typed_into_it) {
    if (!ics_test::have_program("calcurse")) GTEST_SKIP() << "calcurse is not installed (scripts/install-deps)";
    test::temp_dir dir("ics-calcurse");
    // HOME in the temporary directory keeps the user's own calcurse settings out of the test.
    std::string env = "TZ=Europe/Berlin HOME=" + dir.path().string() + " ";
    ics_test::add_records(dir.path(), typed());
    std::filesystem::create_directory(dir / "cc");
    ASSERT_EQ(ics_test::run(env + klics + " -d " + dir.path().string() + " export -o " + (dir / "out.ics")).status, 0);
    ics_test::run_result in = ics_test::run(env + "calcurse -D " + (dir / "cc") + " -i " + (dir / "out.ics"));
    // The reminder has a time of day, so it too goes out as an appointment and none of the three
    // is an all-day event.
    EXPECT_NE(in.out.find("3 apps / 0 events"), std::string::npos) << in.out;
    ics_test::run_result q = ics_test::run(env + "calcurse -D " + (dir / "cc") + " -Q --from 01/05/2027 --days 2");
    EXPECT_EQ(q.out,
              "01/05/27:\n - 09:30 -> 10:30\n\tDentist\n - 16:00 -> 16:30\n\tCall Anna\n\n"
              "01/06/27:\n - 08:15 -> 08:15\n\tBring the book\n")
        << q.out;

    // Typed into calcurse (its own data file), exported by it, imported by us.
    std::filesystem::create_directory(dir / "typed");
    // 14:00 to 15:30 is six quarters. 10:10 to 10:20 touches the quarters from 10:00 and 10:15, so
    // it becomes 10:00 with length 2. The all-day birthday becomes a reminder at 0:0, with its
    // text in the place field.
    ics_test::write_file(dir / "typed/apts",
                         "02/01/2027 @ 14:00 -> 02/01/2027 @ 15:30 |Typed in calcurse\n"
                         "02/02/2027 @ 10:10 -> 02/02/2027 @ 10:20 |Off the quarter\n"
                         "02/03/2027 [1] Birthday\n");
    std::string x = ics_test::run(env + "calcurse -D " + (dir / "typed") + " -x").out;
    ics_test::write_file(dir / "x.ics", x);
    test::temp_dir to("ics-calcurse-to");
    ics_test::run_result r =
        ics_test::run(env + klics + " -d " + to.path().string() + " import --from 2027-01-01 " + (dir / "x.ics"));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(describe(ics_test::records_of(to.path())),
              "2027-02-01 14:0 len 6 Typed in calcurse|\n"
              "2027-02-02 10:0 len 2 Off the quarter|\n"
              "2027-02-03 0:0 reminder |Birthday\n");
}

TEST(ics_readers, khal_lists_our_vdir_and_we_read_what_was_typed_into_it) {
    if (!ics_test::have_program("khal")) GTEST_SKIP() << "khal is not installed (scripts/install-deps)";
    test::temp_dir dir("ics-khal");
    std::string vdir = dir / "vdir";
    std::filesystem::create_directory(vdir);
    // The formats are spelled out so that khal's output does not hang on the machine's locale.
    ics_test::write_file(dir / "khal.conf",
                         "[calendars]\n[[kalend]]\npath = " + vdir +
                             "\ntype = calendar\n"
                             "[locale]\ntimeformat = %H:%M\ndateformat = %Y-%m-%d\nlongdateformat = %Y-%m-%d\n"
                             "datetimeformat = %Y-%m-%d %H:%M\nlongdatetimeformat = %Y-%m-%d %H:%M\n"
                             "local_timezone = Europe/Berlin\ndefault_timezone = Europe/Berlin\n"
                             "[sqlite]\npath = " +
                             (dir / "khal.db") + "\n");
    std::string env = "TZ=Europe/Berlin HOME=" + dir.path().string() + " ";
    std::string khal = env + "khal -c " + (dir / "khal.conf") + " ";
    ics_test::add_records(dir.path(), typed());
    std::string at = env + klics + " -d " + dir.path().string();
    ics_test::run_result e = ics_test::run(at + " export --vdir " + vdir);
    EXPECT_EQ(e.out, "wrote 3 files, removed 0, kept 0 changed elsewhere\n");
    ics_test::run_result list = ics_test::run(khal + "list --format '{start-time}-{end-time} {title}' 2027-01-05 2d");
    EXPECT_NE(list.out.find("09:30-10:30 Dentist"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("16:00-16:30 Call Anna"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("08:15-09:15 Bring the book"), std::string::npos) << list.out;  // khal gives it an hour

    // 75 minutes make the length 5 expected below. What follows the double colon is khal's
    // description, which must show up in neither message nor place.
    ASSERT_EQ(ics_test::run(khal + "new -a kalend 2027-01-07 11:00 12:15 'Typed in khal' :: 'its description'").status,
              0);
    ics_test::run_result r = ics_test::run(at + " import --from 2027-01-01 --vdir " + vdir);
    // The directory now holds the three exported events beside khal's, and those three must be
    // recognised, not stored twice.
    EXPECT_NE(r.out.find("imported 1 record (0 adapted), refused 0 events, 3 records already there"), std::string::npos)
        << r.out;
    std::string held = describe(ics_test::records_of(dir.path()));
    EXPECT_NE(held.find("2027-01-07 11:0 len 5 Typed in khal|\n"), std::string::npos) << held;

    // Exported again, the vdir is as it was: khal's event is ours too now, and no file is doubled.
    e = ics_test::run(at + " export --vdir " + vdir);
    EXPECT_EQ(e.out, "wrote 0 files, removed 0, kept 0 changed elsewhere\n");
}

}  // namespace
