// The boxes that ask delete, move and copy for a target: a date and a time on the time map, or a date.
#include <array>
#include <cctype>
#include <cstring>

#include "planner/form.h"
#include "planner/scopes.h"
#include "screen/help.h"
#include "screen/window.h"
#include "store/calendar.h"

namespace planner {
namespace {

// What the boxes' fields hold: the date, and the time on a 12-hour dial.
struct typed_moment {
    // The year is years since 1900; the field shows it as two digits and keeps its century when they are
    // left as shown, so a date of 2090 offered and accepted is refused by the check, never read as 1990.
    uint16_t month = 1, day = 1, year = 0, hour = 0, minute = 0;
    char ampm[3] = "am";
    bool pm() const { return std::toupper(static_cast<unsigned char>(ampm[0])) == 'P'; }
    // 12 pm is noon and 12 am the hour after 23; 0 pm is noon as well.
    int hour_24() const {
        if (pm()) return hour == 12 || hour == 0 ? 12 : hour + 12;
        return hour == 12 ? 24 : hour;
    }
};

typed_moment typed_from(const slot_ref& s) {
    typed_moment t;
    t.month = static_cast<uint16_t>(s.month), t.day = static_cast<uint16_t>(s.day);
    t.year = static_cast<uint16_t>(s.year);
    // Hour 24 is offered as 12 am, which reads back as 24: a move keeps the time.
    bool pm = s.hour >= 12 && s.hour != 24;
    t.hour = static_cast<uint16_t>(s.hour > 12 ? s.hour - 12 : s.hour);
    t.minute = static_cast<uint16_t>(s.quarter * 15);
    std::memcpy(t.ampm, pm ? "pm" : "am", 3);
    return t;
}

form_step date_step(planner& p, typed_moment& t, int on_enter) {
    auto ok = [&t](int key) { return key == pc::ascii::esc || store::valid_typed_date(t.month, t.day, t.year); };
    screen::field_desc f{.row = 10,
                         .col = 2,
                         .type = screen::field_date,
                         .part1 = &t.month,
                         .part2 = &t.day,
                         .part3 = &t.year,
                         .help_file = p.k.help_path.c_str(),
                         .help_key = help_key::mdate};
    return {f, ok, help_key::msg7, 0, on_enter, form_cancel};
}

void open_date_box(planner& p, screen::text_window& w, int width) {
    uint8_t box = p.colour(colour_role::date_box);
    screen::window_open(p.k.display, w, 9, 0, screen::box_single, 3, width, box, box);
}

}  // namespace

int ask_date_time(planner& p, slot_ref& target) {
    typed_moment t = typed_from(target);
    const char* file = p.k.help_path.c_str();
    auto time_ok = [&t](int key) { return key == pc::ascii::esc || (t.hour <= 12 && t.minute <= 59); };
    auto ampm_ok = [&t](int key) {
        char c = static_cast<char>(std::toupper(static_cast<unsigned char>(t.ampm[0])));
        return key == pc::ascii::esc || c == 'A' || c == 'P';
    };
    const std::array<form_step, 3> steps = {{
        date_step(p, t, 1),
        {screen::field_desc{.row = 10,
                            .col = 11,
                            .type = screen::field_time,
                            .part1 = &t.hour,
                            .part2 = &t.minute,
                            .help_file = file,
                            .help_key = help_key::mtime},
         time_ok, help_key::msg6, 0, 2, form_cancel},
        {screen::field_desc{.row = 10,
                            .col = 17,
                            .width = 2,
                            .type = screen::field_text,
                            .text = t.ampm,
                            .help_file = file,
                            .help_key = help_key::mtime},
         ampm_ok, help_key::msg8, 1, form_confirm, form_cancel},
    }};
    screen::text_window w;
    open_date_box(p, w, 22);
    uint8_t box = p.colour(colour_role::date_box);
    show_form(p, steps, box);
    const int start_hour = p.k.settings.block.get(store::setting::start_hour);
    for (int first = 0;;) {
        if (run_form(p, steps, box, first) == form_cancel) {
            screen::window_close(p.k.display, w);
            return 27;
        }
        if (t.hour_24() >= start_hour && t.hour_24() <= start_hour + 14) break;
        show_message(p, help_key::msg9, 0);  // not on the time map
        first = 1;
    }
    target = {t.month, t.day, t.year, t.hour_24(), t.minute / 15};
    screen::window_close(p.k.display, w);
    return 0;
}

int ask_date(planner& p, slot_ref& target) {
    typed_moment t = typed_from(target);
    const std::array<form_step, 1> steps = {date_step(p, t, form_confirm)};
    screen::text_window w;
    open_date_box(p, w, 12);
    uint8_t box = p.colour(colour_role::date_box);
    show_form(p, steps, box);
    int result = run_form(p, steps, box) == form_cancel ? 27 : 0;
    if (result == 0) target.month = t.month, target.day = t.day, target.year = t.year;
    screen::window_close(p.k.display, w);
    return result;
}

}  // namespace planner
