#include <fcntl.h>

#include <cstdio>
#include <string>

#include "pc/file_io.h"
#include "pc/little_endian.h"
#include "planner/planner.h"
#include "resident/alarm.h"
#include "screen/help.h"
#include "screen/window.h"
#include "store/calendar.h"

namespace planner {
namespace {

constexpr std::string_view function_key_line =
    " F1=Help \xBA F2=Weekly Summary \xBA F3=Alarm \xBA F4=Calendar \xBA F5=Appt/Remdr\xBA ESC=Exit ";
constexpr size_t screen_bytes = pc::screen_rows * pc::screen_columns * 2;

// Raised when an activation cannot go on; run once it ends the program, in a pop-up only the activation.
struct activation_failed {};

std::string screen_file(const planner& p) { return p.k.startup_dir + "/screen.fle"; }

[[noreturn]] void fail_activation(planner& p, const char* key) {
    drain_keys(p);  // the message waits for a key of its own, not one typed before
    show_message(p, key, 0);
    if (!p.k.resident_mode) {
        p.k.machine.write_output(pc::output_stream::standard_error, "\nAbnormal program termination\n");
        p.k.machine.exit_program(3);
    }
    throw activation_failed{};
}

// Today's clock line: the weekday of today, the date as taken at the activation, the time of day.
void show_clock(planner& p) {
    int hour, minute;
    if (p.k.resident_mode) {
        // The time the tick count stands for, as the alarm monitor reads it (the DOS clock would take
        // the midnight flag the resident core still has to see).
        p.k.clock_now = resident::clock_from_ticks(p.k.machine.tick_count());
        hour = p.k.clock_now >> 8;
        minute = p.k.clock_now & 0xFF;
    } else {
        pc::dos_time t = p.k.machine.dos().get_time();
        hour = t.hour;
        minute = t.minute;
    }
    // The line changes at the next minute: a rest of the pump ends there.  After 23:59 that is the new
    // day's first tick (the day's last tick still reads 23:59).
    int next_minute = hour * 60 + minute + 1;
    int64_t next = next_minute >= 24 * 60 ? int64_t{pc::ticks_per_day} : pc::ticks_from_time(0, next_minute, 0);
    p.k.machine.due_in_ticks(next - p.k.machine.tick_count());
    char ampm = hour >= 12 && hour <= 23 ? 'p' : 'a';
    int shown = hour >= 13 && hour <= 23 ? hour - 12 : hour;
    std::string_view weekday = store::weekday_names[static_cast<size_t>(store::weekday(p.k.today_day_number))];
    char line[64];
    std::snprintf(line, sizeof line, "Today-> %-9s %02u/%02u/%02u %2d:%02d %cm", std::string(weekday).c_str(),
                  static_cast<unsigned>(p.k.today_month), static_cast<unsigned>(p.k.today_day),
                  static_cast<unsigned>(store::two_digit_year(p.k.today_year)), shown % 100, minute % 100, ampm);
    p.k.display.put_string(0, 44, p.colour(colour_role::todays_date), line);
}

// A pop-up that cannot go on says so at once over the interrupted program's screen, and takes the hot
// key's keystroke and the key that closes the box with it, so neither reaches that program.
void tell_abandoned(planner& p) {
    constexpr uint8_t attr = 0x70;  // fixed, as the alarm box's: the settings may be what failed
    screen::display& d = p.k.display;
    pc::file_refusal refusal;  // opened as the help file is: a pipe there must not freeze the pop-up
    int help = pc::open_data_file(p.k.help_path, O_RDONLY, refusal, 0, pc::owners::user_or_root);
    const char* why = help >= 0 ? "The planner could not come up." : "Error: Can't open help file.";
    pc::close_quietly(help);
    drain_keys(p);
    d.beep();
    screen::text_window w;
    screen::window_open(d, w, 10, 18, screen::box_single, 4, 44, attr, attr);
    d.put_string(10, 20, attr, "[Kalend!]");
    d.put_string(11, 20, attr, why);
    d.put_string(12, 20, attr, "Press a key to go on.");
    d.get_key();
    screen::window_close(d, w);
}

void show_holiday_label(planner& p) {
    const store::holiday_entry* h = store::find_holiday(p.k.settings, p.k.view_day_number);
    if (h)
        p.k.display.put_string(2, 1, static_cast<uint8_t>(p.colour(colour_role::time_map) | 0x80),
                               std::string(h->label.data(), 10));
    else p.k.display.put_string(2, 1, p.colour(colour_role::time_map), std::string(10, ' '));
}

void show_other_list_label(planner& p) {
    const char* label = "            ";
    if (p.reminder_view == 0 && p.reminder_count > 0) label = "Reminders   ";
    if (p.reminder_view == 1 && p.appt_count > 0) label = "Appointments";
    p.k.display.put_string(1, 67, p.colour(colour_role::time_map), label);
}

}  // namespace

planner::planner(resident::kalend_state& state)
    : k(state),
      store(
          state.startup_dir + "/kalend.idx", [this](const store::notice& n) { show_store_notice(*this, n); },
          store::today_hook{[this] { return std::make_tuple(k.today_month, k.today_day, k.today_year); },
                            [this] { return k.watched_alarm_set; },
                            [this] { resident::select_next_alarm(k, store); }}) {
    select_next_alarm = [](planner& p) { resident::select_next_alarm(p.k, p.store); };
    store.set_holder([this] { return std::to_string(k.machine.now_tick()) + "\n" + k.holder_name; });
}

// The store's messages in the Help Box colour of the last settings read, as the store's own boxes were.
void show_store_notice(planner& p, const store::notice& n) {
    // A save that failed leads to a question of the caller's (save_or_ask), never to a bare note.
    if (n.key == help_key::msg29 || n.key == help_key::msg30) {
        p.not_saved = n;
        return;
    }
    const screen::help_fill fill[] = {{"{date}", n.dates}, {"{reason}", n.reason}, {"{file}", n.file}};
    screen::help_box(p.k.display, n.key, 0, 3, 1, p.store_message_colour, p.k.help_path.c_str(), fill);
}

int show_message(planner& p, const char* key, int yes_no) {
    return screen::help_box(p.k.display, key, yes_no, 3, 1, p.colour(colour_role::help_box), p.k.help_path.c_str());
}

bool save_or_ask(planner& p, const char* question) {
    for (;;) {
        p.not_saved.reset();
        if (p.store.commit_action()) return true;
        if (!p.not_saved) return false;  // nothing the user could answer (told otherwise)
        const store::notice n = *p.not_saved;
        const screen::help_fill fill[] = {{"{date}", n.dates}, {"{reason}", n.reason}, {"{file}", n.file}};
        drain_keys(p);  // the answer is a key of its own
        if (screen::help_box(p.k.display, question, 1, 3, 1, p.store_message_colour, p.k.help_path.c_str(), fill) != 1)
            return false;
    }
}

void finish_action(planner& p) { save_or_ask(p, help_key::msg36); }

namespace {

void tell_read_only(planner& p, const char* key) {
    const screen::help_fill fill[] = {{"{reason}", p.store.read_only_reason()}};
    screen::help_box(p.k.display, key, 0, 3, 1, p.colour(colour_role::help_box), p.k.help_path.c_str(), fill);
}

}  // namespace

bool refuse_change(planner& p) {
    if (!p.store.read_only()) return false;
    tell_read_only(p, help_key::msg33);
    return true;
}

void drain_keys(planner& p) {
    while (p.k.display.key_ready()) p.k.display.get_key();
}

void show_date_header(planner& p) {
    p.k.display.put_string(3, 2, p.colour(colour_role::appointment_date),
                           store::day_header(p.k.view_month, p.k.view_day, p.k.view_year));
}

void show_alarm_switch(planner& p) {
    p.k.display.put_string(2, 73, p.colour(colour_role::time_map), p.k.applied.alarm_switch ? "On " : "Off");
}

int wait_key(planner& p) {
    screen::display& d = p.k.display;
    auto ready = [&d]() -> int {
        if (!d.key_ready()) return -1;
        return pc::key_code(d.get_key());
    };
    for (;;) {
        drain_keys(p);  // keys typed while the screen was drawn are dropped
        // Run once no timer handler says that midnight passed: the planner reads the date itself, so one
        // left open overnight follows the new day (the clock line, Home) as a pop-up does.
        if (!p.k.resident_mode && p.k.machine.dos().get_date().day != p.k.today_day) resident::take_date(p.k);
        if (p.k.background_reasons) {
            // Past midnight the new day is today from here on: the clock line, Home and the alarms.
            if (p.k.background_reasons & resident::reason_midnight) resident::take_date(p.k);
            if (p.select_next_alarm) p.select_next_alarm(p);
            p.k.background_reasons = 0;
            // An alarm answered is saved at once; background work asks nothing, and what the disk
            // refuses waits for the next change's save.
            p.store.commit_action(true);
        }
        show_holiday_label(p);
        if (int k = ready(); k >= 0) return k;
        show_other_list_label(p);
        if (int k = ready(); k >= 0) return k;
        show_clock(p);
        // Wait for the next key or tick here, before a key check: what is typed now is never lost.
        p.k.machine.release_time_slice("the planner's next key");
        if (int k = ready(); k >= 0) return k;
    }
}

// screen.fle holds what was on the screen under the planner (in a resident pop-up, the user's shell),
// so it is made fresh and private at each save, never written through a link or into a file someone
// else made, and removed as soon as its screen is back.
void save_screen(planner& p) {
    screen::text_window whole;
    screen::window_init(whole, 0, 0, screen::box_single, pc::screen_rows, pc::screen_columns,
                        p.colour(colour_role::time_map), p.colour(colour_role::time_map));
    uint16_t* cells = screen::window_save(p.k.display, whole);
    std::string path = screen_file(p);
    pc::io().unlink(path.c_str());  // a link is removed, never followed
    int fd = pc::create_private_file(path, O_WRONLY);
    bool ok = cells && fd >= 0;
    if (ok) {
        uint8_t bytes[screen_bytes];
        for (size_t i = 0; i < screen_bytes / 2; ++i) {
            bytes[2 * i] = static_cast<uint8_t>(cells[i]);
            bytes[2 * i + 1] = static_cast<uint8_t>(cells[i] >> 8);
        }
        ok = pc::write_fully(fd, bytes, sizeof bytes);
    }
    if (fd >= 0) ok = pc::io().close(fd) == 0 && ok;
    if (!cells) fail_activation(p, help_key::msg1);
    if (!ok) {
        // A full disk or a directory that cannot be written: the screen is kept in memory instead,
        // and the planner comes up all the same (its first change then says what the disk says).
        if (fd >= 0) pc::io().unlink(path.c_str());
        p.screen_kept = std::move(whole.saved);
    }
}

// screen.fle read back into memory: done while the data base is still held, because another copy
// over the same directory may make its own screen.fle as soon as the file is given back.
void load_screen(planner& p) {
    if (p.screen_kept) return;
    std::string path = screen_file(p);
    pc::file_refusal why;
    int fd = pc::open_data_file(path, O_RDONLY, why, static_cast<off_t>(screen_bytes));
    uint8_t bytes[screen_bytes];
    bool ok = fd >= 0 && pc::read_up_to(fd, bytes, sizeof bytes) == static_cast<ssize_t>(sizeof bytes);
    pc::close_quietly(fd);
    if (why != pc::file_refusal::not_owned) pc::io().unlink(path.c_str());
    if (!ok) fail_activation(p, help_key::msg1);
    p.screen_kept = std::make_unique<uint16_t[]>(screen_bytes / 2);
    for (size_t i = 0; i < screen_bytes / 2; ++i) p.screen_kept[i] = pc::load_le<uint16_t>(&bytes[2 * i]);
}

void restore_screen(planner& p) {
    screen::text_window whole;
    screen::window_init(whole, 0, 0, screen::box_single, pc::screen_rows, pc::screen_columns,
                        p.colour(colour_role::time_map), p.colour(colour_role::time_map));
    load_screen(p);
    whole.saved = std::move(p.screen_kept);
    screen::window_close(p.k.display, whole);
}

void draw_main_screen(planner& p) {
    screen::display& d = p.k.display;
    uint8_t map = p.colour(colour_role::time_map);
    d.clear_screen(map);
    show_alarm_switch(p);
    d.put_string(2, 67, map, "Alarm");
    if (p.k.secretary_mode) d.put_string(2, 15, map, "Secretary");
    d.put_string(24, 0, p.colour(colour_role::todays_date), function_key_line);
    std::string rule(79, '\xC4');
    rule[24] = '\xC2';  // covered by the ']' below
    rule[50] = '\xC2';  // where the time map's second column separator meets the rule
    d.put_string(3, 0, map, rule);
    // Decoded in a copy: the settings keep the stored form, so an activation whose settings could not
    // be read again does not decode the name a second time.
    store::settings_block shown = p.k.settings.block;
    shown.complement_owner(store::owner_field::name);
    d.put_string(0, 0, map, shown.owner(store::owner_field::name));
    d.put_cell(3, 1, map, '[');
    d.put_cell(3, 24, map, ']');
}

namespace {

// A background activation only serves the alarm monitor; when the store cannot be opened the reasons stay
// for the next activation.
// Nothing is shown, also when another program holds the data base (the monitor asks again when that
// program gives the file back).
bool serve_background(planner& p) {
    resident::kalend_state& k = p.k;
    if (p.store.open_store_quietly() != 0) return false;
    if (k.background_reasons & resident::reason_files_changed) {
        // klconfig may have changed the settings: the alarm's tone and reshow time come from them.
        k.files_mark[1] = pc::mark_of(k.startup_dir + "/klconfig.fle");
        store::load_settings(k.startup_dir, k.settings, k.applied);
    }
    if (p.select_next_alarm) p.select_next_alarm(p);
    if (p.store.close_store(store::appointment_store::closing::keep_quietly)) k.files_mark[0] = p.store.closed_mark();
    k.background_reasons = 0;
    return true;
}

// The video mode, the cursor and the settings of this activation.
void enter_activation(planner& p) {
    resident::kalend_state& k = p.k;
    k.display.video_init(k.startup_video_mode);
    k.display.push_cursor();
    k.display.hide_cursor();
    k.files_mark[1] = pc::mark_of(k.startup_dir + "/klconfig.fle");
    store::load_settings(k.startup_dir, k.settings, k.applied);
    p.store_message_colour = p.colour(colour_role::help_box);
}

void run_views(planner& p) {
    if (p.k.settings.block.get(store::setting::calendar_mode)) {
        while (run_calendar(p) != 27) day_view_loop(p);
    } else {
        day_view_loop(p);
    }
}

// Open the store, bring the main screen up over what was there, run the views, close the store and put
// the screen back.  False when the store refused or what changed could not be saved.
bool run_screens(planner& p, store::appointment_store::closing closing, bool& screen_saved) {
    resident::kalend_state& k = p.k;
    // What was typed before (the hot key itself) must not answer a refusal of the store unseen.
    drain_keys(p);
    if (!wait_for_database(p) || p.store.open_store() != 0) return false;
    screen::open_help(k.display, k.help_path.c_str());
    save_screen(p);
    screen_saved = true;
    draw_main_screen(p);
    p.redraw_request = true;
    drain_keys(p);
    store::day_number_to_date(k.view_day_number, k.view_month, k.view_day, k.view_year);
    show_date_header(p);
    draw_day_view(p);
    // Said once, over the first day shown: the planner shows everything and saves nothing.
    if (p.store.read_only() && !p.read_only_told) tell_read_only(p, help_key::msg32);
    p.read_only_told = p.store.read_only();
    run_views(p);
    screen_saved = false;  // a failed read-back is told once: abandoning does not try it again
    load_screen(p);
    // The store first: a change that cannot be written is asked about while the planner is up.  Run
    // once, N leaves without it; in a pop-up it stays in the open store for the next try.
    bool final = closing == store::appointment_store::closing::final;
    bool saved = save_or_ask(p, final ? help_key::msg37 : help_key::msg36);
    // What could not be saved was asked about: the close that follows says nothing of it again.
    using store::appointment_store;
    p.store.close_store(saved   ? closing
                        : final ? appointment_store::closing::quiet
                                : appointment_store::closing::keep_quietly);
    if (!p.store.is_open()) k.files_mark[0] = p.store.closed_mark();
    screen::close_help(k.display);
    restore_screen(p);
    return saved;
}

// Puts back what can be put back when an activation cannot go on.
void abandon(planner& p, store::appointment_store::closing closing, bool screen_saved) {
    p.store.close_store(closing);
    screen::close_help(p.k.display);
    if (!screen_saved) return;
    try {
        restore_screen(p);
    } catch (const activation_failed&) {}
}

// The program ends under the planner: what was typed is written, and the copy of the screen under it
// does not stay behind.
void close_for_exit(planner& p, bool screen_saved) {
    p.store.close_store(store::appointment_store::closing::quiet);
    if (screen_saved) pc::io().unlink(screen_file(p).c_str());
}

// Run once, a refusal of the data base or changes that could not be saved end with a status a script
// can tell; in a pop-up what could not be saved waits in the open store for the next try.
void leave_activation(planner& p, bool failed) {
    resident::kalend_state& k = p.k;
    k.display.pop_cursor();
    k.display.video_restore();
    if (!failed || k.resident_mode) return;
    if (p.store.has_unsaved_changes())
        k.machine.write_output(pc::output_stream::standard_error,
                               "Kalend!: changes could not be written to kalend.idx\n");
    k.machine.exit_program(1);
}

}  // namespace

void activate_planner(planner& p) {
    resident::take_today(p.k);
    // The hot key with background work that must wait for another program's file: the planner comes
    // up (and says who holds the file) rather than the key being lost to the waiting work.
    if (p.k.background_reasons && (serve_background(p) || !p.k.hotkey_pressed)) return;
    enter_activation(p);
    auto closing = p.k.resident_mode ? store::appointment_store::closing::keep_on_failure
                                     : store::appointment_store::closing::final;
    bool screen_saved = false, failed = false;
    try {
        failed = !run_screens(p, closing, screen_saved);
    } catch (const pc::program_exit&) {
        // An abnormal end of the library (a help file gone, a stack misused) ends only a run once;
        // inside a pop-up the interrupted program goes on.
        if (!p.k.resident_mode) {
            close_for_exit(p, screen_saved);
            throw;
        }
        abandon(p, closing, screen_saved);
        tell_abandoned(p);
    } catch (const activation_failed&) {
        abandon(p, closing, screen_saved);
    } catch (...) {
        // A signal, the terminal gone.
        close_for_exit(p, screen_saved);
        throw;
    }
    leave_activation(p, failed);
}

}  // namespace planner
