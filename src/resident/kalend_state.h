// The state of Kalend! that lives for the whole run (in resident use, the whole resident life):
// where it started, the settings as last read, today and the displayed date.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pc/pc.h"
#include "screen/video.h"
#include "store/database.h"
#include "store/settings.h"

namespace resident {

// Bits of pending_reasons and background_reasons: why a background activation is wanted.
inline constexpr uint8_t reason_alarm_answered = 0x01;
inline constexpr uint8_t reason_midnight = 0x04;
inline constexpr uint8_t reason_files_changed = 0x10;  // another program changed kalend.idx or klconfig.fle
inline constexpr uint8_t reason_clock_back = 0x20;     // the clock was set back

struct kalend_state {
    explicit kalend_state(pc::machine& m) : machine(m), display(m) {}

    pc::machine& machine;
    screen::display display;

    std::string startup_dir;              // every data file is found in it
    std::string help_path;                // startup_dir/klhelp.idx
    std::string holder_name = "Kalend!";  // who holds kalend.idx while the planner is up, with its terminal
    uint16_t startup_video_mode = 3;
    int resident_mode = 0;
    int secretary_mode = 0;

    store::settings_file settings;
    store::planner_settings applied;

    int today_month = 1, today_day = 1, today_year = 0;  // years since 1900
    int32_t today_day_number = 0;
    int view_month = 1, view_day = 1, view_year = 0;
    int32_t view_day_number = 0;

    // Shared between the resident core and the planner.
    uint8_t background_reasons = 0;  // reason_ bits
    bool hotkey_pressed = false;     // the pop-up running was asked for by the hot key too
    uint16_t clock_now = 0;          // hour x 256 + minute, kept by the alarm monitor

    // The one alarm the monitor watches: a copy of its record and the date it belongs to.  Only what
    // the alarm box answered goes back into the stored record, and only while that record still
    // stands as it was when the copy was taken, so an edit made meanwhile is never undone.
    enum class box_answer : uint8_t { none, kept, removed };
    struct watched_block {
        int month = 0, day = 0, year = 0;
        store::appt_record record;  // the monitor's copy, which the alarm box changes
        store::appt_record taken;   // the record as the copy was taken
        box_answer answer = box_answer::none;
        // Kept here with Esc: due again when the elapsed clock reaches this (0: at its re-alarm time).
        int64_t reshow_at_ms = 0;
    };
    watched_block watched_alarm;
    bool watched_alarm_set = false;  // published only once the block is complete

    // Told of each alarm as its box comes up, beside the box (the program's main sets it from the
    // environment: a command to start, a notice for the terminal).
    std::function<void(const store::appt_record&)> alarm_shown;

    // The alarm monitor's own state.
    bool monitor_busy = false;
    // The key word of the resident hot key (0 before it is installed): pressed while the alarm box is
    // up it brings the planner after the answer, so the box does not keep it for the program under it.
    uint16_t hot_key_word = 0;
    uint8_t pending_reasons = 0;
    // The machine tells of changes to the files (else each look checks them), and when the clock was set.
    bool files_followed = false;
    uint64_t files_seen = 0, clock_sets_seen = 0;
    int64_t last_look_tick = 0, next_look_tick = 0;  // absolute ticks of the machine
    int64_t answered_tick = 0;                       // when the alarm box was last answered
    // kalend.idx and klconfig.fle as this copy last left or read them.
    std::array<pc::file_mark, 2> files_mark{};
    // From this day on (a day number), armed alarms of the days gone by still ring: those the clock
    // jumped over.  0 until the first choice.
    int32_t missed_from = 0;
    // Answers given here, so that a clock set back before an alarm's time undoes the answer.
    struct given_answer {
        int month = 0, day = 0, year = 0;
        store::appt_record before, after;
        int64_t due_tick = 0;
    };
    std::vector<given_answer> answers_given;
    // The last alarm kept here with Esc, whose reshow counts elapsed time.
    given_answer kept_here;
    int64_t kept_here_reshow_at_ms = 0;
};

// Today's date from the machine's clock, which also becomes the displayed date.
void take_today(kalend_state& k);
// Today's date alone, for a planner that stays up past midnight: the displayed date stays.
void take_date(kalend_state& k);

}  // namespace resident
