// The purge: every appointment and reminder from one date to another leaves kalend.idx, through the
// store and its lock, so the dates' entries and blocks are free for new ones.
#include "config/config.h"
#include "screen/field.h"
#include "screen/help.h"
#include "screen/window.h"
#include "store/calendar.h"
#include "store/database.h"

namespace config {
namespace {

struct typed_date {
    uint16_t month = 0, day = 0, year = 0;  // year since 1900, typed as two digits
};

screen::field_desc date_field(klconfig& c, typed_date& t, int row) {
    screen::field_desc f;
    f.row = row;
    f.col = 38;
    f.type = screen::field_date;
    f.part1 = &t.month;
    f.part2 = &t.day;
    f.part3 = &t.year;
    f.help_file = c.help_path.c_str();
    f.help_key = help_key::purgedate;
    return f;
}

// Edits the date until it is a real one; the key that ended the edit, Esc included.
int edit_date(klconfig& c, const screen::field_desc& f, typed_date& t) {
    for (;;) {
        int key = screen::edit_field(c.display, f, 1, c.reverse, c.normal);
        t.year = static_cast<uint16_t>(store::year_from_two_digits(store::two_digit_year(t.year)));  // as typed
        if (key == pc::ascii::esc) return key;
        if (purge_check_date(c, t.month, t.day, t.year) == 0) return key;
    }
}

// Empties every day from `from` to `to`; nothing when from is the later one.  The store is opened only
// now, so a planner that holds the database meanwhile loses nothing and klconfig holds it no longer
// than the purge takes; when it cannot be had the store says why and nothing changes.  A purge the
// disk refuses asks whether to try again (after making room) or to leave it undone.
void purge_range(klconfig& c, const typed_date& from, const typed_date& to) {
    bool again = false;
    store::appointment_store db(c.dir + "/kalend.idx", [&c, &again](const store::notice& n) {
        const screen::help_fill fill[] = {{"{date}", n.dates}, {"{reason}", n.reason}, {"{file}", n.file}};
        bool not_saved = n.key == screen::help_key::msg29 || n.key == screen::help_key::msg30;
        int answer = screen::help_box(c.display, not_saved ? screen::help_key::msg37 : n.key.c_str(), not_saved ? 1 : 0,
                                      3, 1, c.normal, c.help_path.c_str(), fill);
        again = not_saved && answer == 1;
    });
    db.set_holder([&c] { return std::to_string(c.machine.now_tick()) + "\n" + c.holder_name; });
    if (db.open_store() != 0) return;
    if (db.read_only()) {  // nothing of the purge could be saved
        const screen::help_fill fill[] = {{"{reason}", db.read_only_reason()}};
        screen::help_box(c.display, screen::help_key::msg33, 0, 3, 1, c.normal, c.help_path.c_str(), fill);
        return;
    }
    int32_t first = store::date_to_day_number(from.month, from.day, from.year);
    int32_t last = store::date_to_day_number(to.month, to.day, to.year);
    for (int32_t n = first; n <= last; ++n) {
        int month, day, year;
        if (store::day_number_to_date(n, month, day, year) == 0) db.empty_day(month, day, year);
    }
    do again = false;
    while (!db.commit_action() && again);
    db.close_store(store::appointment_store::closing::quiet);  // what was not saved was left knowingly
}

}  // namespace

int purge_check_date(klconfig& c, int month, int day, int year) {
    if (store::valid_typed_date(month, day, year)) return 0;
    show_note(c, "Invalid Date", "");
    return -1;
}

void purge_days(klconfig& c) {
    screen::display& d = c.display;
    screen::text_window w;
    screen::window_open(d, w, 10, 25, screen::box_single, 4, 23, c.reverse, c.reverse);
    d.put_string(11, 27, c.reverse, "From Date:");
    d.put_string(12, 27, c.reverse, "  To Date:");
    typed_date from, to;
    const screen::field_desc from_field = date_field(c, from, 11), to_field = date_field(c, to, 12);
    screen::edit_field(d, from_field, 0, c.reverse, c.normal);
    screen::edit_field(d, to_field, 0, c.reverse, c.normal);
    for (;;) {
        if (edit_date(c, from_field, from) == pc::ascii::esc) break;
        int key = edit_date(c, to_field, to);
        if (key == pc::ascii::esc) break;
        if (key == pc::scan::up) continue;  // back to the from date, both as typed
        if (screen::message_box(d, "Are you sure you want to delete these dates from", "the data base?", 1,
                                screen::message_colouring::config) == 1)
            purge_range(c, from, to);
        break;
    }
    screen::window_close(d, w);
}

}  // namespace config
