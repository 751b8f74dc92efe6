// Miscellaneous options: the seven alarm and display settings in one window, each with its own editor.
// Bounds and help texts come from the settings table; what is typed is checked before it is kept.
#include <cstdio>

#include "config/config.h"
#include "screen/field.h"
#include "screen/window.h"

namespace config {
namespace {

constexpr int top_row = 2, title_row = 3, first_row = 5, value_col = 40;

struct option_row {
    std::string_view label;
    store::setting id;
    int digits;                           // the edit text: the value in this many digits, zero-padded; 0: a Y/N option
    std::string_view message1, message2;  // for a value the setting does not accept
};
constexpr option_row option_rows[] = {
    {"Default Alarm", store::setting::default_alarm, 0, "", ""},
    {"Start Hour", store::setting::start_hour, 2, "Starting hour must be 4 am to 10 am", ""},
    {"Alarm Length", store::setting::alarm_length, 4, "", ""},
    {"Travel Time", store::setting::travel_time, 2, "Pre alarm time must be less than 60", ""},
    {"Alarm Frequency", store::setting::alarm_frequency, 5, "Frequency must be 50 to 15000", ""},
    {"Alarm Reshow Time", store::setting::reshow_time, 2, "Invalid Reshow Time", "must be 0 to 60"},
    {"Calendar Mode", store::setting::calendar_mode, 0, "", ""},
};
constexpr int option_count = static_cast<int>(std::size(option_rows));
// The window: its top border, the title, a blank line, a line an option, the bottom border.
constexpr int window_height = first_row - top_row + option_count + 1;

enum line_type { free_text = 0, number_text = 2 };

std::string help_key_of(const option_row& o) { return std::string(store::def_of(o.id).help_key); }

void edit_yes_no(klconfig& c, const option_row& o, int row) {
    char text[2] = {c.settings.block.get(o.id) ? 'Y' : 'N', 0};
    for (;;) {
        screen::edit_line(c.display, row, value_col, c.normal, free_text, text, help_key_of(o).c_str(),
                          c.help_path.c_str(), c.normal);
        if (text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
        if (text[0] == 'Y' || text[0] == 'N') break;
        c.display.beep();
        show_note(c, "Must enter Y or N", "");
    }
    c.settings.block.set(o.id, text[0] == 'Y');
}

// The value is kept only once the setting accepts it; until then the editor opens again on what was typed.
void edit_number(klconfig& c, const option_row& o, int row) {
    const store::setting_def& def = store::def_of(o.id);
    int value = c.settings.block.get(o.id);
    for (;;) {
        char text[16];
        std::snprintf(text, sizeof text, "%0*d", o.digits, value);
        screen::edit_line(c.display, row, value_col, c.normal, number_text, text, help_key_of(o).c_str(),
                          c.help_path.c_str(), c.normal);
        int typed;
        if (std::sscanf(text, "%d", &typed) == 1) value = typed;  // no number: the value stays
        if (def.accepts(value)) break;
        c.display.beep();
        show_note(c, o.message1, o.message2);
    }
    c.settings.block.set(o.id, value);
}

void show_value(klconfig& c, const option_row& o, int row) {
    int v = c.settings.block.get(o.id);
    std::string text = o.digits ? std::to_string(v) : std::string(1, v ? 'Y' : 'N');
    c.display.put_string(row, value_col, c.normal, text);
}

}  // namespace

void misc_options(klconfig& c) {
    screen::display& d = c.display;
    screen::text_window w;
    screen::window_open(d, w, top_row, 10, screen::box_single, window_height, 60, c.normal, c.normal);
    d.put_string(title_row, 20, c.normal, "Miscellaneous Options");
    for (int i = 0; i < option_count; ++i) {
        d.put_string(first_row + i, 12, c.normal, option_rows[i].label);
        show_value(c, option_rows[i], first_row + i);
    }
    run_list(c, {first_row, 11, 28, option_count, help_key::cmisc}, [&c](int index) {
        const option_row& o = option_rows[index];
        if (o.digits) edit_number(c, o, first_row + index);
        else edit_yes_no(c, o, first_row + index);
        return true;
    });
    screen::window_close(d, w);
}

}  // namespace config
