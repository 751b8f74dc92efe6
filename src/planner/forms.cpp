#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "planner/planner.h"
#include "screen/field.h"
#include "screen/help.h"
#include "screen/window.h"
#include "store/calendar.h"

namespace planner {
namespace {

bool is_today(const planner& p) {
    return p.k.view_month == p.k.today_month && p.k.view_day == p.k.today_day && p.k.view_year == p.k.today_year;
}

// The first two runs of digits of a text; a run that is missing counts 0.
void digit_runs(const char* text, int64_t& first, int64_t& second) {
    int64_t runs[2] = {0, 0};
    int run = -1;
    bool in_digits = false;
    for (const char* c = text; *c; ++c) {
        bool digit = *c >= '0' && *c <= '9';
        if (digit && !in_digits && ++run >= 2) break;
        if (digit) runs[run] = std::min<int64_t>(runs[run] * 10 + (*c - '0'), 1'000'000);
        in_digits = digit;
    }
    first = runs[0];
    second = runs[1];
}

// The time a reminder's form shows for a stored hour: 12 o'clock noon is 12 p, midnight 12 a.
void reminder_dial(int hour, uint16_t& shown, char& letter) {
    if (hour == 0 || hour == 24) shown = 12, letter = 'a';
    else if (hour == 12) shown = 12, letter = 'p';
    else if (hour > 12) shown = static_cast<uint16_t>(hour - 12), letter = 'p';
    else shown = static_cast<uint16_t>(hour), letter = 'a';
}

// And the hour a typed time stands for: 12 p is noon, 12 a midnight, what is typed is what rings.
int reminder_hour(int typed, char letter) {
    bool pm = letter == 'p' || letter == 'P';
    if (typed == 12) return pm ? 12 : 0;
    return pm && typed != 0 ? typed + 12 : typed;
}

// The field that follows one left with `key`: Up goes back, Escape ends the form (0), others go on.
int step_after(int key, int step) { return key == pc::scan::up ? step - 1 : key == pc::ascii::esc ? 0 : step + 1; }

}  // namespace

int parse_length(const char* text, int& length, int hour, int quarter) {
    char copy[21] = {};
    std::strncpy(copy, text, 20);
    bool relative = copy[0] == '-' || (copy[0] && copy[1] == '-');
    int64_t h, m;
    digit_runs(copy, h, m);
    int64_t q = (m > 0) + (m > 15) + (m > 30) + (m > 45);
    int64_t result;
    if (!relative) {
        result = 4 * h + q;
    } else {
        if (hour > 12 && h < 13) h += 12;
        int64_t end = 4 * h + q, start = 4 * hour + quarter;
        result = end - start;
        if (end < start) result += 48;
    }
    length = static_cast<int>(std::clamp<int64_t>(result, -1'000'000, 1'000'000));
    return 0;
}

void appointment_form(planner& p, int hour, int quarter) {
    resident::kalend_state& k = p.k;
    screen::display& d = k.display;
    const int vm = k.view_month, vd = k.view_day, vy = k.view_year;
    uint8_t box = p.colour(colour_role::entry_box), help = p.colour(colour_role::help_box);
    p.store.pin_day(vm, vd, vy);
    store::appt_record* r = p.store.get_record(vm, vd, vy, hour, quarter, 0);
    if (!r) {
        p.store.unpin_day(vm, vd, vy);
        return;
    }
    screen::text_window w;
    screen::window_open(d, w, 4, 25, screen::box_single, 6, 52, box, box);
    d.put_cell(4, 50, box, 0xC2);  // where the frame crosses the time map's separator
    d.put_string(5, 27, box, "Message:");
    d.put_string(6, 27, box, "Length of Appt.:");
    d.put_string(7, 27, box, "Place:");
    d.put_string(8, 27, box, "Travel Time:");
    d.put_string(8, 46, box, "Reminder Alarm:");

    bool is_new = r->length == 0;
    if (is_new) {
        store::appt_record* next = r->next;
        *r = store::appt_record{};
        r->next = next;
        r->hour = static_cast<uint8_t>(hour);
        r->quarter = static_cast<uint8_t>(quarter);
        r->length = 1;
        r->marks = store::mark_alarm;
        r->travel = static_cast<uint8_t>(std::clamp(k.applied.travel_time, 0, 59));
    }
    char length_text[21];
    std::snprintf(length_text, sizeof length_text, " %d hrs. %d min.", r->length * 15 / 60, r->length * 15 % 60);
    char alarm_text[2] = {r->marks & store::mark_alarm ? 'Y' : 'N', 0};
    int16_t travel = r->travel;
    const char* file = k.help_path.c_str();
    screen::field_desc fields[5] = {
        {.row = 5, .col = 36, .width = 40, .type = screen::field_text, .text = r->message.data(), .help_file = file, .help_key = "apptmsg"},
        {.row = 6, .col = 43, .width = 20, .type = screen::field_text, .text = length_text, .help_file = file, .help_key = "apptlen"},
        {.row = 7, .col = 36, .width = 40, .type = screen::field_text, .text = r->place.data(), .help_file = file, .help_key = "apptplace"},
        {.row = 8, .col = 40, .width = 2, .type = screen::field_int, .number = &travel, .help_file = file, .help_key = "traveltime"},
        {.row = 8, .col = 62, .width = 1, .type = screen::field_text, .text = alarm_text, .help_file = file, .help_key = "apptalarm"},
    };
    for (const screen::field_desc& f : fields) screen::edit_field(d, f, 0, box, help);

    auto finish = [&](bool created) {
        if (created && std::toupper(static_cast<unsigned char>(alarm_text[0])) == 'Y') r->marks |= store::mark_alarm;
        p.store.unpin_day(vm, vd, vy);
        if (is_today(p) && p.select_next_alarm) p.select_next_alarm(p);
        screen::window_close(d, w);
        draw_time_map(p);
    };

    if (!is_new) {
        static const char* const items[] = {"Modify", "Delete", "Move", "Copy"};
        screen::menu_box menu;
        menu.row = 11, menu.col = 27, menu.width = 9, menu.height = 6;
        menu.border_attr = menu.text_attr = p.colour(colour_role::function_box);
        menu.help_file = file, menu.help_key = "funcbox";
        menu.item_count = 4, menu.current = 0, menu.close_on_exit = 1;
        int key = screen::menu_select(d, menu, items, help);
        if (key != 13) {
            screen::window_close(d, w);
            p.store.unpin_day(vm, vd, vy);
            return;
        }
        if (menu.current != 0) {  // Delete, Move and Copy come with a later part of the planner
            if (p.function_dialog) p.function_dialog(p, menu.current, *r, hour, quarter);
            else d.beep();
            screen::window_close(d, w);
            p.store.unpin_day(vm, vd, vy);
            draw_time_map(p);
            return;
        }
    }

    for (int step = 1; step != 0;) {
        if (step == 1) {
            int key = screen::edit_field(d, fields[0], 1, box, help);
            if (key == pc::ascii::esc && is_new) {
                p.store.delete_record_at(vm, vd, vy, hour, quarter, 0);
                finish(false);
                return;
            }
            step = 2;
        } else if (step == 2) {
            int key = screen::edit_field(d, fields[1], 1, box, help);
            int length = 0;
            parse_length(length_text, length, hour, quarter);
            r->marks = 0;
            if (length < 1 || length > 60) {
                show_message(p, "msg26", 0);
                continue;
            }
            r->length = static_cast<uint8_t>(length);
            step = step_after(key, 2);
        } else if (step == 3) {
            step = step_after(screen::edit_field(d, fields[2], 1, box, help), 3);
        } else if (step == 4) {
            int key = screen::edit_field(d, fields[3], 1, box, help);
            if (travel < 0 || travel > 59) {
                show_message(p, "msg3", 0);
                continue;
            }
            r->travel = static_cast<uint8_t>(travel);
            step = step_after(key, 4);
        } else {
            int key = screen::edit_field(d, fields[4], 1, box, help);
            alarm_text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(alarm_text[0])));
            if (alarm_text[0] != 'Y' && alarm_text[0] != 'N') {
                show_message(p, "msg2", 0);
                continue;
            }
            step = step_after(key, 5);
            if (step == 6) step = show_message(p, "msg4", 1) ? 0 : 1;  // complete? N edits it all again
        }
    }
    finish(true);
}

int reminder_form(planner& p, int line) {
    resident::kalend_state& k = p.k;
    screen::display& d = k.display;
    const int vm = k.view_month, vd = k.view_day, vy = k.view_year;
    uint8_t box = p.colour(colour_role::entry_box), help = p.colour(colour_role::help_box);
    p.store.pin_day(vm, vd, vy);
    // The list's rows point into the day cache; if the day left the cache since they were drawn,
    // draw the list again so they point at its records as they are now.
    store::day_slot* day = p.store.find_cached_day(vm, vd, vy);
    auto in_day = [day](const store::appt_record* x) {
        for (const store::appt_record* y = day ? day->first : nullptr; y; y = y->next)
            if (y == x) return true;
        return false;
    };
    for (store::appt_record* x : p.reminder_rows)
        if (x && !in_day(x)) {
            draw_reminder_list(p);
            p.store.pin_day(vm, vd, vy);  // the drawing unpinned it: pins do not nest
            break;
        }
    store::appt_record* r = line >= 0 && line < map_rows ? p.reminder_rows[static_cast<size_t>(line)] : nullptr;
    if (!r) {
        r = p.store.get_record(vm, vd, vy, 0, 0, 1);
        if (!r) {
            p.store.unpin_day(vm, vd, vy);
            return -1;
        }
    } else if (show_message(p, "msg21", 1)) {
        r->marks |= store::mark_deleted;
        p.store.remove_record(vm, vd, vy, r);
        p.store.unpin_day(vm, vd, vy);
        if (p.select_next_alarm) p.select_next_alarm(p);
        draw_reminder_list(p);
        return 0;
    }
    screen::text_window w;
    screen::window_open(d, w, 4, 20, screen::box_single, 5, 39, box, box);
    d.put_string(5, 22, box, "Time");
    if (r->length == 0) {
        store::appt_record* next = r->next;
        *r = store::appt_record{};
        r->next = next;
        r->length = 1;
        r->marks = store::mark_reminder;
    }
    uint16_t shown_hour = 0, minute = r->quarter;
    char letter[2] = {'a', 0};
    reminder_dial(r->hour, shown_hour, letter[0]);
    const char* file = k.help_path.c_str();
    screen::field_desc fields[4] = {
        {.row = 5, .col = 27, .type = screen::field_time, .part1 = &shown_hour, .part2 = &minute, .help_file = file, .help_key = "ntime"},
        {.row = 5, .col = 33, .width = 1, .type = screen::field_text, .text = letter, .help_file = file, .help_key = "ntime"},
        {.row = 6, .col = 22, .width = 35, .type = screen::field_text, .text = r->place.data(), .help_file = file, .help_key = "notedesc"},
        {.row = 7, .col = 22, .width = 35, .type = screen::field_text, .text = r->message.data(), .help_file = file, .help_key = "notedesc"},
    };
    for (const screen::field_desc& f : fields) screen::edit_field(d, f, 0, box, help);

    for (int step = 1; step != 0;) {
        if (step == 1) {
            uint16_t was_hour = shown_hour, was_minute = minute;
            int key = screen::edit_field(d, fields[0], 1, box, help);
            if (shown_hour > 12 || minute > 59) {
                show_message(p, "msg22", 0);
                continue;
            }
            if (key == pc::ascii::esc) {  // the typed time is not taken
                shown_hour = was_hour, minute = was_minute;
                screen::edit_field(d, fields[0], 0, box, help);
                break;
            }
            r->hour = static_cast<uint8_t>(reminder_hour(shown_hour, letter[0]));
            r->quarter = static_cast<uint8_t>(minute);
            step = 2;
        } else if (step == 2) {
            int key = screen::edit_field(d, fields[1], 1, box, help);
            if (!std::strchr("AaPp ", letter[0]) || letter[0] == 0) {
                show_message(p, "msg23", 0);
                continue;
            }
            r->hour = static_cast<uint8_t>(reminder_hour(shown_hour, letter[0]));
            step = step_after(key, 2);
        } else if (step == 3) {
            step = step_after(screen::edit_field(d, fields[2], 1, box, help), 3);
        } else if (screen::edit_field(d, fields[3], 1, box, help) == pc::scan::up) {
            step = 3;
        } else {  // Escape too asks whether the entry is complete
            step = show_message(p, "msg4", 1) ? 0 : 1;
        }
    }
    // Every reminder leaves the form armed, due at its own time.
    r->marks = static_cast<uint8_t>((r->marks & ~(store::mark_alarm | store::mark_realarm)) | store::mark_alarm);
    screen::window_close(d, w);
    p.store.unpin_day(vm, vd, vy);
    if (is_today(p) && p.select_next_alarm) p.select_next_alarm(p);
    draw_reminder_list(p);
    return 0;
}

}  // namespace planner
