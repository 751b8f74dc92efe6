#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "planner/form.h"
#include "planner/planner.h"
#include "planner/scopes.h"
#include "screen/field.h"
#include "screen/help.h"
#include "screen/window.h"
#include "store/calendar.h"
#include "store/record_rules.h"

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

// A record the store just handed out for a new entry: emptied, its place in the day's chain kept.
void clear_new_record(store::appt_record& r) {
    store::appt_record* next = r.next;
    r = store::appt_record{};
    r.next = next;
    r.length = 1;
}

void open_appointment_window(planner& p, screen::text_window& w) {
    screen::display& d = p.k.display;
    uint8_t box = p.colour(colour_role::entry_box);
    screen::window_open(d, w, 4, 25, screen::box_single, 6, 52, box, box);
    d.put_cell(4, 50, box, 0xC2);  // where the frame crosses the time map's separator
    d.put_string(5, 27, box, "Message:");
    d.put_string(6, 27, box, "Length of Appt.:");
    d.put_string(7, 27, box, "Place:");
    d.put_string(8, 27, box, "Travel Time:");
    d.put_string(8, 46, box, "Reminder Alarm:");
}

// The function box of an existing appointment: Modify (0), Delete, Move or Copy, or -1 for Escape.
int function_box(planner& p) {
    static const char* const items[] = {"Modify", "Delete", "Move", "Copy"};
    screen::menu_box menu;
    menu.row = 11, menu.col = 27, menu.width = 9, menu.height = 6;
    menu.border_attr = menu.text_attr = p.colour(colour_role::function_box);
    menu.help_file = p.k.help_path.c_str(), menu.help_key = help_key::funcbox;
    menu.item_count = 4, menu.current = 0, menu.close_on_exit = 1;
    int key = screen::menu_select(p.k.display, menu, items, p.colour(colour_role::help_box));
    return key == pc::ascii::enter ? menu.current : -1;
}

// What the appointment form edits beside the record's own texts.
struct appointment_entry {
    char length_text[21] = {};
    char alarm_text[2] = {};
    int16_t travel = 0;
    bool alarm_yes() const { return std::toupper(static_cast<unsigned char>(alarm_text[0])) == 'Y'; }
};

std::array<form_step, 5> appointment_steps(planner& p, store::appt_record& r, appointment_entry& e, bool is_new,
                                           int hour, int quarter) {
    const char* file = p.k.help_path.c_str();
    auto length_ok = [&r, &e, hour, quarter](int) {
        int length = 0;
        parse_length(e.length_text, length, hour, quarter);
        r.marks = 0;
        if (length < 1 || length > 60) return false;
        r.length = static_cast<uint8_t>(length);
        return true;
    };
    auto travel_ok = [&r, &e](int) {
        if (e.travel < 0 || e.travel > store::most_travel) return false;
        r.travel = static_cast<uint8_t>(e.travel);
        return true;
    };
    auto alarm_ok = [&e](int) {
        e.alarm_text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(e.alarm_text[0])));
        return e.alarm_text[0] == 'Y' || e.alarm_text[0] == 'N';
    };
    using screen::field_desc;
    // clang-format off
    return {{
        {field_desc{.row = 5, .col = 36, .width = 40, .type = screen::field_text, .text = r.message.data(), .help_file = file, .help_key = help_key::apptmsg},
         nullptr, nullptr, 1, 1, is_new ? form_cancel : 1},
        {field_desc{.row = 6, .col = 43, .width = 20, .type = screen::field_text, .text = e.length_text, .help_file = file, .help_key = help_key::apptlen, .holds_number = true},
         length_ok, help_key::msg26, 0, 2, form_done},
        {field_desc{.row = 7, .col = 36, .width = 40, .type = screen::field_text, .text = r.place.data(), .help_file = file, .help_key = help_key::apptplace},
         nullptr, nullptr, 1, 3, form_done},
        {field_desc{.row = 8, .col = 40, .width = 2, .type = screen::field_int, .number = &e.travel, .help_file = file, .help_key = help_key::traveltime},
         travel_ok, help_key::msg3, 2, 4, form_done},
        {field_desc{.row = 8, .col = 62, .width = 1, .type = screen::field_text, .text = e.alarm_text, .help_file = file, .help_key = help_key::apptalarm},
         alarm_ok, help_key::msg2, 3, form_confirm, form_done},
    }};
    // clang-format on
}

std::array<form_step, 4> reminder_steps(planner& p, store::appt_record& r, uint16_t& shown_hour, uint16_t& minute,
                                        char* letter) {
    const char* file = p.k.help_path.c_str();
    // The time as the field was entered: Escape restores it.
    auto time_ok = [&r, &shown_hour, &minute, letter, was_hour = shown_hour, was_minute = minute](int key) mutable {
        if (key == pc::ascii::esc && shown_hour <= 12 && minute <= 59) {  // the typed time is not taken
            shown_hour = was_hour, minute = was_minute;
            return true;
        }
        was_hour = shown_hour, was_minute = minute;
        if (shown_hour > 12 || minute > 59) return false;
        r.hour = static_cast<uint8_t>(reminder_hour(shown_hour, letter[0]));
        r.quarter = static_cast<uint8_t>(minute);
        return true;
    };
    auto letter_ok = [&r, &shown_hour, letter](int) {
        if (!std::strchr("AaPp ", letter[0]) || letter[0] == 0) return false;
        r.hour = static_cast<uint8_t>(reminder_hour(shown_hour, letter[0]));
        return true;
    };
    using screen::field_desc;
    // clang-format off
    return {{
        {field_desc{.row = 5, .col = 27, .type = screen::field_time, .part1 = &shown_hour, .part2 = &minute, .help_file = file, .help_key = help_key::ntime},
         time_ok, help_key::msg22, 1, 1, form_done},
        {field_desc{.row = 5, .col = 33, .width = 1, .type = screen::field_text, .text = letter, .help_file = file, .help_key = help_key::ntime},
         letter_ok, help_key::msg23, 0, 2, form_done},
        {field_desc{.row = 6, .col = 22, .width = 35, .type = screen::field_text, .text = r.place.data(), .help_file = file, .help_key = help_key::notedesc},
         nullptr, nullptr, 1, 3, form_done},
        // Escape too asks whether the entry is complete.
        {field_desc{.row = 7, .col = 22, .width = 35, .type = screen::field_text, .text = r.message.data(), .help_file = file, .help_key = help_key::notedesc},
         nullptr, nullptr, 2, form_confirm, form_confirm},
    }};
    // clang-format on
}

bool blank(const std::array<char, 41>& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c == 0 || c == ' '; });
}

// An appointment form ended in the middle: the record keeps what was typed as far as it goes (a length
// or travel time typed and valid, the alarm as its field says), the fields not reached their values; a
// new appointment with nothing typed is not kept.
void keep_cut_short(planner& p, store::appt_record& r, const appointment_entry& e, const appointment_entry& first,
                    bool is_new, int hour, int quarter) {
    bool typed = !blank(r.message) || !blank(r.place) || std::strcmp(e.length_text, first.length_text) != 0 ||
                 e.travel != first.travel || e.alarm_text[0] != first.alarm_text[0];
    if (is_new && !typed) {
        p.store.delete_record_at(p.k.view_month, p.k.view_day, p.k.view_year, hour, quarter, 0);
        return;
    }
    int length = 0;
    parse_length(e.length_text, length, hour, quarter);
    if (length >= 1 && length <= 60) r.length = static_cast<uint8_t>(length);
    if (e.travel >= 0 && e.travel <= store::most_travel) r.travel = static_cast<uint8_t>(e.travel);
    r.marks = static_cast<uint8_t>(e.alarm_yes() ? r.marks | store::mark_alarm : r.marks & ~store::mark_alarm);
}

// The reminder a line of the list shows, or a new one for an empty line; null when the day is full.
store::appt_record* reminder_on_line(planner& p, day_pin& pin, int line) {
    resident::kalend_state& k = p.k;
    // The list's rows point into the day cache; if the day left the cache since they were drawn,
    // draw the list again so they point at its records as they are now.
    store::day_slot* day = p.store.find_cached_day(k.view_month, k.view_day, k.view_year);
    auto in_day = [day](const store::appt_record* x) {
        for (const store::appt_record* y = day ? day->first : nullptr; y; y = y->next)
            if (y == x) return true;
        return false;
    };
    for (store::appt_record* x : p.reminder_rows)
        if (x && !in_day(x)) {
            draw_reminder_list(p);
            pin.repin();  // the drawing unpinned it
            break;
        }
    store::appt_record* r = line >= 0 && line < map_rows ? p.reminder_rows[static_cast<size_t>(line)] : nullptr;
    return r ? r : p.store.get_record(k.view_month, k.view_day, k.view_year, 0, 0, 1);
}

}  // namespace

void show_form(planner& p, std::span<const form_step> steps, uint8_t attr) {
    for (const form_step& s : steps) screen::edit_field(p.k.display, s.field, 0, attr, p.colour(colour_role::help_box));
}

int run_form(planner& p, std::span<const form_step> steps, uint8_t attr, int first, uint16_t typed) {
    uint8_t help = p.colour(colour_role::help_box);
    for (int i = first;;) {
        const form_step& s = steps[static_cast<size_t>(i)];
        int key = screen::edit_field(p.k.display, s.field, 1, attr, help, std::exchange(typed, uint16_t{0}));
        if (s.check && !s.check(key)) {
            if (s.message) show_message(p, s.message, 0);
            continue;
        }
        int next = key == pc::scan::up ? s.on_up : key == pc::ascii::esc ? s.on_esc : s.on_enter;
        if (next == form_confirm) next = show_message(p, help_key::msg4, 1) ? form_done : 0;
        if (next < 0) return next;
        i = next;
    }
}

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

void appointment_form(planner& p, int hour, int quarter, uint16_t typed) {
    resident::kalend_state& k = p.k;
    const int vm = k.view_month, vd = k.view_day, vy = k.view_year;
    if (store::date_to_day_number(vm, vd, vy) == store::no_date) return;  // no date the file can hold
    day_pin pin(p.store, vm, vd, vy);
    store::appt_record* r = p.store.get_record(vm, vd, vy, hour, quarter, 0);
    if (!r) return;
    screen::text_window w;
    open_appointment_window(p, w);
    bool is_new = r->length == 0;
    if (is_new) {
        clear_new_record(*r);
        r->hour = static_cast<uint8_t>(hour);
        r->quarter = static_cast<uint8_t>(quarter);
        r->marks = store::mark_alarm;
        r->travel = store::clamp_travel(k.applied.travel_time);
    }
    appointment_entry e;
    std::snprintf(e.length_text, sizeof e.length_text, " %d hrs. %d min.", r->length * 15 / 60, r->length * 15 % 60);
    e.alarm_text[0] = r->marks & store::mark_alarm ? 'Y' : 'N';
    e.travel = r->travel;
    std::array<form_step, 5> steps = appointment_steps(p, *r, e, is_new, hour, quarter);
    uint8_t box = p.colour(colour_role::entry_box);
    show_form(p, steps, box);

    if (!is_new) {
        int choice = function_box(p);
        if (choice != 0) {
            if (choice > 0) {  // Delete, Move or Copy, on a copy of the record
                store::appt_record copy = *r;
                copy.next = nullptr;
                run_function(p, choice, copy, slot_ref{vm, vd, vy, hour, quarter});
            }
            screen::window_close(k.display, w);
            pin.release();
            finish_action(p);
            if (choice > 0) draw_time_map(p);
            return;
        }
    }
    int ended;
    {
        const appointment_entry first = e;
        on_cut_short keep([&] { keep_cut_short(p, *r, e, first, is_new, hour, quarter); });
        // The character that opened the form for a new appointment is the first of its message.
        ended = run_form(p, steps, box, 0, is_new ? typed : 0);
    }
    if (ended == form_cancel) p.store.delete_record_at(vm, vd, vy, hour, quarter, 0);
    else if (e.alarm_yes()) r->marks |= store::mark_alarm;
    pin.release();
    if (is_today(p) && p.select_next_alarm) p.select_next_alarm(p);
    finish_action(p);
    screen::window_close(k.display, w);
    draw_time_map(p);
}

int reminder_form(planner& p, int line, uint16_t typed) {
    resident::kalend_state& k = p.k;
    screen::display& d = k.display;
    const int vm = k.view_month, vd = k.view_day, vy = k.view_year;
    if (store::date_to_day_number(vm, vd, vy) == store::no_date) return -1;
    day_pin pin(p.store, vm, vd, vy);
    store::appt_record* r = reminder_on_line(p, pin, line);
    if (!r) return -1;
    if (r->length != 0 && show_message(p, help_key::msg21, 1)) {
        r->marks |= store::mark_deleted;
        p.store.remove_record(vm, vd, vy, r);
        pin.release();
        if (p.select_next_alarm) p.select_next_alarm(p);
        finish_action(p);
        draw_reminder_list(p);
        return 0;
    }
    uint8_t box = p.colour(colour_role::entry_box);
    screen::text_window w;
    screen::window_open(d, w, 4, 20, screen::box_single, 5, 39, box, box);
    d.put_string(5, 22, box, "Time");
    const bool is_new = r->length == 0;
    if (is_new) {
        clear_new_record(*r);
        r->marks = store::mark_reminder;
    }
    uint16_t shown_hour = 0, minute = r->quarter;
    char letter[2] = {'a', 0};
    reminder_dial(r->hour, shown_hour, letter[0]);
    std::array<form_step, 4> steps = reminder_steps(p, *r, shown_hour, minute, letter);
    show_form(p, steps, box);
    {
        // Ended in the middle: the reminder keeps what was typed, its time when it is one, armed as
        // the form's end arms it; a new one with nothing typed is not kept.
        const uint16_t first_hour = shown_hour, first_minute = minute;
        const char first_letter = letter[0];
        on_cut_short keep([&] {
            bool time_typed = shown_hour != first_hour || minute != first_minute || letter[0] != first_letter;
            if (is_new && !time_typed && blank(r->place) && blank(r->message)) {
                r->marks |= store::mark_deleted;
                p.store.remove_record(vm, vd, vy, r);
                return;
            }
            if (shown_hour <= 12 && minute <= 59 && letter[0] && std::strchr("AaPp ", letter[0])) {
                r->hour = static_cast<uint8_t>(reminder_hour(shown_hour, letter[0]));
                r->quarter = static_cast<uint8_t>(minute);
            }
            r->marks =
                static_cast<uint8_t>((r->marks & ~(store::mark_alarm | store::mark_realarm)) | store::mark_alarm);
        });
        run_form(p, steps, box, 0, is_new ? typed : 0);
    }
    screen::edit_field(d, steps[0].field, 0, box, p.colour(colour_role::help_box));  // the time as it was taken
    // Every reminder leaves the form armed, due at its own time.
    r->marks = static_cast<uint8_t>((r->marks & ~(store::mark_alarm | store::mark_realarm)) | store::mark_alarm);
    screen::window_close(d, w);
    pin.release();
    if (is_today(p) && p.select_next_alarm) p.select_next_alarm(p);
    finish_action(p);
    draw_reminder_list(p);
    return 0;
}

}  // namespace planner
