// Calendars as other programs write them: zones they do not define, summer time, moved and repeated
// occurrences, several versions of one event, alarms and what follows the calendar.
#include <gtest/gtest.h>

#include "ics/calendar.h"
#include "ics/files.h"
#include "ics_fixture.h"
#include "store/calendar.h"

namespace {

// Feeds iCalendar text as other programs write it through parsing, conversion to records and the
// choice among versions, and compares the outcome as plain lines. Most cases are tables of small
// calendars built from text pieces and handed to one function that runs those steps in this
// process, with Berlin as the local zone and 2027 as the window. The last two tests run the klics
// program itself on files, to cover its messages, exit status, listing and export.
const std::string klics = KLICS;

// The body follows the header properties directly, so a case can put a calendar property such as
// X-WR-TIMEZONE in front of its events.
std::string calendar(const std::string& body) {
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n" + body + "END:VCALENDAR\r\n";
}
// Events with the same UID belong together, as versions of one event or as a series and its
// changed occurrences. Two unrelated events in one calendar therefore need different UIDs.
std::string event(const std::string& lines, const std::string& uid = "e") {
    return "BEGIN:VEVENT\r\nUID:" + uid + "\r\nDTSTAMP:20261201T000000Z\r\n" + lines + "END:VEVENT\r\n";
}

// What a calendar comes in as, in Berlin, from 2027-01-01 to 2027-12-31: a line a record ("2027-01-15
// 15:00 30 * Title", its length in minutes, * for an alarm and its travel), a refusal or an adaptation.
std::string taken(const std::string& text) {
    // Expected times in the tables are Berlin's: 09:00 UTC in January reads 10:00, and in New York
    // 09:00 reads 15:00.
    ics_test::set_zone("Europe/Berlin");
    ics::parsed_calendar cal = ics::parse_calendar(text);
    // Text that gives no calendar ends here with the parser's error, so a broken case shows its
    // cause in the failed comparison.
    if (!cal.root) return "not read: " + cal.error;
    ics::convert_options options;
    // Day numbers of the first and last day to take. A repetition or a span of days yields only
    // the records that fall inside.
    options.window = {store::date_to_day_number(1, 1, 127), store::date_to_day_number(12, 31, 127)};
    std::vector<ics::calendar_event> events = ics::calendar_events(cal.root.get(), options);
    std::vector<const ics::calendar_event*> all;
    // The pointers reach into events, which must not grow or be reordered from here on. The flags
    // in keep go by the same index.
    for (const ics::calendar_event& e : events) all.push_back(&e);
    std::vector<bool> keep = ics::latest_versions(all);
    std::string out;
    for (size_t i = 0; i < events.size(); ++i) {
        const ics::event_result& r = events[i].result;
        // An outdated version is dropped whole, with its refusal and adaptations as well as its
        // records.
        if (!keep[i]) continue;
        if (!r.refused.empty()) out += "refused: " + r.refused + "\n";
        for (const ics::dated_record& d : r.records) {
            char b[96];
            const store::appt_record& x = d.record;
            // A reminder holds minutes in quarter and has its text in place, so it is printed from
            // other fields than an appointment, with the word day instead of a length.
            bool reminder = x.is_reminder();
            // The strings made inside the call live until it returns, so their c_str() pointers
            // hold that long and must not be kept for later.
            std::snprintf(b, sizeof b, "%s %02d:%02d %s%s ", ics::iso_date(d.date).c_str(), x.hour,
                          reminder ? x.quarter : x.quarter * 15,
                          reminder ? "day" : std::to_string(x.length * 15).c_str(),
                          x.marks & store::mark_alarm ? (" *" + std::to_string(x.travel)).c_str() : "");
            // The title is joined on outside the fixed buffer, so its length cannot cut the line
            // short.
            out += b + std::string(reminder ? x.place.data() : x.message.data()) + "\n";
        }
        // Adaptations follow all records of their event. Events stay in the order of the
        // conversion, not of their dates, which the expected texts rely on.
        for (const std::string& a : r.adapted) out += "adapted: " + a + "\n";
    }
    return out;
}

TEST(ics_real_world, zone_names_the_file_does_not_define) {
    // Each case is 09:00 on 15 January, for an hour. Read in New York it is 14:00 UTC and so 15:00
    // in Berlin; read in a zone of western Europe it stays 09:00. The hour alone thus tells which
    // zone was found.
    struct {
        const char* tzid;
        const char* records;
    } cases[] = {
        {"Eastern Standard Time", "2027-01-15 15:00 60 x\n"},  // Windows names
        {"W. Europe Standard Time", "2027-01-15 09:00 60 x\n"},
        {"(UTC-05:00) Eastern Time (US & Canada)", "2027-01-15 15:00 60 x\n"},  // Outlook's display names
        {"(UTC+01:00) Amsterdam, Berlin, Bern, Rome, Stockholm, Vienna", "2027-01-15 09:00 60 x\n"},
        {"(UTC+03:00) Eastern Time (US & Canada)",
         "refused: its time zone \"(UTC+03:00) Eastern Time (US & Canada)\" "
         "is neither in the file nor known\n"},                                   // the offset disagrees
        {"/mozilla.org/20070129_1/America/New_York", "2027-01-15 15:00 60 x\n"},  // behind a vendor's prefix
        {"/freeassociation.sourceforge.net/Tzfile/America/New_York", "2027-01-15 15:00 60 x\n"},
        {"/citadel.org/20190914_1/America/New_York", "2027-01-15 15:00 60 x\n"},
        {"Mars Standard Time", "refused: its time zone \"Mars Standard Time\" is neither in the file nor known\n"},
    };
    // The TZID stands in quotes because some of the names hold colons and commas, which would
    // otherwise end the parameter value.
    for (const auto& c : cases)
        EXPECT_EQ(taken(calendar(event(std::string("DTSTART;TZID=\"") + c.tzid +
                                       "\":20270115T090000\r\nDURATION:PT1H\r\nSUMMARY:x\r\n"))),
                  c.records)
            << c.tzid;
}

TEST(ics_real_world, times_and_dates_as_the_standard_reads_them) {
    // In the gap case 03:30 in New York is 07:30 UTC, 08:30 in Berlin. In the overlap case the
    // first 01:30 is 05:30 UTC, 06:30 in Berlin; the second would give 07:30. Timed events with
    // neither end nor duration come out as one quarter, hence the many 15s. The moved day is
    // listed last because it is an event of its own after the series. The trip ends on 2 January,
    // as DTEND names the first day no longer covered.
    struct {
        const char* what;
        std::string body;
        const char* records;
    } cases[] = {
        // New York skips 02:00-03:00 on 14 March 2027 (02:30 is read as 03:30) and repeats 01:00-02:00 on 7
        // November (the first 01:30); Berlin is then an hour past standard time.
        {"gap", event("DTSTART;TZID=America/New_York:20270314T023000\r\nSUMMARY:gap\r\n"), "2027-03-14 08:30 15 gap\n"},
        {"overlap", event("DTSTART;TZID=America/New_York:20271107T013000\r\nSUMMARY:twice\r\n"),
         "2027-11-07 06:30 15 twice\n"},
        {"30 February in UTC", event("DTSTART:20270230T090000Z\r\nSUMMARY:no day\r\n"),
         "refused: its start is no real date and time\n"},
        {"30 February in a zone", event("DTSTART;TZID=America/New_York:20270230T090000\r\nSUMMARY:no day\r\n"),
         "refused: its start is no real date and time\n"},
        {"a moved day of an all-day series with a zoned RECURRENCE-ID",
         event("DTSTART;VALUE=DATE:20270104\r\nRRULE:FREQ=WEEKLY;COUNT=3\r\nSUMMARY:Series\r\n", "s") +
             event("RECURRENCE-ID;TZID=W. Europe Standard Time:20270111T000000\r\nDTSTART;VALUE=DATE:20270113\r\n"
                   "SUMMARY:Moved\r\n",
                   "s"),
         "2027-01-04 00:00 day Series\n2027-01-18 00:00 day Series\n2027-01-13 00:00 day Moved\n"},
        {"RANGE=THISANDFUTURE changes the series from there on",
         event("DTSTART:20270104T090000Z\r\nRRULE:FREQ=WEEKLY;COUNT=4\r\nSUMMARY:Old\r\n", "t") +
             event("RECURRENCE-ID;RANGE=THISANDFUTURE:20270118T090000Z\r\nDTSTART:20270118T100000Z\r\n"
                   "SUMMARY:New\r\n",
                   "t"),
         "2027-01-04 10:00 15 Old\n2027-01-11 10:00 15 Old\n2027-01-18 11:00 15 New\n2027-01-25 11:00 15 New\n"},
        {"RDATE of a period",
         event("DTSTART:20270201T100000Z\r\nDURATION:PT30M\r\nRDATE;VALUE=PERIOD:20270301T100000Z/PT2H,"
               "20270302T100000Z/20270302T104500Z\r\nSUMMARY:p\r\n"),
         "2027-02-01 11:00 30 p\n2027-03-01 11:00 120 p\n2027-03-02 11:00 45 p\n"},
        {"a second RRULE",
         event("DTSTART:20270104T090000Z\r\nRRULE:FREQ=WEEKLY;COUNT=2\r\n"
               "RRULE:FREQ=MONTHLY;BYMONTHDAY=20;COUNT=1\r\nSUMMARY:r\r\n"),
         "2027-01-04 10:00 15 r\n2027-01-11 10:00 15 r\n2027-01-20 10:00 15 r\n"},
        {"EXDATE of a day in a timed rule",
         event("DTSTART:20270104T090000Z\r\nRRULE:FREQ=DAILY;COUNT=3\r\nEXDATE;VALUE=DATE:20270105\r\nSUMMARY:x\r\n"),
         "2027-01-04 10:00 15 x\n2027-01-06 10:00 15 x\n"},
        {"an RRULE that cannot be read", event("DTSTART:20270104T090000Z\r\nRRULE:FREQ=SOMETIMES\r\nSUMMARY:x\r\n"),
         "refused: its repetition rule (RRULE) cannot be read\n"},
        {"floating times in the calendar's zone",
         "X-WR-TIMEZONE:America/New_York\r\n" + event("DTSTART:20270115T090000\r\nSUMMARY:f\r\n"),
         "2027-01-15 15:00 15 f\nadapted: 2027-01-15 15:00: the floating time taken in the calendar's zone "
         "America/New_York (X-WR-TIMEZONE)\n"},
        {"an all-day span begun before the window",
         event("DTSTART;VALUE=DATE:20261230\r\nDTEND;VALUE=DATE:20270103\r\nSUMMARY:Trip\r\n"),
         "2027-01-01 00:00 day Trip\n2027-01-02 00:00 day Trip\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(taken(calendar(c.body)), c.records) << c.what;
}

TEST(ics_real_world, versions_of_one_event_and_its_alarms) {
    // The start is the same for each version, so only the summary in the result tells which one
    // won. No DTSTAMP is added here; the cases pass their own.
    auto version = [](const std::string& lines, const std::string& summary, const std::string& uid = "v") {
        return "BEGIN:VEVENT\r\nUID:" + uid + "\r\nDTSTART:20270104T090000Z\r\n" + lines + "SUMMARY:" + summary +
               "\r\nEND:VEVENT\r\n";
    };
    // Both alarms go into one event below. The 30 minute one rings first, at 09:30 for 10:00, and
    // its lead becomes the record's travel, shown as *30.
    std::string alarm_5 = "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:-PT5M\r\nEND:VALARM\r\n";
    std::string alarm_30 = "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:-PT30M\r\nEND:VALARM\r\n";
    // In the first case the lower SEQUENCE has the later DTSTAMP, which proves that SEQUENCE is
    // compared first.
    struct {
        const char* what;
        std::string body;
        const char* records;
    } cases[] = {
        {"the highest SEQUENCE",
         version("SEQUENCE:2\r\nDTSTAMP:20261201T000000Z\r\n", "two") +
             version("SEQUENCE:1\r\nDTSTAMP:20261205T000000Z\r\n", "one"),
         "2027-01-04 10:00 15 two\n"},
        {"then the latest DTSTAMP",
         version("DTSTAMP:20261201T000000Z\r\n", "old") + version("DTSTAMP:20261205T000000Z\r\n", "new"),
         "2027-01-04 10:00 15 new\n"},
        {"an exact duplicate is one",
         version("DTSTAMP:20261201T000000Z\r\n", "same") + version("DTSTAMP:20261201T000000Z\r\n", "same"),
         "2027-01-04 10:00 15 same\n"},
        {"other UIDs are other events",
         version("DTSTAMP:20261201T000000Z\r\n", "a", "a") + version("DTSTAMP:20261201T000000Z\r\n", "b", "b"),
         "2027-01-04 10:00 15 a\n2027-01-04 10:00 15 b\n"},
        {"of several alarms the earliest", version("DTSTAMP:20261201T000000Z\r\n" + alarm_5 + alarm_30, "two alarms"),
         "2027-01-04 10:00 15 *30 two alarms\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(taken(calendar(c.body)), c.records) << c.what;

    // An all-day event's alarm: kept as the day begins, said where a day's reminder cannot ring.
    std::string day = "DTSTART;VALUE=DATE:20270105\r\nSUMMARY:Birthday\r\n";
    // A trigger of zero rings at 00:00, the reminder's own time, so the alarm stays, with a travel
    // of 0.
    EXPECT_EQ(taken(calendar(event(day + "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:PT0S\r\nEND:VALARM\r\n"))),
              "2027-01-05 00:00 day *0 Birthday\n");
    // 15 hours before midnight is 09:00 on the day before. The event is still taken, without the
    // alarm mark, and the loss is reported.
    EXPECT_EQ(taken(calendar(event(day + "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:-PT15H\r\nEND:VALARM\r\n"))),
              "2027-01-05 00:00 day Birthday\nadapted: 2027-01-05 00:00: the alarm 900 minutes before an all-day "
              "event left out: a reminder of the day rings only as it begins\n");
}

TEST(ics_real_world, our_own_travel_time_is_held_to_59) {
    // Both the travel property and the alarm say 90 minutes. The record keeps its alarm with 59,
    // and the note names the 90 that was asked for.
    EXPECT_EQ(taken(calendar(event("DTSTART:20270104T090000Z\r\nDURATION:PT1H\r\nSUMMARY:Far\r\n"
                                   "X-KALEND-KIND:APPOINTMENT\r\nX-KALEND-TRAVEL:90\r\nX-KALEND-MARKS:1\r\n"
                                   "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:-PT90M\r\nEND:VALARM\r\n"))),
              "2027-01-04 10:00 60 *59 Far\nadapted: 2027-01-04 10:00: the travel time of 90 minutes cut to 59\n");
    // With no alarm in the event there is no star in the line, yet the travel time is still cut
    // and reported.
    EXPECT_EQ(taken(calendar(event("DTSTART:20270104T090000Z\r\nDURATION:PT1H\r\nSUMMARY:Far\r\n"
                                   "X-KALEND-KIND:APPOINTMENT\r\nX-KALEND-TRAVEL:200\r\n"))),
              "2027-01-04 10:00 60 Far\nadapted: 2027-01-04 10:00: the travel time of 200 minutes cut to 59\n");
}

// Runs the program on a calendar followed by a stray boundary line, such as a mail or web download
// leaves behind.
TEST(ics_real_world, the_program_passes_over_lines_after_the_calendar_and_takes_a_duplicate_once) {
    test::temp_dir dir("ics-real");
    // One UID and one DTSTAMP, so the two copies below are the same event in the same version.
    std::string one = event("DTSTART:20270105T090000Z\r\nSUMMARY:Twice\r\n");
    ics_test::write_file(dir / "in.ics", calendar(one + one) + "\r\n--proxy-boundary--\r\n");
    ics_test::run_result r = ics_test::run("TZ=UTC " + klics + " -d " + dir.path().string() +
                                           " import --from 2027-01-01 --to 2027-12-31 " + (dir / "in.ics"));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("in.ics: the lines after END:VCALENDAR passed over\n"), std::string::npos) << r.out;
    // The second copy is dropped before storing: it counts neither as imported nor as already
    // there.
    EXPECT_NE(r.out.find("imported 1 record (0 adapted), refused 0 events, 0 records already there"), std::string::npos)
        << r.out;
    // A calendar begun after the end and not ended is still a file cut short.
    ics_test::write_file(dir / "cut.ics", calendar(one) + "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\n");
    // The first calendar in this file is complete, but the second has no end, and the run must
    // fail with status 2 instead of passing the rest over.
    r = ics_test::run(klics + " -d " + dir.path().string() + " import " + (dir / "cut.ics"));
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.out.find("ends before END:VCALENDAR"), std::string::npos) << r.out;
}

// Both texts of both records end in blanks. A reminder's text is its place and message joined, so
// blanks inside would show as a gap between "one" and "two".
TEST(ics_real_world, padded_texts_are_shown_without_their_blanks_and_a_days_reminder_goes_out_as_the_day) {
    test::temp_dir dir("ics-padded");
    ics_test::add_records(dir.path(),
                          {{{1, 5, 127}, ics_test::record(9, 0, 2, 0, "Canteen    ", "Lunch      ")},
                           {{1, 5, 127}, ics_test::record(0, 0, 1, store::mark_reminder, "Line one   ", "two  ")}});
    std::string at = klics + " -d " + dir.path().string();
    ics_test::run_result list = ics_test::run(at + " list --from 2027-01-05");
    // The reminder was added second but is listed first, as the list goes by time. Its end equals
    // its start.
    EXPECT_EQ(list.out, "2027-01-05 00:00-00:00   Line one two\n2027-01-05 09:00-09:30   Lunch @ Canteen\n");
    ics_test::run_result json = ics_test::run(at + " list --from 2027-01-05 --json");
    EXPECT_NE(json.out.find("\"message\": \"Lunch\", \"place\": \"Canteen\""), std::string::npos) << json.out;
    // The reminder at 00:00 goes out as a date without a time, unlike one set for a time of day.
    // Export and import both run in UTC, so 09:00 is the same hour on the way back.
    ics_test::run_result out = ics_test::run("TZ=UTC " + at + " export");
    for (const char* line :
         {"SUMMARY:Lunch\r\n", "LOCATION:Canteen\r\n", "SUMMARY:Line one two\r\n", "DTSTART;VALUE=DATE:20270105\r\n"})
        EXPECT_NE(out.out.find(line), std::string::npos) << line << "\n" << out.out;
    // And back, byte for byte.
    test::temp_dir back("ics-padded-back");
    // The import goes into an empty directory, so what is compared below can only have come from
    // the exported file.
    ics_test::write_file(back / "in.ics", out.out);
    EXPECT_EQ(ics_test::run("TZ=UTC " + klics + " -d " + back.path().string() + " import " + (back / "in.ics")).status,
              0);
    EXPECT_EQ(ics_test::images(ics_test::records_of(back.path())), ics_test::images(ics_test::records_of(dir.path())));
}

}  // namespace
