// Records out as iCalendar and back, and a calendar server's export in.
#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
#include <set>

#include "ics/calendar.h"
#include "ics/convert_parts.h"
#include "ics/files.h"
#include "ics/import.h"
#include "ics/text.h"
#include "ics_fixture.h"
#include "store/calendar.h"

namespace {

namespace fs = std::filesystem;
using ics::dated_record;
using ics_test::record;
using store::mark_alarm, store::mark_alarm_given, store::mark_realarm, store::mark_reminder;

const std::string klics = KLICS;

// Every kind of record the planner makes, and the odd ones a file may hold.
std::vector<dated_record> every_kind() {
    store::appt_record kept = record(9, 2, 2, mark_alarm | mark_realarm | mark_alarm_given, "Office", "Kept alarm", 10);
    kept.alarm_hour = 9, kept.alarm_minute = 25;
    std::vector<dated_record> v = {
        {{12, 24, 126}, record(8, 0, 4, mark_alarm, "Main Street 5", "Alarm on, travel 10", 10)},
        {{12, 24, 126}, record(10, 1, 1, 0, "", "Alarm off", 5)},
        {{12, 24, 126}, kept},
        {{12, 24, 126}, record(11, 0, 2, mark_alarm_given, "", "Alarm given")},
        {{12, 24, 126}, record(12, 0, 4, mark_alarm, "", "12 o'clock")},
        {{12, 24, 126}, record(7, 5, 1, mark_reminder | mark_alarm, "Reminder at 7:05", "its second line")},
        {{12, 24, 126}, record(12, 0, 1, mark_reminder, "Reminder at noon", "")},
        {{12, 24, 126}, record(12, 0, 1, mark_reminder, "Reminder at noon", "")},  // the same again
        {{12, 24, 126}, record(0, 0, 1, mark_reminder, "", "only a second line")},
        {{12, 24, 126}, record(24, 0, 1, mark_reminder, "Reminder at 24", "")},
        {{12, 25, 126}, record(8, 0, 60, 0, "", "Fifteen hours")},
        {{12, 25, 126}, record(24, 3, 4, mark_alarm, "", "Hour 24, a map from 10", 15)},
        {{3, 14, 88},
         record(14, 2, 3, 0, "Caf\x82 \xC9\xCD\xBB \x01\x7F\xFE", "Code page 437: \x9B\xE1\xF8\x84\x94\x81 ")},
        {{3, 14, 88}, record(23, 3, 1, mark_reminder, " leading space", "trailing space ")},
        {{1, 1, 0}, record(9, 0, 1, 0, "", "1900")},
        {{12, 31, 199}, record(20, 0, 4, 0, "", "2099")},
    };
    return v;
}

TEST(ics_round_trip, every_kind_of_record_comes_back_byte_for_byte) {
    ics_test::set_zone("Europe/Berlin");
    test::temp_dir from("ics-from"), to("ics-to");
    std::vector<dated_record> records = every_kind();
    ics_test::add_records(from.path(), records);
    std::string file = from / "out.ics";
    ASSERT_EQ(ics_test::run(klics + " -d " + from.path().string() + " export -o " + file).status, 0);
    ics_test::run_result r = ics_test::run(klics + " -d " + to.path().string() + " import " + file);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("imported 16 records (0 adapted), refused 0 events"), std::string::npos) << r.out;
    EXPECT_EQ(ics_test::images(ics_test::records_of(to.path())), ics_test::images(ics_test::records_of(from.path())));

    // Again: nothing is added, and an unchanged record keeps its UID.
    r = ics_test::run(klics + " -d " + to.path().string() + " import " + file);
    EXPECT_NE(r.out.find("imported 0 records (0 adapted), refused 0 events, 16 records already there"),
              std::string::npos)
        << r.out;
    auto uids = [](const std::string& text) {
        std::set<std::string> out;
        std::regex uid("UID:([^\r\n]*)");
        for (auto it = std::sregex_iterator(text.begin(), text.end(), uid); it != std::sregex_iterator(); ++it)
            out.insert((*it)[1]);
        return out;
    };
    std::string second = ics_test::run(klics + " -d " + to.path().string() + " export").out;
    EXPECT_EQ(uids(second), uids(ics_test::read_file(file)));
    EXPECT_EQ(uids(second).size(), 16u);
    std::string christmas =
        ics_test::run(klics + " -d " + to.path().string() + " export --from 2026-12-25 --to 2026-12-31").out;
    EXPECT_EQ(uids(christmas).size(), 2u);
}

// A travel time a file may hold but no form takes (past 59, or back past midnight): the event's alarm
// says when the alarm monitor rings it, and the record comes back as it was.
TEST(ics_round_trip, the_alarm_is_exported_as_the_monitor_rings_it_and_the_travel_kept) {
    ics_test::set_zone("UTC");
    test::temp_dir from("ics-travel-from"), to("ics-travel-to");
    std::vector<dated_record> records = {{{12, 24, 126}, record(10, 0, 2, mark_alarm, "", "Travel 90", 90)},
                                         {{12, 24, 126}, record(0, 1, 2, mark_alarm, "", "Before midnight", 30)}};
    ics_test::add_records(from.path(), records);
    std::string file = from / "out.ics";
    ASSERT_EQ(ics_test::run(klics + " -d " + from.path().string() + " export -o " + file).status, 0);
    std::string text = ics_test::read_file(file);
    EXPECT_NE(text.find("TRIGGER:-PT1H\r\n"), std::string::npos) << text;   // 10:00 rings at 9:00
    EXPECT_NE(text.find("TRIGGER:-PT15M\r\n"), std::string::npos) << text;  // 0:15 rings at 0:00
    ics_test::run_result r = ics_test::run(klics + " -d " + to.path().string() + " import " + file);
    EXPECT_NE(r.out.find("imported 2 records (0 adapted)"), std::string::npos) << r.out;
    EXPECT_EQ(ics_test::images(ics_test::records_of(to.path())), ics_test::images(ics_test::records_of(from.path())));
}

// What export wrote when libical made every event, kept as the judge of the text written without it:
// each record a libical component, one tree of them all, serialised whole.
using namespace ics::detail;
using ics::local_zone;

void add_own(icalcomponent* ev, const char* name, const std::string& value) {
    icalproperty* p = icalproperty_new_x(value.c_str());
    icalproperty_set_x_name(p, name);
    icalcomponent_add_property(ev, p);
}
icaltimetype wall_time(const wall& w, const local_zone& zone) {
    icaltimetype t = icaltime_null_time();
    t.year = w.year4, t.month = w.month, t.day = w.day, t.hour = w.hour, t.minute = w.minute;
    if (zone.utc) t.zone = icaltimezone_get_utc_timezone();
    return t;
}
icalcomponent* libical_event(const dated_record& d, const local_zone& zone, const std::string& uid, time_t stamp) {
    const store::appt_record& r = d.record;
    bool reminder = r.is_reminder();
    int32_t n = store::date_to_day_number(d.date.month, d.date.day, d.date.year);
    wall at = wall_of_day_number(n, r.hour * 60 + r.quarter * (reminder ? 1 : 15));
    icalcomponent* ev = icalcomponent_new(ICAL_VEVENT_COMPONENT);
    icalcomponent_set_uid(ev, uid.c_str());
    icalcomponent_set_dtstamp(ev, icaltime_from_timet_with_zone(stamp, 0, icaltimezone_get_utc_timezone()));
    // A reminder at the day's first minute is the day's own (an all-day event comes in so) and goes out
    // as the day.
    bool whole_day = reminder && r.hour == 0 && r.quarter == 0;
    icaltimetype first = wall_time(at, zone);
    if (whole_day) first = icaltime_null_date(), first.year = at.year4, first.month = at.month, first.day = at.day;
    icalproperty* start = icalproperty_new_dtstart(first);
    if (!whole_day && !zone.utc && !zone.tzid.empty())
        icalproperty_add_parameter(start, icalparameter_new_tzid(zone.tzid.c_str()));
    icalcomponent_add_property(ev, start);
    // The planner pads typed texts with blanks to the field's width: they go out without them (the
    // exact bytes in X-KALEND-TEXT).
    std::string place = shown(text_of(r.place)), message = shown(text_of(r.message));
    std::string summary = message;
    // A reminder is a moment and has no DURATION (calcurse refuses a length of 0).
    if (reminder) {
        summary = place.empty() || message.empty() ? place + message : place + " " + message;
    } else {
        icalcomponent_add_property(ev, icalproperty_new_duration(icaldurationtype_from_int(r.length * 15 * 60)));
        if (!place.empty()) icalcomponent_set_location(ev, ics::cp437_to_utf8(place).c_str());
    }
    std::string utf8_summary = ics::cp437_to_utf8(summary);
    icalcomponent_set_summary(ev, utf8_summary.c_str());
    char slot[48];
    std::snprintf(slot, sizeof slot, "%04d%02d%02d %d %d", 1900 + d.date.year, d.date.month, d.date.day, r.hour,
                  r.quarter);
    add_own(ev, "X-KALEND-KIND", reminder ? "REMINDER" : "APPOINTMENT");
    add_own(ev, "X-KALEND-SLOT", slot);
    add_own(ev, "X-KALEND-TRAVEL", std::to_string(r.travel));
    add_own(ev, "X-KALEND-MARKS", std::to_string(r.marks & store::marks_stored));
    if (r.alarm_hour || r.alarm_minute)
        add_own(ev, "X-KALEND-ALARM", std::to_string(r.alarm_hour) + ":" + std::to_string(r.alarm_minute));
    if (reminder) add_own(ev, "X-KALEND-SPLIT", std::to_string(place.size()));
    // Readers trim the blanks at the ends of a value; these keep the texts as they are.
    if (padded(text_of(r.place)) || padded(text_of(r.message)))
        add_own(ev, "X-KALEND-TEXT", hex(text_of(r.place)) + ":" + hex(text_of(r.message)));
    if (reminder && r.length != 1) add_own(ev, "X-KALEND-LENGTH", std::to_string(r.length));
    if (r.marks & store::mark_alarm) {
        icalcomponent* alarm = icalcomponent_new(ICAL_VALARM_COMPONENT);
        icalcomponent_add_property(alarm, icalproperty_new_action(ICAL_ACTION_DISPLAY));
        icaltriggertype trigger{};
        trigger.time = icaltime_null_time();
        trigger.duration = icaldurationtype_from_int(-store::alarm_lead(r) * 60);  // when the monitor rings it
        icalcomponent_add_property(alarm, icalproperty_new_trigger(trigger));
        icalcomponent_add_property(alarm, icalproperty_new_description(utf8_summary.c_str()));
        icalcomponent_add_component(ev, alarm);
    }
    return ev;
}

std::string tree_text(const std::vector<dated_record>& records, const ics::local_zone& zone, time_t stamp) {
    icalcomponent* cal = icalcomponent_new(ICAL_VCALENDAR_COMPONENT);
    icalcomponent_add_property(cal, icalproperty_new_version("2.0"));
    icalcomponent_add_property(cal, icalproperty_new_prodid("-//Kalend!//klics 1.0//EN"));
    icalcomponent_add_property(cal, icalproperty_new_calscale("GREGORIAN"));
    if (!records.empty() && zone.zone && !zone.utc) {
        int year = store::last_year;
        for (const dated_record& r : records) year = std::min(year, r.date.year);
        icalcomponent* vtz = icalcomponent_new_clone(icaltimezone_get_component(zone.zone));
        icalproperty_set_tzid(icalcomponent_get_first_property(vtz, ICAL_TZID_PROPERTY), zone.tzid.c_str());
        icaltimetype from = icaltime_null_time();
        from.year = 1900 + year - 1, from.month = 1, from.day = 1, from.zone = icaltimezone_get_utc_timezone();
        icaltimezone_truncate_vtimezone(vtz, from, icaltime_null_time(), 0);
        icalcomponent_add_component(cal, vtz);
    }
    std::vector<std::string> uids = ics::record_uids(records);
    for (size_t i = 0; i < records.size(); ++i)
        icalcomponent_add_component(cal, libical_event(records[i], zone, uids[i], stamp));
    char* text = icalcomponent_as_ical_string_r(cal);
    std::string out = text;
    std::free(text);
    icalcomponent_free(cal);
    return out;
}

// Records that go to every corner of the text: each byte of code page 437 in both fields, texts that
// fold at every offset (multi-byte glyphs and blanks around the 75th octet), every length, travel time
// and start, the odd marks, and stamps before 1970 and past 2038.
std::vector<dated_record> every_corner() {
    std::vector<dated_record> v = every_kind();
    for (int b = 1; b < 256; ++b) {
        std::string one(1, static_cast<char>(b));
        v.push_back({{5, 1 + b % 28, 126}, record(9, b % 4, 1, mark_alarm, one + "x" + one, "m" + one + "m", b % 60)});
        v.push_back({{5, 1 + b % 28, 126}, record(b % 25, b % 60, 1, mark_reminder, one, one + one)});
    }
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFF; };
    const char* pieces[] = {"a", " ", ",", ";", ":", "\\", "\x82", "\xC9", "\xFE", "\x01", "word ", "\xE1\xE1"};
    for (int i = 0; i < 3000; ++i) {
        std::string place, message;
        for (size_t n = next() % 41; place.size() < n;) place += pieces[next() % 12];
        for (size_t n = next() % 41; message.size() < n;) message += pieces[next() % 12];
        place.resize(std::min<size_t>(place.size(), 40)), message.resize(std::min<size_t>(message.size(), 40));
        uint8_t marks = static_cast<uint8_t>(next() & 0xFF);
        store::appt_record r = record(static_cast<uint8_t>(next() % 26), static_cast<uint8_t>(next() % 61), 0, marks,
                                      place, message, static_cast<uint8_t>(next() % 256));
        r.length = static_cast<uint8_t>(next() % 256);
        if (next() % 4 == 0)
            r.alarm_hour = static_cast<uint8_t>(next() % 30), r.alarm_minute = static_cast<uint8_t>(next() % 70);
        v.push_back(
            {{1 + static_cast<int>(next() % 12), 1 + static_cast<int>(next() % 28), static_cast<int>(next() % 200)},
             r});
    }
    return v;
}

TEST(ics_round_trip, the_export_written_without_libical_is_libicals_text_byte_for_byte) {
    std::vector<dated_record> many = every_kind();
    for (int d = 0; d < 400; ++d)
        many.push_back(
            {{1 + d % 12, 1 + d % 28, 126 + d / 336},
             record(8 + d % 10, d % 4, 1 + d % 8, mark_alarm, "Room " + std::to_string(d), "Meeting", d % 60)});
    std::vector<dated_record> corners = every_corner();
    for (const char* tz :
         {"Europe/Berlin", "UTC", "America/New_York", "Australia/Lord_Howe", "Asia/Kolkata", "Nowhere/Such_Zone"}) {
        ics_test::set_zone(tz);
        ics::local_zone zone = ics::system_zone();
        for (const std::vector<dated_record>& records :
             {std::vector<dated_record>{}, every_kind(), many, corners, std::vector<dated_record>{corners.back()}}) {
            for (time_t stamp : {time_t{1798000000}, time_t{-86401}, time_t{4102444799}}) {
                std::string streamed;
                ics::write_calendar(records, zone, stamp, [&streamed](std::string_view piece) { streamed += piece; });
                std::string whole = tree_text(records, zone, stamp);
                if (streamed == whole) continue;
                auto at = static_cast<size_t>(
                    std::mismatch(streamed.begin(), streamed.end(), whole.begin(), whole.end()).first -
                    streamed.begin());
                ADD_FAILURE() << tz << ", " << records.size() << " records, stamp " << stamp << ": differs at " << at
                              << "\nours:    " << streamed.substr(at > 200 ? at - 200 : 0, 400)
                              << "\nlibical: " << whole.substr(at > 200 ? at - 200 : 0, 400);
                break;
            }
        }
    }
}

// klics writes the export itself and asks klics-ical only for a zone's VTIMEZONE: the same bytes as
// klics-ical's own export, in a zone, in UTC and in a zone libical does not know (floating times), to
// the standard output and to a file; with no klics-ical at hand, an export that needs no zone still works.
TEST(ics_round_trip, klics_exports_what_klics_ical_exports) {
    test::temp_dir dir("ics-two-exports");
    ics_test::add_records(dir.path(), every_kind());
    std::string ical = fs::path(klics).parent_path() / "klics-ical";
    auto without_stamps = [](std::string text) { return std::regex_replace(text, std::regex("DTSTAMP:[0-9TZ]*"), ""); };
    for (const char* tz : {"Europe/Berlin", "UTC", "Nowhere/Such_Zone"}) {
        ics_test::set_zone(tz);
        for (const char* range : {"", " --from 2026-12-25", " --from 2099-01-01"}) {
            std::string args = " -d " + dir.path().string() + " export" + range;
            ics_test::run_result ours = ics_test::run(klics + args), theirs = ics_test::run(ical + args);
            EXPECT_EQ(ours.status, 0) << ours.out;
            EXPECT_EQ(without_stamps(ours.out), without_stamps(theirs.out)) << tz << range;
        }
        std::string a = dir / "a.ics", b = dir / "b.ics", args = " -d " + dir.path().string() + " export -o ";
        ASSERT_EQ(ics_test::run(klics + args + a).status, 0);
        ASSERT_EQ(ics_test::run(ical + args + b).status, 0);
        EXPECT_EQ(without_stamps(ics_test::read_file(a)), without_stamps(ics_test::read_file(b))) << tz;
    }
    // Alone, unless an installation on this machine holds one where klics looks last.
    if (fs::exists("/usr/local/libexec/kalend/klics-ical")) return;
    test::temp_dir alone("ics-klics-alone");
    fs::copy_file(klics, alone / "klics");
    std::string args = " -d " + dir.path().string() + " export";
    ics_test::set_zone("UTC");
    ics_test::run_result r = ics_test::run((alone / "klics") + args);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("END:VCALENDAR"), std::string::npos) << r.out;
    ics_test::set_zone("Europe/Berlin");
    r = ics_test::run((alone / "klics") + args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.out.find("klics: cannot start klics-ical ("), std::string::npos) << r.out;
}

// A zone's VTIMEZONE is kept in the user's cache with the files libical made it from (klics-ical,
// libical, the zone's files), and taken again only while every one of them is unchanged: a changed
// one, a damaged or foreign cache, and a cache that cannot be made all give libical's own text again.
TEST(ics_round_trip, the_zone_kept_in_the_cache_is_taken_while_its_files_are_unchanged) {
    test::temp_dir dir("ics-zone-cache"), programs("ics-programs"), cache("ics-cache");
    ics_test::add_records(dir.path(), every_kind());
    std::string ical = fs::path(klics).parent_path() / "klics-ical", args = " -d " + dir.path().string() + " export";
    fs::copy_file(klics, programs / "klics");
    fs::copy_file(ical, programs / "klics-ical");
    setenv("XDG_CACHE_HOME", cache.path().c_str(), 1);
    ics_test::set_zone("Europe/Berlin");
    auto without_stamps = [](std::string text) { return std::regex_replace(text, std::regex("DTSTAMP:[0-9TZ]*"), ""); };
    std::string libicals = without_stamps(ics_test::run(ical + args).out);
    ASSERT_NE(libicals.find("TZNAME:CEST"), std::string::npos) << libicals;
    auto exported = [&] {
        ics_test::run_result r = ics_test::run(programs / "klics" + args);
        EXPECT_EQ(r.status, 0) << r.out;
        return without_stamps(r.out);
    };
    std::string kept = cache / "kalend/vtimezone";
    EXPECT_TRUE(exported() == libicals);
    std::string answer = ics_test::read_file(kept);
    for (std::string file :
         {programs / "klics-ical", std::string("/Europe/Berlin"), std::string("/zone.tab"), std::string("/libical.so")})
        EXPECT_NE(answer.find(file), std::string::npos) << file << "\n" << answer;

    // Taken from the cache (a changed text shows it), until a file it was made from changes.
    std::string marked = std::regex_replace(answer, std::regex("TZNAME:CEST"), "TZNAME:KEPT");
    ics_test::write_file(kept, marked);
    EXPECT_NE(exported().find("TZNAME:KEPT"), std::string::npos);
    fs::remove(programs / "klics-ical");
    fs::copy_file(ical, programs / "klics-ical");
    EXPECT_TRUE(exported() == libicals);
    EXPECT_EQ(ics_test::read_file(kept).find("TZNAME:KEPT"), std::string::npos);

    // Another year's, a damaged one, one cut short, not text at all: passed over, and made again.
    marked = std::regex_replace(ics_test::read_file(kept), std::regex("TZNAME:CEST"), "TZNAME:KEPT");
    for (std::string damaged : {std::regex_replace(marked, std::regex("YEAR -?[0-9]+"), "YEAR 100"),
                                std::regex_replace(marked, std::regex("TZID Europe/Berlin"), "TZID Europe/Paris"),
                                std::string("KLICS-VTIMEZONE 1\nTZID Europe/Berlin\n"),
                                marked.substr(0, marked.size() - 5), std::string("\0\xFF garbage", 10)}) {
        ics_test::write_file(kept, damaged);
        EXPECT_TRUE(exported() == libicals) << damaged.substr(0, 60);
    }
    // A name libical does not know is kept too: times are floating, and no VTIMEZONE is asked for again.
    ics_test::set_zone("Nowhere/Such_Zone");
    std::string floating = without_stamps(ics_test::run(ical + args).out);
    EXPECT_TRUE(exported() == floating);
    EXPECT_NE(ics_test::read_file(kept).find("\nZONE unknown\n"), std::string::npos);
    EXPECT_TRUE(exported() == floating);
    ics_test::set_zone("Europe/Berlin");
    EXPECT_TRUE(exported() == libicals);

    // Another user's file in the cache is not taken.
    if (::geteuid() == 0) {
        ics_test::write_file(kept, marked);
        ASSERT_EQ(::chown(kept.c_str(), 65534, 65534), 0);
        EXPECT_TRUE(exported() == libicals);
    }
    // A cache that cannot be made is no error.
    setenv("XDG_CACHE_HOME", kept.c_str(), 1);
    EXPECT_TRUE(exported() == libicals);
    setenv("XDG_CACHE_HOME", ics_test::test_cache.c_str(), 1);
}

TEST(ics_round_trip, events_say_what_other_programs_read) {
    ics_test::set_zone("Europe/Berlin");
    std::vector<dated_record> records = every_kind();
    ics::local_zone zone = ics::system_zone();
    ASSERT_EQ(zone.tzid, "Europe/Berlin");
    std::string text = ics::calendar_text({records[0], records[5]}, zone, 0);
    for (const char* line :
         {"DTSTART;TZID=Europe/Berlin:20261224T080000", "DURATION:PT1H", "SUMMARY:Alarm on\\, travel 10",
          "LOCATION:Main Street 5", "TRIGGER:-PT10M", "X-KALEND-TRAVEL:10",
          "DTSTART;TZID=Europe/Berlin:20261224T070500", "SUMMARY:Reminder at 7:05 its second line",
          "X-KALEND-KIND:REMINDER", "BEGIN:VTIMEZONE", "TZID:Europe/Berlin"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    ics_test::set_zone("UTC");
    text = ics::calendar_text({records[0]}, ics::system_zone(), 0);
    EXPECT_NE(text.find("DTSTART:20261224T080000Z"), std::string::npos) << text;
    EXPECT_EQ(text.find("VTIMEZONE"), std::string::npos);
}

struct imported {
    std::vector<dated_record> records;
    ics::import_report report;
};

imported import_file(const std::string& path, int32_t first, int32_t last) {
    test::temp_dir dir("ics-import");
    ics::convert_options options;
    options.window = {first, last};
    std::string error;
    auto events = ics::read_calendar_files({path}, options, error);
    if (!events) return {{}, {.lines = {error}}};
    store::appointment_store s(dir / "kalend.idx", store::notice_sink{});
    s.open_store();
    imported out;
    out.report = ics::import_events(s, *events);
    s.close_store();
    out.records = ics_test::records_of(dir.path());
    return out;
}

std::string describe(const dated_record& d) {
    const store::appt_record& r = d.record;
    char b[160];
    std::snprintf(b, sizeof b, "%s %02d:%02d %s len %d %s%s | %s | %s", ics::iso_date(d.date).c_str(), r.hour,
                  r.is_reminder() ? r.quarter : r.quarter * 15, r.is_reminder() ? "reminder" : "appt", r.length,
                  r.marks & mark_alarm ? "alarm travel " : "",
                  r.marks & mark_alarm ? std::to_string(r.travel).c_str() : "", r.place.data(), r.message.data());
    return b;
}

TEST(ics_import, a_calendar_servers_export_as_its_rules_say) {
    ics_test::set_zone("Europe/Berlin");
    imported got = import_file(std::string(ICS_FIXTURES) + "/server.ics", store::date_to_day_number(1, 1, 127),
                               store::date_to_day_number(12, 31, 127));
    std::vector<std::string> lines;
    for (const dated_record& d : got.records) lines.push_back(describe(d));
    std::vector<std::string> expected = {
        "2027-01-05 15:30 appt len 2 alarm travel 10 | Room 4 | Stand-up",  // New York's 9:30, six hours on
        "2027-01-08 16:00 appt len 3  |  | Caf\x82 mit J\x81rgen - Besprechung \x81\x62\x65r das n",  // UTC, cut
        "2027-01-10 00:00 reminder len 1  | Offsite | ",  // all day, two days
        "2027-01-11 00:00 reminder len 1  | Offsite | ",
        "2027-01-15 18:00 appt len 4  |  | Monthly review",
        "2027-01-19 16:00 appt len 2  | Room 4 | Stand-up (moved)",         // the moved occurrence
        "2027-01-26 15:30 appt len 2 alarm travel 10 | Room 4 | Stand-up",  // 01-12 is an EXDATE
        "2027-02-15 18:00 appt len 4  |  | Monthly review",
        "2027-03-15 17:00 appt len 4  |  | Monthly review",  // New York is on summer time
    };
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(got.report.refused, 0);
    ASSERT_EQ(got.report.lines.size(), 2u);
    EXPECT_NE(got.report.lines[1].find("2027-01-08 16:00: the text cut to 40 characters"), std::string::npos)
        << got.report.lines[1];
}

TEST(ics_import, rules_are_expanded_inside_the_window_only) {
    ics_test::set_zone("UTC");
    struct {
        const char* start;
        const char* rule;
        size_t records;
    } cases[] = {
        {"19900101T090000Z", "FREQ=DAILY", 31},  // decades before the window
        {"20200106T090000Z", "FREQ=WEEKLY;BYDAY=MO", 4},
        {"20261230T090000Z", "FREQ=DAILY;COUNT=5", 3},                   // two of the five fall before it
        {"20260101T090000Z", "FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=30", 0},  // a day that never comes
        {"20270101T090000Z", "FREQ=MINUTELY;INTERVAL=15", 0},            // more than a database holds
    };
    test::temp_dir dir("ics-rules");
    for (const auto& c : cases) {
        std::string path = dir / "rule.ics";
        ics_test::write_file(
            path, std::string("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//t//EN\r\nBEGIN:VEVENT\r\nUID:r\r\n") +
                      "DTSTAMP:20261201T000000Z\r\nDTSTART:" + c.start + "\r\nRRULE:" + c.rule +
                      "\r\nSUMMARY:r\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
        imported got = import_file(path, store::date_to_day_number(1, 1, 127), store::date_to_day_number(1, 31, 127));
        EXPECT_EQ(got.records.size(), c.records) << c.rule;
    }
}

}  // namespace
