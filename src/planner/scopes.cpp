/*
 * Turns a choice of delete, move or copy into changes in the appointment store. run_function opens
 * the list for the choice and hands the row picked to delete_scope, move_scope or copy_scope,
 * which ask for a confirmation or a target before they act. Spans are deleted by delete_range,
 * repetitions work through a list of day numbers, and whatever is copied or moved passes through
 * place_copy. A move is a copy followed by a deletion, so the source stays when the copy fails.
 * The source day is pinned meanwhile, and after a change the next alarm is chosen again.
 */
#include "planner/scopes.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <span>

#include "planner/form.h"
#include "planner/scope_parts.h"
#include "screen/help.h"
#include "screen/window.h"
#include "store/calendar.h"

namespace planner {
namespace {

using scope_parts::at_day;
using scope_parts::day_number;
using scope_parts::end_of_day;
using scope_parts::last_day;

// ---------------------------------------------------------------------------------------------------------
// The pick lists

struct pick_list {
    // The height is the number of items plus two: 12 items make 14, 2 make 4, 5 make 7. An item
    // added to a list needs a taller box too.
    int width, height;
    colour_role colour;
    const char* help_key;
    std::span<const char* const> items;
};

// The row picked comes back as an index and is used directly as a delete_item, so a text moved
// here without its enumerator would run another action.
constexpr const char* delete_items[] = {"This appointment",
                                        "All appointments this day",
                                        "All appointments this week",
                                        "All appointments this month",
                                        "Rest of this day",
                                        "Rest of this week",
                                        "Rest of this month",
                                        "All appointments until...",
                                        "Appointments on same day every week until...",
                                        "Appointments on same day every other week until...",
                                        "Appointments on same day of month until...",
                                        "Appointments on same date of month until..."};
constexpr const char* move_items[] = {"This appointment to another date/time", "All appointments today to another day"};
constexpr const char* copy_items[] = {"Another day/time", "Same day of week until...",
                                      "Same day every other week until...", "Same day of month until...",
                                      "Same date of month until..."};
// The items of the lists, in their order.
enum delete_item {
    delete_this,
    delete_day,
    delete_week,
    delete_month,
    delete_rest_of_day,
    delete_rest_of_week,
    delete_rest_of_month,
    delete_until,
    delete_weekly,
    delete_fortnightly,
    delete_monthly_weekday,
    delete_monthly_date,
};
enum move_item { move_this, move_whole_day };
enum copy_item { copy_this, copy_weekly, copy_fortnightly, copy_monthly_weekday, copy_monthly_date };
// The four repetitions, in the order both lists give them.
enum repetition_kind { weekly, fortnightly, monthly_weekday, monthly_date };
// The scopes find the kind by subtracting their list's weekly item, so the four must stand
// together: 11 - 8 and 4 - 1 both give 3. Just the distance from first to last is checked; two
// swapped in between would still compile.
static_assert(delete_monthly_date - delete_weekly == monthly_date && copy_monthly_date - copy_weekly == monthly_date);

constexpr pick_list delete_list{53, 14, colour_role::delete_box, help_key::deletebox, delete_items};
constexpr pick_list move_list{48, 4, colour_role::move_box, help_key::movebox, move_items};
constexpr pick_list copy_list{38, 7, colour_role::copy_box, help_key::copybox, copy_items};

// ---------------------------------------------------------------------------------------------------------
// The actions

int32_t week_monday(int32_t s) {
    // Weeks run from Monday to Sunday. Weekday 0 is the Sunday that ends the week, so it goes back
    // six days; weekday 3 goes back two.
    int w = store::weekday(s);
    return w == 0 ? s - 6 : s - w + 1;
}

int32_t month_last(int32_t s) {
    slot_ref d = at_day(s, 0, 0);
    return store::date_to_day_number(d.month, store::days_in_month(d.month, d.year), d.year);
}

// The appointment starting at the source's hour and quarter on each day, whichever it is.
void delete_at_each(planner& p, const std::vector<int32_t>& days, const slot_ref& s) {
    // Days without an appointment at that time are passed over. When a day cannot be loaded the
    // rest are left alone, but what was deleted before stays deleted.
    for (int32_t n : days) {
        slot_ref t = at_day(n, s.hour, s.quarter);
        store::day_slot* day = p.store.load_day(t.month, t.day, t.year);
        if (!day) return;  // the cache has no room: said by the store
        if (p.store.find_record(*day, t.hour, t.quarter, 0))
            p.store.delete_record_at(t.month, t.day, t.year, t.hour, t.quarter, 0);
    }
}

// Copies at the source's hour and quarter; a refused day is passed over, a data base without room ends it.
void copy_to_each(planner& p, const std::vector<int32_t>& days, const store::appt_record& r, const slot_ref& s) {
    for (int32_t n : days)
        if (place_copy(p, r, at_day(n, s.hour, s.quarter)) == place_no_room) return;
}

// The until date of a repetition, or no_date after Escape.
int32_t ask_until(planner& p, const slot_ref& s) {
    slot_ref until = s;
    return ask_date(p, until) == 0 ? day_number(until) : store::no_date;
}

// A deletion starts with the source day itself, a copy one step later, because the source day
// already holds the appointment. Weekly from day 100 until day 121, a deletion visits 100, 107,
// 114 and 121, a copy 107, 114 and 121.
std::vector<int32_t> repetition(int kind, int32_t s, bool for_copy, int32_t until) {
    switch (kind) {
    case weekly: return weekly_dates(for_copy ? s + 7 : s, 7, until);
    case fortnightly: return weekly_dates(for_copy ? s + 14 : s, 14, until);
    case monthly_weekday: return monthly_weekday_dates(s, for_copy, until);
    default: return monthly_date_dates(s, for_copy, until);
    }
}

// False means that a question was declined or a date box left with Escape, and then nothing has
// been deleted.
bool delete_scope(planner& p, int item, const slot_ref& s) {
    const int32_t n = day_number(s);
    // Asks first, then deletes from the given moment to the end of day `to`; hour 99 lies after
    // every stored start, so the last day has no upper limit.
    auto range = [&](const char* question, int32_t from, int fh, int fq, int32_t to) {
        if (!show_message(p, question, 1)) return false;
        delete_range(p, from, fh, fq, to, end_of_day, end_of_day);
        return true;
    };
    switch (item) {
    case delete_this:
        if (!show_message(p, help_key::msg5, 1)) return false;
        p.store.delete_record_at(s.month, s.day, s.year, s.hour, s.quarter, 0);
        return true;
    case delete_day: return range(help_key::msg14, n, 0, 0, n);
    case delete_week: return range(help_key::msg15, week_monday(n), 0, 0, week_monday(n) + 6);
    // Going back s.day - 1 days gives the first of the month: from the 17th, 16 days back.
    case delete_month: return range(help_key::msg16, n - s.day + 1, 0, 0, month_last(n));
    // The "rest" items begin at the source's own start, so the chosen appointment goes too.
    case delete_rest_of_day: return range(help_key::msg17, n, s.hour, s.quarter, n);
    case delete_rest_of_week: return range(help_key::msg18, n, s.hour, s.quarter, week_monday(n) + 6);
    case delete_rest_of_month: return range(help_key::msg19, n, s.hour, s.quarter, month_last(n));
    case delete_until: {
        slot_ref until = s;
        if (ask_date_time(p, until) != 0 || !show_message(p, help_key::msg20, 1)) return false;
        // An end before the source deletes nothing: the day loop does not run, or on the same day
        // each record fails one of the two limits.
        delete_range(p, n, s.hour, s.quarter, day_number(until), until.hour, until.quarter);
        return true;
    }
    default: {
        int32_t until = ask_until(p, s);
        if (until == store::no_date || !show_message(p, help_key::msg20, 1)) return false;
        delete_at_each(p, repetition(item - delete_weekly, n, false, until), s);
        return true;
    }
    }
}

bool move_scope(planner& p, int item, const store::appt_record& copy, const slot_ref& s) {
    slot_ref target = s;
    if (item == move_this) {
        if (ask_date_time(p, target) != 0) return false;
        // The original goes only once its copy stands; a refused or failed copy leaves it where it
        // was.
        if (place_copy(p, copy, target) == 0) p.store.delete_record_at(s.month, s.day, s.year, s.hour, s.quarter, 0);
        return true;
    }
    if (ask_date(p, target) != 0) return false;
    store::day_slot* day = p.store.load_day(s.month, s.day, s.year);
    // place_copy loads the target day during this walk; the pin taken in run_function holds the
    // source day and its chain meanwhile.
    for (store::appt_record* r = day ? day->first : nullptr; r;) {
        store::appt_record* next = r->next;  // a record placed leaves the chain
        if (!(r->marks & store::mark_deleted) && !r->is_reminder()) {
            store::appt_record moving = *r;
            // The date asked for stays, while each appointment keeps its own time of day.
            target.hour = moving.hour, target.quarter = moving.quarter;
            int placed = place_copy(p, moving, target);
            if (placed == 0) p.store.delete_record_at(s.month, s.day, s.year, moving.hour, moving.quarter, 0);
            // A refused appointment stays on the source day and the next is tried; without room
            // the rest would fail as well, so the walk ends.
            if (placed == place_no_room) break;
        }
        r = next;
    }
    return true;
}

bool copy_scope(planner& p, int item, const store::appt_record& copy, const slot_ref& s) {
    if (item == copy_this) {
        slot_ref target = s;
        if (ask_date_time(p, target) != 0) return false;
        place_copy(p, copy, target);
        return true;
    }
    int32_t until = ask_until(p, s);
    if (until == store::no_date) return false;
    copy_to_each(p, repetition(item - copy_weekly, day_number(s), true, until), copy, s);
    return true;
}

}  // namespace

bool run_function(planner& p, int choice, const store::appt_record& copy, const slot_ref& source) {
    if (choice < choice_delete || choice > choice_copy || day_number(source) == store::no_date) return false;
    const pick_list& list = choice == choice_delete ? delete_list : choice == choice_move ? move_list : copy_list;
    // Must be held before the menu opens and until the action is done, since the actions load
    // other days into the same cache.
    day_pin pin(p.store, source.month, source.day, source.year);
    screen::menu_box menu;
    menu.row = 10, menu.col = 1, menu.width = list.width, menu.height = list.height;
    menu.border_attr = menu.text_attr = p.colour(list.colour);
    menu.help_file = p.k.help_path.c_str(), menu.help_key = list.help_key;
    // The list stays on the screen under the boxes the action opens, so it is closed by hand
    // below, whichever key ended the menu.
    menu.item_count = static_cast<int>(list.items.size()), menu.current = 0, menu.close_on_exit = 0;
    bool changed = false;
    if (screen::menu_select(p.k.display, menu, list.items.data(), p.colour(colour_role::help_box)) ==
        pc::ascii::enter) {
        if (choice == choice_delete) changed = delete_scope(p, menu.current, source);
        else if (choice == choice_move) changed = move_scope(p, menu.current, copy, source);
        else changed = copy_scope(p, menu.current, copy, source);
    }
    screen::window_close(p.k.display, menu.window);
    // Let go before the alarm is chosen again, as that may load days of its own.
    pin.release();
    if (changed && p.select_next_alarm) p.select_next_alarm(p);  // the watched alarm may have moved or gone
    return changed;
}

int place_copy(planner& p, const store::appt_record& r, const slot_ref& t) {
    store::day_slot* day = p.store.load_day(t.month, t.day, t.year);
    if (!day) return place_no_room;
    // Taken before get_record is called, so that a null from it can be told apart: a full day is a
    // refusal of this day, anything else means no room at all.
    const bool full = day->count >= store::max_day_records;
    store::appt_record* x = p.store.get_record(t.month, t.day, t.year, t.hour, t.quarter, 0);
    if (!x) return full ? place_refused : place_no_room;
    // Length 0 marks a slot that holds no appointment yet; any other length is an existing one,
    // which must not be overwritten.
    if (x->length == 0) {
        // Assigning the whole record also overwrites the link and the time with those of the
        // source. Without the saved link the target day's chain would lead into another day or
        // break off. Marks and alarm fields do come along from `r`.
        store::appt_record* next = x->next;  // its place in the day's chain
        *x = r;
        x->next = next;
        x->hour = static_cast<uint8_t>(t.hour), x->quarter = static_cast<uint8_t>(t.quarter);
        return 0;
    }
    screen::display& d = p.k.display;
    // Swapping the halves of the attribute byte exchanges text and background colour, 0x70
    // becoming 0x07, so the appointment stands out from the box.
    uint8_t box = p.colour(colour_role::entry_box), shown = screen::swap_nibbles(box);
    screen::text_window w;
    screen::window_open(d, w, 15, 25, screen::box_single, 9, 52, box, box);
    char when[48];  // noon is 12:00 pm, hour 24 midnight at the end of the day: 12:00 am
    // Hour 0, quarter 1 gives 12:15 am; hour 13, quarter 2 gives 01:30 pm.
    std::snprintf(when, sizeof when, "%02u/%02u/%02u %02u:%02u %s", static_cast<unsigned>(t.month),
                  static_cast<unsigned>(t.day), static_cast<unsigned>(store::two_digit_year(t.year)),
                  static_cast<unsigned>(t.hour % 12 == 0 ? 12 : t.hour % 12), static_cast<unsigned>(t.quarter * 15),
                  t.hour >= 12 && t.hour < 24 ? "pm" : "am");
    d.put_string(16, 27, box, "There is already an appointment at that time.");
    d.put_string(18, 27, shown, when);
    d.put_string(19, 27, shown, x->message.data());
    d.put_string(21, 27, box, "This appointment will not be changed.");
    d.put_string(22, 27, box, "Press any key to continue.");
    wait_key(p);
    screen::window_close(d, w);
    return place_refused;
}

void delete_range(planner& p, int32_t from, int from_hour, int from_quarter, int32_t to, int to_hour, int to_quarter) {
    // Both comparisons are strict, which keeps the limits themselves inside the range: from hour
    // 10, quarter 1, a start at 10:00 is skipped and one at 10:15 is deleted.
    auto before = [](const store::appt_record& r, int h, int q) {
        return r.hour < h || (r.hour == h && r.quarter < q);
    };
    auto after = [](const store::appt_record& r, int h, int q) { return r.hour > h || (r.hour == h && r.quarter > q); };
    // When an end is cut here, its hour limit falls away with it, since no day visited equals
    // `from` or `to` any more; the first or last day left is then handled whole.
    for (int32_t n = std::max(from, store::first_day_number); n <= std::min(to, last_day); ++n) {
        slot_ref t = at_day(n, 0, 0);
        store::day_slot* day = p.store.load_day(t.month, t.day, t.year);
        if (!day) return;  // the cache has no room: said by the store
        // Held while its chain is walked: a deletion of today's records reselects the alarm, which may load days.
        std::optional<day_pin> pin;
        // A day already held, such as the source day under run_function, is not pinned a second
        // time. The pin lasts for one turn of the loop, so a long range does not fill the cache
        // with held days.
        if (!day->pinned) pin.emplace(p.store, t.month, t.day, t.year);
        for (store::appt_record* r = day->first; r;) {
            store::appt_record* next = r->next;  // deleting unlinks it
            // The hour limits apply on the first and last day alone; when both are the same day, a
            // record must pass both.
            bool skip = (r->marks & store::mark_deleted) || r->is_reminder() ||
                        (n == from && before(*r, from_hour, from_quarter)) ||
                        (n == to && after(*r, to_hour, to_quarter));
            if (!skip) p.store.delete_record_at(t.month, t.day, t.year, r->hour, r->quarter, 0);
            r = next;
        }
    }
}

}  // namespace planner
