/*
 * Draws one day, either as a time map of quarter-hour slots or as a reminder list, and runs the
 * keyboard loop over it. The loop turns the viewed day number into a date, redraws if something
 * changed, shows the bar and hands the next key to the handler. Keys that change the day set only
 * the day number, so the date fields follow on the next pass. Both drawings start from a cached
 * blank text, then pin the day in the store while they walk its records. The stale and redraw
 * flags in the planner state decide how much is rebuilt.
 */
#include <cstdio>
#include <string>

#include "planner/form.h"
#include "planner/planner.h"
#include "screen/help.h"
#include "store/calendar.h"

namespace planner {
namespace {

// Three columns of five hours, four slots to the hour: 60 slots on 20 rows. The offsets in
// slot_position and the 5, 14 and 15 in move_cursor depend on this shape.
constexpr int map_hours = 15;

int first_hour(const planner& p) { return p.k.applied.first_hour; }

// Each slot's text is 25 characters: 7 of time label, 15 dots, 2 blanks and a divider, which the
// third column leaves blank. slot_position gives the column of the dots, so the label starts 7 to
// the left.
void build_time_map(planner& p) {
    std::string& t = p.time_map_text;
    t.assign(static_cast<size_t>(map_rows * pc::screen_columns), ' ');
    for (int h = first_hour(p); h < first_hour(p) + map_hours; ++h)
        for (int q = 0; q < 4; ++q) {
            slot_pos s = slot_position(first_hour(p), h, q);
            bool third_column = h >= first_hour(p) + 10;
            char line[48];
            // Hour 24 (start hour 10) is midnight at the end of the day: 12:00a.
            std::snprintf(line, sizeof line, "%2d:%02d%c ...............  %c", (h > 12 ? h - 12 : h) % 100, q * 15,
                          h < 12 || h >= 24 ? 'a' : 'p', third_column ? ' ' : '\xB3');
            t.replace(static_cast<size_t>((s.row - map_first_row) * pc::screen_columns + s.col - 7), 25, line, 25);
        }
}

// The text is rebuilt only when stale or when the layout changed. Clearing layout_changed here is
// what stops draw_day_view from redrawing the map on every pass.
void show_empty_map(planner& p) {
    if (p.time_map_stale || p.k.applied.layout_changed) {
        p.time_map_stale = false;
        p.k.applied.layout_changed = false;
        build_time_map(p);
    }
    // One string for rows 4 to 23; the last cell of row 23 is not written.
    p.k.display.put_string(map_first_row, 0, p.colour(colour_role::time_map),
                           std::string_view(p.time_map_text).substr(0, 1599));
}

// One cell of an appointment's length bracket, from what the cell already shows.
void bracket_cell(planner& p, int row, int col, bool first, bool last) {
    // A cell that already holds a line belongs to an overlapping appointment, so it gets a joining
    // character instead of a plain corner or bar, and the attribute's high bit marks most
    // overlaps. The choice rests on the character read back, so appointments must be drawn one
    // after another onto a freshly blanked map.
    uint8_t r = screen::swap_nibbles(p.colour(colour_role::appointment_length));
    auto rb = static_cast<uint8_t>(r | 0x80);
    auto found = static_cast<uint8_t>(p.k.display.peek_cell(row, col));
    uint8_t ch, attr;
    if (found == ' ') {
        ch = first ? 0xBF : last ? 0xD9 : 0xB3;
        attr = r;
    } else if (found == 0xB3) {
        ch = first || last ? 0xB4 : 0xB3;
        attr = rb;
    } else {
        ch = first || last ? 0xB5 : 0xB4;
        attr = first || last ? r : rb;
    }
    p.k.display.put_cell(row, col, attr, ch);
}

}  // namespace

// Returns the row and the text column of a slot. With a first hour of 8, 9:15 gives n = 5, row 9,
// column 7; 13:00 gives n = 20, row 4, column 33; 18:00 gives n = 40, row 4, column 59. The hour
// is not checked, so callers keep it within the map's 15 hours.
slot_pos slot_position(int first, int hour, int quarter) {
    int n = 4 * (hour - first) + quarter;
    if (hour < first + 5) return {map_first_row + n, 7};
    if (hour < first + 10) return {n - 16, 33};
    return {n - 36, 59};
}

// Steps a quarter hour with carry into the hour, 9:45 to 10:00. The hour has no bound here;
// move_cursor does the wrapping.
void next_slot(int& hour, int& quarter) {
    if (++quarter > 3) {
        quarter = 0;
        ++hour;
    }
}

void prev_slot(int& hour, int& quarter) {
    if (--quarter < 0) {
        quarter = 3;
        --hour;
    }
}

void draw_day_view(planner& p) {
    resident::kalend_state& k = p.k;
    // In the reminder list a layout change is left pending: only the time map clears the flag, so
    // counting it here would redraw the list on every pass. Going back to the map changes the
    // mode, which forces the redraw that picks it up.
    bool layout = k.applied.layout_changed && p.reminder_view == 0;
    if (!layout && k.view_month == p.drawn_month && k.view_day == p.drawn_day && k.view_year == p.drawn_year &&
        p.reminder_view == p.drawn_mode && !p.redraw_request)
        return;
    p.drawn_month = k.view_month, p.drawn_day = k.view_day, p.drawn_year = k.view_year, p.drawn_mode = p.reminder_view;
    if (p.reminder_view == 0) draw_time_map(p);
    else draw_reminder_list(p);
}

void draw_time_map(planner& p) {
    resident::kalend_state& k = p.k;
    screen::display& d = k.display;
    show_empty_map(p);
    p.redraw_request = false;
    // The pin must outlive the loop below, which follows record pointers inside the cached day.
    day_pin pin(p.store, k.view_month, k.view_day, k.view_year);
    store::day_slot* day = p.store.find_cached_day(k.view_month, k.view_day, k.view_year);
    p.appt_count = p.reminder_count = 0;
    for (store::appt_record* r = day ? day->first : nullptr; r; r = r->next) {
        if (r->marks & store::mark_deleted) continue;
        if (r->is_reminder()) {
            ++p.reminder_count;
            continue;
        }
        // Counted before the hour test, so the total includes appointments that fall outside the
        // map's hours.
        ++p.appt_count;
        if (r->hour < first_hour(p) || r->hour >= first_hour(p) + map_hours) continue;
        slot_pos s = slot_position(first_hour(p), r->hour, r->quarter);
        d.put_cell(s.row, s.col + 16, p.colour(colour_role::time_map), r->marks & store::mark_alarm ? 0x0D : ' ');
        char text[20];
        std::snprintf(text, sizeof text, "%-15.15s", r->message.data());
        d.put_string(s.row, s.col, p.colour(colour_role::appointment_length), text);
        int row = s.row, col = s.col + 15;
        // The length counts the slots after the first: 0 marks one cell, 3 marks four, a full
        // hour. A single cell counts as first and not last, so it gets the upper corner.
        for (int i = 0; i <= r->length; ++i) {
            bracket_cell(p, row, col, i == 0, i == r->length && i != 0);
            if (++row > map_first_row + map_rows - 1) {  // on into the next column
                row = map_first_row;
                // The bracket stands in columns 22, 48 and 74; a further step gives 100, which
                // ends an appointment that runs past the map.
                col += 26;
                if (col > 80) break;
            }
        }
    }
}

void draw_reminder_list(planner& p) {
    resident::kalend_state& k = p.k;
    screen::display& d = k.display;
    if (p.reminder_template_stale) {
        p.reminder_template_stale = false;
        // 8 + 35 + 1 + 35 + 1 makes exactly 80 characters, a full screen row. The put_string
        // columns 0, 8 and 44 below match these fields.
        std::string line = "..:.. . " + std::string(35, '.') + " " + std::string(35, '.') + " ";
        p.reminder_template.clear();
        for (int i = 0; i < map_rows; ++i) p.reminder_template += line;
    }
    d.put_string(map_first_row, 0, p.colour(colour_role::time_map),
                 std::string_view(p.reminder_template).substr(0, 1599));
    p.redraw_request = false;
    p.reminder_rows.fill(nullptr);
    day_pin pin(p.store, k.view_month, k.view_day, k.view_year);
    store::day_slot* day = p.store.find_cached_day(k.view_month, k.view_day, k.view_year);
    p.appt_count = p.reminder_count = 0;
    int n = 0, row = map_first_row;
    uint8_t colour = p.colour(colour_role::appointment_length);
    for (store::appt_record* r = day ? day->first : nullptr; r; r = r->next) {
        if (r->marks & store::mark_deleted) continue;
        if (!r->is_reminder()) {
            ++p.appt_count;
            continue;
        }
        ++p.reminder_count;
        // Indexed by screen row less map_first_row, the same index day_view_key passes to
        // reminder_form; null marks an empty row.
        p.reminder_rows[static_cast<size_t>(n)] = r;
        // As the reminder's form shows it: midnight 12 a, noon 12 p.
        int shown = r->hour % 12 == 0 ? 12 : r->hour % 12;
        char letter = r->hour >= 12 && r->hour < 24 ? 'p' : 'a';
        char time[16];
        // A reminder's quarter field is printed directly as minutes, whereas the time map uses an
        // appointment's as a slot number from 0 to 3.
        std::snprintf(time, sizeof time, "%2d:%02d %c", shown, r->quarter % 100, letter);
        d.put_string(row, 0, colour, time);
        d.put_string(row, 8, colour, r->place.data());
        d.put_string(row, 44, colour, r->message.data());
        n += 2;
        row += 2;
        // Reminders fill every second row first: ten go on rows 4, 6 and so on to 22, and the
        // eleventh starts the gaps at row 5.
        if (n > 19) {
            n = 1;
            row = map_first_row + 1;
        }
    }
}

namespace {

// Where the day view's bar stands: a slot of the time map, or a row of the reminder list.
struct day_cursor {
    int hour, quarter, row;
};

// The bar's moves; the time map wraps from its last slot to its first and from column to column.
void move_cursor(planner& p, day_cursor& c, int key) {
    int fh = first_hour(p);
    bool list = p.reminder_view != 0;
    bool forward = key == pc::key::right || key == pc::key::down;
    if (list) {
        c.row = forward ? (c.row == 23 ? 4 : c.row + 1) : (c.row == 4 ? 23 : c.row - 1);
    } else if (key == pc::key::right) {
        // Five hours is one column, so the bar stays on its row. With a first hour of 8, 20:00
        // goes to 25, past 22, and wraps to 10:00 in the first column.
        if ((c.hour += 5) > fh + 14) c.hour -= 15;
    } else if (key == pc::key::left) {
        if ((c.hour -= 5) < fh) c.hour += 15;
    } else if (key == pc::key::down) {
        next_slot(c.hour, c.quarter);
        if (c.hour > fh + 14) c.hour = fh, c.quarter = 0;
    } else {
        prev_slot(c.hour, c.quarter);
        if (c.hour < fh) c.hour = fh + 14, c.quarter = 3;
    }
}

// One key of the day view; false when it leaves.
bool day_view_key(planner& p, day_cursor& c, int key) {
    resident::kalend_state& k = p.k;
    const int32_t last_day = store::date_to_day_number(12, 31, store::last_year);
    auto step_month = [&](int delta) {  // past 1900-2099 the view stays where it is
        int m = k.view_month, day = k.view_day, y = k.view_year;
        // Works on copies and stores only the day number; day_view_loop derives the viewed month,
        // day and year from it.
        if (store::step_month(m, day, y, delta)) k.view_day_number = store::date_to_day_number(m, day, y);
    };
    switch (key) {
    case pc::ascii::esc: return false;
    case pc::key::f1:
        screen::help_box(k.display, p.reminder_view == 0 ? help_key::apptkey : help_key::notekey, 0, 5, 15,
                         p.colour(colour_role::help_box), k.help_path.c_str());
        break;
    case pc::key::f2: run_week_view(p); break;
    case pc::key::f3:
        k.applied.alarm_switch = k.applied.alarm_switch == 0 ? 1 : 0;
        store::publish_alarm_switch(k.startup_dir, k.applied.alarm_switch != 0);  // for klics and the other copies
        show_alarm_switch(p);
        break;
    case pc::key::f4:
        // With calendar_mode set, F4 leaves the day view for its caller; otherwise the calendar
        // runs from here and the loop goes on afterwards.
        if (k.settings.block.get(store::setting::calendar_mode)) return false;
        run_calendar(p);
        break;
    case pc::key::f5: p.reminder_view = p.reminder_view ? 0 : 1; break;
    case pc::key::home: k.view_day_number = store::date_to_day_number(k.today_month, k.today_day, k.today_year); break;
    case pc::key::pgup: k.view_day_number = std::max(k.view_day_number - 1, store::first_day_number); break;
    case pc::key::pgdn: k.view_day_number = std::min(k.view_day_number + 1, last_day); break;
    case pc::key::ctrl_pgup: step_month(-1); break;
    case pc::key::ctrl_pgdn: step_month(+1); break;
    case pc::key::right:
    case pc::key::left:
    case pc::key::down:
    case pc::key::up: move_cursor(p, c, key); break;
    default: {
        if (refuse_change(p)) break;
        // A printable character opens the form as its first typed character; Enter and the others only open it.
        auto typed = static_cast<uint16_t>(key >= pc::ascii::space && key < pc::key::extended && key != 127 ? key : 0);
        if (p.reminder_view == 0) appointment_form(p, c.hour, c.quarter, typed);
        else reminder_form(p, c.row - map_first_row, typed);
        break;
    }
    }
    return true;
}

}  // namespace

void day_view_loop(planner& p) {
    resident::kalend_state& k = p.k;
    screen::display& d = k.display;
    day_cursor c{first_hour(p), 0, map_first_row};
    for (;;) {
        // Must come before the drawing, which compares these date fields with those last drawn.
        store::day_number_to_date(k.view_day_number, k.view_month, k.view_day, k.view_year);
        draw_day_view(p);
        show_date_header(p);
        int bar_row = c.row, bar_col = 8, bar_width = 35;
        if (p.reminder_view == 0) {
            slot_pos s = slot_position(first_hour(p), c.hour, c.quarter);
            bar_row = s.row, bar_col = s.col, bar_width = 15;
        }
        // The attribute is the high byte of the cell. The list reads it from column 1, inside the
        // time field, which is written for every reminder shown.
        auto under = static_cast<uint8_t>(d.peek_cell(bar_row, p.reminder_view == 0 ? bar_col : 1) >> 8);
        d.paint_attr(bar_row, bar_col, p.colour(colour_role::appointment_cursor), bar_width);
        int key = wait_key(p);
        // The bar is taken off before the key is handled, since the key may move the cursor or
        // change the view and the old position would be lost.
        d.paint_attr(bar_row, bar_col, under, bar_width);
        if (!day_view_key(p, c, key)) return;
    }
}

}  // namespace planner
