// A resident copy on the virtual clock as a user lives it: other programs change kalend.idx, the clock is
// set on and back, the machine sleeps over midnight, summer time begins and ends.  The machine rests as
// the terminal host rests (until the monitor's next moment), so every case also shows when it wakes.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pc/headless.h"
#include "resident/alarm.h"
#include "resident/alarm_claim.h"
#include "resident/resident_core.h"
#include "resident/startup.h"
#include "store/calendar.h"
#include "support/temp_dir.h"

namespace {

struct moment {
    int year, month, day, hour, minute, second = 0;
};

int64_t absolute(const moment& t) {
    return pc::days_from_civil(t.year, t.month, t.day) * pc::ticks_per_day +
           pc::ticks_from_time(t.hour, t.minute, t.second);
}

// A copy gone resident over a directory of its own, with the background activation the planner has.
struct resident_copy {
    test::temp_dir tmp{"clock"};
    pc::headless h;
    resident::kalend_state k{h.machine()};
    std::unique_ptr<store::appointment_store> s;
    std::unique_ptr<resident::resident_core> core;
    std::vector<std::string> rang;              // "MM-DD HH:MM message" for each box, at the time it came up
    std::vector<const char*> answers;           // the keys the boxes get in turn (then Del)
    std::function<void(pc::headless&)> in_box;  // instead of an answer, when set
    int rests = 0;                              // waits of the resident copy at rest

    explicit resident_copy(const moment& start, bool follow = true) {
        h.follow_files(follow);
        h.take_rests(true);
        h.set_clock(start.year, start.month, start.day, start.hour, start.minute, start.second);
        k.startup_dir = tmp.path().string();
        k.settings = store::default_settings(0x07);
        k.applied.alarm_switch = 1;
        k.applied.reshow_time = 15;
        resident::take_today(k);
        s = std::make_unique<store::appointment_store>(tmp / "kalend.idx", store::notice_sink{});
    }
    // A reminder at its own minute, armed, written as another program writes it.
    void add(int year, int month, int day, int hour, int minute, const std::string& text) {
        store::appointment_store other(tmp / "kalend.idx", store::notice_sink{});
        h.run([&](pc::machine&) {
            ASSERT_EQ(other.open_store(), 0);
            store::appt_record* r = other.get_record(month, day, year - 1900, hour, minute, 1);
            r->hour = static_cast<uint8_t>(hour), r->quarter = static_cast<uint8_t>(minute), r->length = 1;
            r->marks = store::mark_alarm | store::mark_reminder;
            std::strncpy(r->message.data(), text.c_str(), 40);
            other.close_store();
        });
    }
    void go_resident() {
        h.run([&](pc::machine&) {
            s->open_store();
            resident::select_next_alarm(k, *s);
            s->close_store();
        });
        k.files_mark = {s->closed_mark(), pc::mark_of(tmp / "klconfig.fle")};
        core = std::make_unique<resident::resident_core>(k, *s, [this] {
            resident::take_today(k);
            if (!k.background_reasons || s->open_store_quietly() != 0) return;
            resident::select_next_alarm(k, *s);
            if (s->close_store(store::appointment_store::closing::keep_quietly)) k.files_mark[0] = s->closed_mark();
            k.background_reasons = 0;
        });
        ASSERT_EQ(core->install_resident(0x08, 0x25), 0);
    }
    std::string now_text() {
        pc::clock_reading r = h.now();
        uint16_t c = resident::clock_from_ticks(r.tick);
        char t[32];
        std::snprintf(t, sizeof t, "%02d-%02d %02d:%02d", r.month, r.day, c >> 8, c & 0xFF);
        return t;
    }
    // The resident copy's shell at rest until the clock reads `until`; each rest sleeps as long as the
    // machine lets it, and an alarm box gets the next answer.
    void run_until(const moment& until) {
        int64_t end = absolute(until);
        h.set_tick_limit(h.ticks_passed() + 3LL * pc::ticks_per_day);
        h.on_wait([&, end](pc::headless& t, const pc::wait_info& w) {
            if (t.machine().pump_depth() > 0) {
                rang.push_back(now_text() + " " + t.text(12, 21, 20).substr(0, t.text(12, 21, 20).find("  ")));
                if (in_box) {
                    auto f = std::move(in_box);
                    in_box = nullptr;
                    f(t);
                    t.advance(1);
                    return;
                }
                const char* key = answers.empty() ? "Del" : answers.front();
                if (!answers.empty()) answers.erase(answers.begin());
                t.key(key);
                return;
            }
            int64_t now = t.machine().now_tick();
            if (now >= end) t.stop();
            ++rests;
            t.advance(std::min<int64_t>(w.rest_ticks, end - now));
        });
        h.run([](pc::machine& m) {
            for (;;) {
                m.release_time_slice("the shell");
                m.dos().idle_call();
            }
        });
    }
};

TEST(resident_clock, a_record_another_program_makes_rings_on_time_followed_or_looked_at) {
    for (bool follow : {true, false}) {
        SCOPED_TRACE(follow ? "the machine tells of the change" : "each look checks the files");
        resident_copy c({2026, 12, 22, 9, 0});
        c.h.follow_files(follow);
        c.go_resident();
        c.run_until({2026, 12, 22, 9, 0, 20});
        c.add(2026, 12, 22, 9, 1, "Made elsewhere");
        if (follow) c.h.touch_files();
        c.run_until({2026, 12, 22, 9, 3});
        EXPECT_EQ(c.rang, std::vector<std::string>{"12-22 09:01 Made elsewhere"});
        // At rest with nothing due today: a copy told of changes sleeps, one that looks wakes every five seconds.
        int before = c.rests;
        c.run_until({2026, 12, 22, 12, 0});
        if (follow) EXPECT_LE(c.rests - before, 8);
        else EXPECT_GE(c.rests - before, 2000);
    }
}

TEST(resident_clock, a_box_goes_by_itself_when_another_copy_answers_and_that_answer_holds_here) {
    struct row {
        const char* what;
        uint8_t marks;  // what the other copy wrote
        int alarm_hour, alarm_minute;
        std::vector<std::string> rang;
    };
    const row rows[] = {
        {"removed elsewhere", store::mark_reminder | store::mark_alarm_given, 0, 0, {"12-22 09:30 Review"}},
        {"kept elsewhere",
         store::mark_reminder | store::mark_alarm | store::mark_realarm | store::mark_alarm_given,
         9,
         45,
         {"12-22 09:30 Review", "12-22 09:45 Review"}},
    };
    for (const row& c : rows) {
        resident_copy r({2026, 12, 22, 9, 29});
        r.add(2026, 12, 22, 9, 30, "Review");
        r.go_resident();
        r.in_box = [&](pc::headless& t) {
            store::appointment_store other(r.tmp / "kalend.idx", store::notice_sink{});
            ASSERT_EQ(other.open_store(), 0);
            store::appt_record* rec = other.lookup_record(12, 22, 126, 9, 30, 1);
            ASSERT_NE(rec, nullptr);
            rec->marks = c.marks, rec->alarm_hour = static_cast<uint8_t>(c.alarm_hour),
            rec->alarm_minute = static_cast<uint8_t>(c.alarm_minute);
            other.close_store();
            t.touch_files();
        };
        r.run_until({2026, 12, 22, 10, 0});
        EXPECT_EQ(r.rang, c.rang) << c.what;
        EXPECT_EQ(r.h.text(11, 20, 10), "          ") << c.what;  // the screen under the box is back
    }
}

TEST(resident_clock, the_first_copy_claims_an_alarm_and_claims_of_old_days_go) {
    test::temp_dir tmp{"claims"};
    store::appt_record r;
    r.hour = 9, r.quarter = 30, r.marks = store::mark_reminder;
    std::strcpy(r.message.data(), "Review");
    int64_t day = pc::days_from_civil(2026, 12, 22);
    std::string key = resident::alarm_claim_key(12, 22, 126, r, day * pc::ticks_per_day + 1000);
    std::string later = resident::alarm_claim_key(12, 22, 126, r, day * pc::ticks_per_day + 2000);
    EXPECT_TRUE(resident::claim_alarm(tmp.path().string(), key, static_cast<int32_t>(day)));
    EXPECT_FALSE(resident::claim_alarm(tmp.path().string(), key, static_cast<int32_t>(day)));
    EXPECT_TRUE(resident::claim_alarm(tmp.path().string(), later, static_cast<int32_t>(day)));  // rung again
    // Three days on, a new claim leaves only itself in the file: the old ones are gone.
    std::string next_week = resident::alarm_claim_key(12, 25, 126, r, (day + 3) * pc::ticks_per_day);
    EXPECT_TRUE(resident::claim_alarm(tmp.path().string(), next_week, static_cast<int32_t>(day + 3)));
    std::ifstream in(tmp / resident::claims_file);
    std::stringstream all;
    all << in.rdbuf();
    EXPECT_EQ(all.str(), next_week + "\n");
}

// Each case: the reminders, then the clock's steps at their moments, and the boxes that came up.
struct step {
    moment at;   // run until then
    int action;  // 0: nothing, 1: set the clock to `to`, 2: shift the time of day by `seconds`
    moment to{};
    int seconds = 0;
};

TEST(resident_clock, alarms_ring_at_their_minute_whatever_the_clock_does) {
    struct reminder {
        int year, month, day, hour, minute;
        const char* text;
    };
    struct row {
        const char* what;
        moment start;
        std::vector<reminder> reminders;
        std::vector<step> steps;
        std::vector<const char*> answers;
        std::vector<std::string> rang;
    };
    const row rows[] = {
        {"a step back over midnight rings nothing of the next day",
         {2026, 12, 23, 0, 10},
         {{2026, 12, 23, 8, 0, "Morning"}},
         {{{2026, 12, 23, 0, 20}, 1, {2026, 12, 22, 23, 20}}, {{2026, 12, 23, 8, 5}, 0}},
         {},
         {"12-23 08:00 Morning"}},
        {"a jump over midnight rings the evening's alarms once each, earliest first",
         {2026, 12, 22, 22, 0},
         {{2026, 12, 22, 23, 0, "Eleven"},
          {2026, 12, 22, 22, 30, "Half past ten"},
          {2026, 12, 22, 23, 30, "Half past eleven"},
          {2026, 12, 23, 8, 0, "Morning"}},
         {{{2026, 12, 22, 22, 5}, 1, {2026, 12, 23, 9, 5}}, {{2026, 12, 23, 9, 10}, 0}},
         {},
         {"12-23 09:05 Half past ten", "12-23 09:05 Eleven", "12-23 09:05 Half past eleven", "12-23 09:05 Morning"}},
        {"Berlin, spring: 2:00 is 3:00, and 2:30 rings then",
         {2027, 3, 28, 1, 50},
         {{2027, 3, 28, 2, 30, "Gone hour"}, {2027, 3, 28, 3, 15, "After"}},
         {{{2027, 3, 28, 2, 0}, 2, {}, 3600}, {{2027, 3, 28, 3, 20}, 0}},
         {},
         {"03-28 03:00 Gone hour", "03-28 03:15 After"}},
        {"Berlin, autumn: 3:00 rings after the hour that comes twice, 2:30 once",
         {2027, 10, 31, 2, 20},
         {{2027, 10, 31, 3, 0, "Three"}, {2027, 10, 31, 2, 30, "Twice"}},
         {{{2027, 10, 31, 2, 59, 59}, 2, {}, -3600}, {{2027, 10, 31, 3, 5}, 0}},
         {},
         {"10-31 02:30 Twice", "10-31 03:00 Three"}},
        {"New York, spring: 2:00 is 3:00",
         {2027, 3, 14, 1, 50},
         {{2027, 3, 14, 2, 15, "Gone hour"}, {2027, 3, 14, 3, 0, "Three"}},
         {{{2027, 3, 14, 2, 0}, 2, {}, 3600}, {{2027, 3, 14, 3, 5}, 0}},
         {},
         {"03-14 03:00 Gone hour", "03-14 03:00 Three"}},
        {"New York, autumn: 2:00 rings after the hour that comes twice",
         {2027, 11, 7, 1, 20},
         {{2027, 11, 7, 2, 0, "Two"}, {2027, 11, 7, 1, 30, "Twice"}},
         {{{2027, 11, 7, 1, 59, 59}, 2, {}, -3600}, {{2027, 11, 7, 2, 5}, 0}},
         {},
         {"11-07 01:30 Twice", "11-07 02:00 Two"}},
        {"Esc before a step back: again after fifteen minutes that really passed",
         {2026, 12, 22, 9, 55},
         {{2026, 12, 22, 10, 0, "Review"}},
         {{{2026, 12, 22, 10, 5}, 1, {2026, 12, 22, 9, 5}}, {{2026, 12, 22, 10, 20}, 0}},
         {"Esc", "Del"},
         {"12-22 10:00 Review", "12-22 09:15 Review"}},
        {"an answer a wrong clock made too early rings again when due",
         {2026, 12, 23, 8, 30},
         {{2026, 12, 23, 8, 0, "Morning"}},
         {{{2026, 12, 23, 8, 35}, 1, {2026, 12, 23, 7, 0}}, {{2026, 12, 23, 8, 5}, 0}},
         {},
         {"12-23 08:30 Morning", "12-23 08:00 Morning"}},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.what);
        resident_copy r(c.start);
        for (const reminder& m : c.reminders) r.add(m.year, m.month, m.day, m.hour, m.minute, m.text);
        r.answers = c.answers;
        r.go_resident();
        for (const step& s : c.steps) {
            r.run_until(s.at);
            if (s.action == 1) r.h.set_clock(s.to.year, s.to.month, s.to.day, s.to.hour, s.to.minute, s.to.second);
            if (s.action == 2) r.h.shift_local_clock(s.seconds);
        }
        EXPECT_EQ(r.rang, c.rang);
    }
}

}  // namespace
