/*
 * Draws two pop-up date pickers, a month grid and a week of appointment bars, and moves the
 * planner's view date from them. Each opens its window, then loops: highlight the selected day,
 * wait for a key, take the highlight off, act on the key. Both count in day numbers and turn them
 * into month, day and year for the store. The month picker changes the view's month, day and year
 * as the selection moves but view_day_number on Enter alone; the week view keeps its place in a
 * local and writes the view date on Enter alone.
 */
#include <cstdio>
#include <string>

#include "planner/form.h"
#include "planner/planner.h"
#include "screen/help.h"
#include "screen/window.h"
#include "store/calendar.h"

namespace planner {
namespace {

constexpr std::string_view day_numbers =
    " 1  2  3  4  5  6  7  8  9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31";

// The month of the view date as the calendar shows it: its title, the weekday letters and its weeks.
struct shown_month {
    int32_t first, last;
    int lead;  // the columns before the first day
};

shown_month draw_month(planner& p, uint8_t attr) {
    resident::kalend_state& k = p.k;
    screen::display& d = k.display;
    int32_t month_first = store::date_to_day_number(k.view_month, 1, k.view_year);
    int32_t month_last =
        store::date_to_day_number(k.view_month, store::days_in_month(k.view_month, k.view_year), k.view_year);
    int lead = 3 * store::weekday(month_first);
    // A day takes three columns, two digits and a space, so the text is cut at 3 * days - 1,
    // before the space after the last day: 89 characters for 30 days. The leading blanks put the
    // 1st under its weekday.
    std::string grid = std::string(static_cast<size_t>(lead), ' ') +
                       std::string(day_numbers.substr(0, static_cast<size_t>(3 * (month_last - month_first + 1) - 1)));
    char title[16];
    // The view year counts from 1900; the remainder keeps it to four digits, so the title fits its
    // buffer.
    std::snprintf(title, sizeof title, "%-3s %04d",
                  std::string(store::month_abbrevs[static_cast<size_t>(k.view_month)]).c_str(),
                  (1900 + k.view_year) % 10000);
    d.put_string(5, 8, attr, title);
    d.put_string(6, 4, attr, "S  M  T  W  T  F  S");
    // A week is 21 characters, of which 20 are drawn, the last being the gap after Saturday. A
    // 31-day month starting on Saturday has 18 + 92 = 110 characters and so takes six rows.
    for (size_t week = 0; 21 * week < grid.size(); ++week)
        d.put_string(7 + static_cast<int>(week), 3, attr, grid.substr(21 * week, 20));
    return {month_first, month_last, lead};
}

}  // namespace

int run_calendar(planner& p) {
    resident::kalend_state& k = p.k;
    screen::display& d = k.display;
    uint8_t attr = p.colour(colour_role::calendar), high = screen::swap_nibbles(attr);
    screen::text_window w;
    screen::window_open(d, w, 4, 2, screen::box_single, 10, 22, attr, attr);
    int32_t selected = k.view_day_number;
    for (;;) {
        const shown_month shown = draw_month(p, attr);
        const int32_t month_first = shown.first, month_last = shown.last;
        const int lead = shown.lead;
        bool redraw = false;
        while (!redraw) {
            // The offset of the day in the same 21-column weeks draw_month used. In a month
            // starting on Wednesday (lead 9) the 15th is at 3 * 14 + 9 = 51, so row 7 + 2 = 9 and
            // column 3 + 9 = 12.
            int at = 3 * static_cast<int>(selected - month_first) + lead;
            int row = 7 + at / 21, col = 3 + at % 21;
            d.paint_attr(row, col, high, 2);
            int key = wait_key(p);
            d.paint_attr(row, col, attr, 2);
            int32_t moved = store::no_date;     // a day or week step, kept within the month
            auto step_month = [&](int delta) {  // past 1900-2099 the month stays
                if (!store::step_month(k.view_month, k.view_day, k.view_year, delta)) return;
                // The step changes the view date in place, so the selection is taken back from it.
                selected = store::date_to_day_number(k.view_month, k.view_day, k.view_year);
                redraw = true;
            };
            switch (key) {
            case pc::ascii::enter:
                k.view_day_number = selected;
                screen::window_close(d, w);
                return 0;
            case pc::ascii::esc: screen::window_close(d, w); return 27;
            case pc::key::f1:
                screen::help_box(d, help_key::calendar, 0, 6, 26, p.colour(colour_role::help_box), k.help_path.c_str());
                break;
            case pc::key::home:
                k.view_month = k.today_month, k.view_day = k.today_day, k.view_year = k.today_year;
                selected = store::date_to_day_number(k.view_month, k.view_day, k.view_year);
                redraw = true;
                break;
            case pc::key::up: moved = selected - 7; break;
            case pc::key::down: moved = selected + 7; break;
            case pc::key::left:
            case pc::key::pgup: moved = selected - 1; break;
            case pc::key::right:
            case pc::key::pgdn: moved = selected + 1; break;
            case pc::key::ctrl_pgdn: step_month(+1); break;
            case pc::key::ctrl_pgup: step_month(-1); break;
            default: d.beep(); break;
            }
            if (moved != store::no_date && moved >= month_first && moved <= month_last) {  // the edges stop it quietly
                selected = moved;
                // The view date must follow the selection, because a later month step starts from
                // it.
                store::day_number_to_date(selected, k.view_month, k.view_day, k.view_year);
            }
        }
        // The next month may need fewer weeks or end earlier in its row, and draw_month does not
        // blank what it leaves unwritten.
        screen::window_fill(d, w);
    }
}

namespace {

// Years are counted from 1900 here too. This bounds both the rows of a week and the step to the
// next one.
const int32_t last_day = store::date_to_day_number(12, 31, store::last_year);

// The week the view shows: its Monday and the selected day's row (Monday 0 .. Sunday 6).
struct shown_week {
    int32_t monday;
    int row;
};

// A Sunday belongs to the week that began six days before it. The row comes from the day number
// itself: 9 gives 0 and 8 gives 6, and the added 7 keeps the remainder from going negative below
// 2. Enter relies on monday + row giving the day back.
shown_week week_of(int32_t n) {
    int wd = store::weekday(n);
    return {wd == 0 ? n - 6 : n - (wd - 1), static_cast<int>(((n - 2) % 7 + 7) % 7)};
}

// The rows of a week that lie within 1900-2099: all seven but in the week of 31 December 2099.
int rows_in_range(int32_t monday) { return static_cast<int>(std::min<int32_t>(7, last_day - monday + 1)); }

void draw_week_frame(planner& p, const std::string& hour_dots) {
    screen::display& d = p.k.display;
    uint8_t a = p.colour(colour_role::week_box);
    const int first = p.k.applied.first_hour;
    d.put_string(13, 32, a, "Week At-A-Glance");
    d.put_string(14, 17, a, "am");
    d.put_string(15, 17, a, hour_dots);
    // Fifteen hours of four quarters fill the 60 dots. With a first hour of 8, noon stands at
    // column 17 + 4 * 4 = 33; with 12 the "pm" overwrites the "am" already drawn at column 17.
    for (int h = first; h < first + 15; ++h) {
        int col = 17 + 4 * (h - first);
        if (h == 12) d.put_string(14, col, a, "pm");
        d.put_string(15, col, a, std::to_string(h > 12 ? h - 12 : h));
    }
    for (int i = 0; i < 7; ++i) {
        char name[16];
        // The names start with Sunday and the rows with Monday, hence the shift by one. Padding to
        // nine columns ends the name before the bar.
        std::snprintf(name, sizeof name, "%-9.9s",
                      std::string(store::weekday_names[static_cast<size_t>((i + 1) % 7)]).c_str());
        d.put_string(16 + i, 7, a, name);
    }
    d.put_string(23, 17, a, "Cntl+PGUP = Last Week, Cntl+PGDWN = Next Week, ESC = Exit");
}

// A day's row: its date, its bar (reversed on a holiday) and its appointments as runs.
void draw_week_day(planner& p, int row, int32_t n, const std::string& hour_dots) {
    resident::kalend_state& k = p.k;
    screen::display& d = k.display;
    uint8_t a = p.colour(colour_role::week_box), b = p.colour(colour_role::week_appointment);
    int m = 1, dd = 1, y = 0;
    // Blanks are written over the row because it may still show the week drawn before.
    if (n > last_day || store::day_number_to_date(n, m, dd, y) != 0) {  // no day the planner keeps
        d.put_string(row, 1, a, "     ");
        d.put_string(row, 17, a, std::string(hour_dots.size(), ' '));
        return;
    }
    char date[16];
    std::snprintf(date, sizeof date, "%2d/%02d", m, dd);
    d.put_string(row, 1, a, date);
    // Writing the whole bar also wipes the runs of the previous week, so it must come before the
    // appointments.
    d.put_string(row, 17, store::find_holiday(k.settings, n) ? screen::swap_nibbles(a) : a, hour_dots);
    const int first = k.applied.first_hour, start_hour = k.settings.block.get(store::setting::start_hour);
    day_pin pin(p.store, m, dd, y);
    // A day that is not in the cache gives null, and its bar stays empty.
    store::day_slot* day = p.store.find_cached_day(m, dd, y);
    for (store::appt_record* r = day ? day->first : nullptr; r; r = r->next) {
        if ((r->marks & store::mark_deleted) || r->is_reminder()) continue;
        if (r->hour < start_hour || r->hour > start_hour + 14) continue;
        int c = 17 + 4 * (r->hour - first) + r->quarter;
        // The hours were chosen by the start_hour setting, but the column counts from the applied
        // first_hour. With 7 and 8, an appointment at 7 would land at column 13, over the day's
        // name.
        if (c < 17) continue;
        int len = r->length;
        // Column 76 is the last of the bar. One column is a quarter hour: from 9:30 for an hour,
        // with a first hour of 8, the run starts at 17 + 4 + 2 = 23 and covers 23 to 27, its end
        // column included.
        if (c + len > 76) len = 76 - c;
        d.paint_attr(row, c, b, len + 1);
        // Marks the start, so that two runs that touch can still be told apart.
        d.put_cell(row, c, b, 0x1F);
    }
}

}  // namespace

void run_week_view(planner& p) {
    resident::kalend_state& k = p.k;
    screen::display& d = k.display;
    uint8_t a = p.colour(colour_role::week_box);
    const std::string hour_dots(60, '.');
    screen::text_window w;
    screen::window_open(d, w, 12, 0, screen::box_single, 13, 79, a, a);
    draw_week_frame(p, hour_dots);
    shown_week s = week_of(k.view_day_number);
    for (bool redraw = true;;) {
        // Only a change of week reads the days again; moving between rows just shifts the
        // highlight.
        if (redraw)
            for (int i = 0; i < 7; ++i) draw_week_day(p, 16 + i, s.monday + i, hour_dots);
        redraw = false;
        const int rows = rows_in_range(s.monday);
        // The last week has fewer rows, so a row kept from a full week may lie past its end. 31
        // December 2099 is a Thursday: four rows remain, and row 5 becomes 3.
        s.row = std::min(s.row, rows - 1);
        // Sixteen columns cover the date and the name and stop before column 17, so removing the
        // highlight leaves the colours of holidays and appointments alone.
        d.paint_attr(16 + s.row, 1, screen::swap_nibbles(a), 16);
        int key = wait_key(p);
        d.paint_attr(16 + s.row, 1, a, 16);
        switch (key) {
        case pc::ascii::enter:
            screen::window_close(d, w);
            k.view_day_number = s.monday + s.row;
            store::day_number_to_date(k.view_day_number, k.view_month, k.view_day, k.view_year);
            return;
        case pc::ascii::esc: screen::window_close(d, w); return;
        case pc::key::f1:
            screen::help_box(d, help_key::sumbox, 0, 3, 28, p.colour(colour_role::help_box), k.help_path.c_str());
            break;
        case pc::key::home:
            s = week_of(k.today_day_number);
            redraw = true;
            break;
        case pc::key::up:
        // Up and down wrap within the rows in range and never change the week.
        case pc::key::pgup: s.row = s.row == 0 ? rows - 1 : s.row - 1; break;
        case pc::key::down:
        case pc::key::pgdn: s.row = s.row >= rows - 1 ? 0 : s.row + 1; break;
        case pc::key::ctrl_pgdn:  // past 1900-2099 the week stays, as the day view does
            if (s.monday + 7 <= last_day) s.monday += 7, redraw = true;
            break;
        case pc::key::ctrl_pgup:
            if (s.monday - 7 >= store::first_day_number) s.monday -= 7, redraw = true;
            break;
        default: d.beep(); break;
        }
    }
}

}  // namespace planner
