// The state of Kalend! that lives for the whole run (in resident use, the whole resident life):
// where it started, the settings as last read, today and the displayed date.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "pc/pc.h"
#include "screen/video.h"
#include "store/database.h"
#include "store/settings.h"

namespace resident {

// Bits of pending_reasons and background_reasons: why a background activation is wanted.
inline constexpr uint8_t reason_alarm_answered = 0x01;
inline constexpr uint8_t reason_midnight = 0x04;

struct kalend_state {
    explicit kalend_state(pc::machine& m) : machine(m), display(m) {}

    pc::machine& machine;
    screen::display display;

    std::string startup_dir;  // every data file is found in it
    std::string help_path;    // startup_dir/klhelp.idx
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
    uint16_t clock_now = 0;          // hour x 256 + minute, kept by the alarm monitor

    // The one alarm the monitor watches: a copy of its record and the date it belongs to.  Only what
    // the alarm box answered goes back into the stored record, and only while that record still
    // stands as it was when the copy was taken, so an edit made meanwhile is never undone.
    enum class box_answer : uint8_t { none, kept, removed };
    struct watched_block {
        int month = 0, day = 0, year = 0;
        store::appt_record record;  // the monitor's copy, which the alarm box changes
        store::appt_record taken;   // the record as the copy was taken
        int days_back = 0;          // 1 for yesterday's kept alarm whose re-alarm time passed midnight
        box_answer answer = box_answer::none;
    };
    watched_block watched_alarm;
    bool watched_alarm_set = false;  // published only once the block is complete

    // Told of each alarm as its box comes up, beside the box (the program's main sets it from the
    // environment: a command to start, a notice for the terminal).
    std::function<void(const store::appt_record&)> alarm_shown;

    // The alarm monitor's own state.
    uint16_t tick_count = 0;
    bool monitor_busy = false;
    uint8_t pending_reasons = 0;
};

// Today's date from the machine's clock, which also becomes the displayed date.
void take_today(kalend_state& k);
// Today's date alone, for a planner that stays up past midnight: the displayed date stays.
void take_date(kalend_state& k);

}  // namespace resident
