// Holidays and vacations: the twenty ranges of days of the settings file as a list, each edited on its row.
#include <cstdio>
#include <cstring>

#include "config/config.h"
#include "screen/field.h"
#include "screen/window.h"
#include "store/calendar.h"

namespace config {
namespace {

constexpr int first_row = 4;
constexpr int start_col = 25, end_col = 35, label_col = 44;
constexpr int date_type = 4;  // the line editor's mm/dd/yy
constexpr int escape_result = 3;
constexpr size_t label_size = 10;

std::string date_text(int32_t n) {
    int month, day, year;
    if (store::day_number_to_date(n, month, day, year) != 0) return "00/00/00";
    return store::numeric_date(month, day, year);
}

// "00/00/00": the way to empty an entry.
bool typed_empty(const char* text) {
    int month, day, yy;
    return std::sscanf(text, "%d/%d/%d", &month, &day, &yy) == 3 && month == 0 && day == 0 && yy == 0;
}

// The day number a typed mm/dd/yy stands for, or no_date.
int32_t typed_day(const char* text) {
    int month, day, yy;
    if (std::sscanf(text, "%d/%d/%d", &month, &day, &yy) != 3 || yy < 0 || yy > 99) return store::no_date;
    return store::date_to_day_number(month, day, store::year_from_two_digits(yy));
}

// Edits a date at (row, col) in place; the key result of the line editor.
int edit_date(klconfig& c, int row, int col, char (&text)[9], const char* help_key) {
    return screen::edit_line(c.display, row, col, c.normal, date_type, text, help_key, c.help_path.c_str(), c.normal);
}

void set_text(char (&text)[9], const std::string& s) { std::snprintf(text, sizeof text, "%s", s.c_str()); }

void edit_label(klconfig& c, store::holiday_entry& h, int row) {
    char text[label_size + 1];
    for (size_t i = 0; i < label_size; ++i) text[i] = h.label[i] ? h.label[i] : ' ';  // a zero byte edits as a blank
    text[label_size] = 0;
    screen::edit_line(c.display, row, label_col, c.normal, 0, text, help_key::cvlabel, c.help_path.c_str(), c.normal);
    std::memcpy(h.label.data(), text, label_size);
}

enum class end_step { done, escaped, restart };

// The end date: until it is not before the start; one past the last accepted day starts over.
end_step edit_end(klconfig& c, store::holiday_entry& h, int row) {
    // A new entry's end is offered as its start; so is an end that a later start left behind it, which
    // would otherwise be refused at every Enter.
    if (h.end_day == 0 || h.end_day < h.start_day) h.end_day = h.start_day;
    for (;;) {
        char text[9];
        set_text(text, date_text(h.end_day));
        int result = edit_date(c, row, end_col, text, help_key::cedate);
        int32_t n = typed_day(text);
        if (n < h.start_day) {  // an impossible date (no_date) is always below
            show_note(c, "Invalid End Date", "");
            continue;
        }
        if (n > last_holiday_day) {
            show_note(c, "Invalid End Date", "");
            return end_step::restart;
        }
        h.end_day = n;
        return result == escape_result ? end_step::escaped : end_step::done;
    }
}

}  // namespace

void show_holidays(klconfig& c, int first, int last) {
    for (int i = first; i <= last; ++i) {
        const store::holiday_entry& h = c.settings.holidays[static_cast<size_t>(i)];
        int row = first_row + i;
        c.display.put_string(row, start_col, c.normal, h.start_day ? date_text(h.start_day) : std::string(8, ' '));
        c.display.put_string(row, end_col, c.normal, h.end_day ? date_text(h.end_day) : std::string(8, ' '));
        std::string label(h.label.data(), label_size);
        c.display.put_string(row, label_col, c.normal, h.start_day ? label.c_str() : "Empty     ");
    }
}

void edit_holiday(klconfig& c, int entry) {
    store::holiday_entry& h = c.settings.holidays[static_cast<size_t>(entry)];
    int row = first_row + entry;
    for (;;) {
        char text[9];
        if (h.start_day != 0) {
            set_text(text, date_text(h.start_day));
        } else {
            set_text(text, "00/00/00");
            h.end_day = 0;
            h.label.fill(' ');
        }
        int result = edit_date(c, row, start_col, text, help_key::csdate);
        int32_t n = typed_day(text);
        if (typed_empty(text)) {  // 00/00/00 empties the entry
            h.start_day = h.end_day = 0;
            h.label.fill(' ');
            return;
        }
        // A day that does not exist (02/29/27) is said to be wrong, as one out of the range is.
        if (n == store::no_date || n < first_holiday_day || n > last_holiday_day) {
            show_note(c, "Invalid Start Date", "");
            continue;
        }
        h.start_day = n;
        if (result == escape_result) return;
        end_step e = edit_end(c, h, row);
        if (e == end_step::restart) continue;
        if (e == end_step::escaped) return;
        edit_label(c, h, row);
        return;
    }
}

void holiday_menu(klconfig& c) {
    screen::display& d = c.display;
    screen::text_window w;
    screen::window_open(d, w, 0, 23, screen::box_single, 25, 34, c.normal, c.normal);
    d.put_string(1, 26, c.normal, "Holiday & Vacation Schedule");
    d.put_string(3, start_col, c.normal, "From Date");
    d.put_string(3, end_col, c.normal, "To Date");
    d.put_string(3, label_col, c.normal, "Description");
    show_holidays(c, 0, store::holiday_count - 1);
    run_list(c, {first_row, 24, 32, store::holiday_count, help_key::cvacsel}, [&c](int entry) {
        edit_holiday(c, entry);
        show_holidays(c, entry, entry);
        return true;
    });
    screen::window_close(d, w);
}

}  // namespace config
