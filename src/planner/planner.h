// The planner: one activation brings up the main screen over whatever was there, runs the day view
// until the user leaves, and restores the screen; a background activation only serves the alarm
// monitor.  The day view draws the displayed date as a time map of quarter hours or as its reminders.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "pc/keys.h"
#include "resident/kalend_state.h"
#include "screen/help_keys.h"
#include "store/database.h"

namespace planner {

inline constexpr int map_rows = 20;  // screen rows 4 to 23
inline constexpr int map_first_row = 4;

using colour_role = store::colour_role;
namespace help_key = screen::help_key;

class planner {
public:
    explicit planner(resident::kalend_state& k);

    resident::kalend_state& k;
    uint8_t store_message_colour = 0;        // the Help Box colour as the activation began
    std::optional<store::notice> not_saved;  // the last save that failed, for the question it leads to
    store::appointment_store store;

    // Kept across activations.
    int reminder_view = 0;
    // Counted by each drawing of the day view.
    int appt_count = 0, reminder_count = 0;
    bool redraw_request = false;
    bool read_only_told = false;
    std::unique_ptr<uint16_t[]>
        screen_kept;  // the screen under the planner, when screen.fle could not be written  // that the data base can only be read was said at its first opening
    std::array<store::appt_record*, map_rows> reminder_rows{};
    // The day view as last drawn.
    int drawn_month = 0, drawn_day = 0, drawn_year = 0, drawn_mode = 0;
    std::string time_map_text;  // 20 rows of 80: the empty map for first_hour
    bool time_map_stale = true;
    std::string reminder_template;
    bool reminder_template_stale = true;

    // The alarm selection that follows a change of today's records; tests may replace it.
    std::function<void(planner&)> select_next_alarm;

    uint8_t colour(colour_role r) const { return k.settings.block.colour(r); }
};

void activate_planner(planner& p);
// Before the store opens: while another program holds kalend.idx, says who and waits a few seconds for
// it; false when it is still held (the message was shown).
bool wait_for_database(planner& p);

int show_message(planner& p, const char* key, int yes_no);
void show_store_notice(planner& p, const store::notice& n);
// Ends an action of the user (a form, a deletion, a move, an alarm answer): what it changed reaches
// kalend.idx now, in one save.
void finish_action(planner& p);
// Saves what waits; when the disk says no, asks whether to try again (after making room) or to go on
// (msg36: the changes stay in memory for the next save) or, at the end, to leave without them (msg37).
// True when everything is saved.
bool save_or_ask(planner& p, const char* question);
// True when the data base can only be read: the attempt to change is answered with why, once each.
bool refuse_change(planner& p);
void drain_keys(planner& p);
// The next key as pc::key_code gives it, the clock and labels kept current meanwhile.
int wait_key(planner& p);
void show_date_header(planner& p);
void show_alarm_switch(planner& p);
void save_screen(planner& p);
void restore_screen(planner& p);
void draw_main_screen(planner& p);

// The time map's geometry: the row and text column of a slot.
struct slot_pos {
    int row, col;
};
slot_pos slot_position(int first_hour, int hour, int quarter);
void next_slot(int& hour, int& quarter);
void prev_slot(int& hour, int& quarter);

// The entry forms of the day view.  parse_length turns a length text into quarter hours: "1 30",
// "2", or a dash and the end time ("-3:30"), minutes rounded up to the next quarter.
int parse_length(const char* text, int& length, int hour, int quarter);
// `typed`: the character that opened the form (0 for Enter), the first one typed into a new entry.
void appointment_form(planner& p, int hour, int quarter, uint16_t typed = 0);
int reminder_form(planner& p, int line, uint16_t typed = 0);

// The overviews: the month (0 when a day was picked, 27 on Escape) and the week at a glance.
int run_calendar(planner& p);
void run_week_view(planner& p);

void draw_day_view(planner& p);
void draw_time_map(planner& p);
void draw_reminder_list(planner& p);
void day_view_loop(planner& p);

}  // namespace planner
