// The hot key while another program holds kalend.idx: who holds it and where, and the planner comes up
// by itself if the file is given back within a few seconds; otherwise the message as before.
#include <string>

#include "planner/planner.h"
#include "screen/help.h"
#include "screen/help_keys.h"
#include "screen/window.h"

namespace planner {
namespace {

// A few seconds of waiting for the file: what a planner closed at once, or a save, takes.
constexpr int64_t wait_ticks = 3 * 182 / 10;

std::string database_path(const planner& p) { return p.k.startup_dir + "/kalend.idx"; }

// "Kalend! on /dev/pts/3 for 5 minutes", or "" when the holder is not one of ours that still runs.
std::string holder_words(planner& p) {
    std::optional<store::database_holder> h = store::read_holder(database_path(p));
    if (!h || h->who.empty()) return "";
    return store::holder_words(*h, p.k.machine.now_tick());
}

}  // namespace

bool wait_for_database(planner& p) {
    if (p.store.is_open() || !store::database_held(database_path(p))) return true;
    resident::kalend_state& k = p.k;
    screen::display& d = k.display;
    std::string who = holder_words(p);
    constexpr uint8_t attr = 0x70;
    screen::text_window w;
    screen::window_open(d, w, 10, 10, screen::box_single, 4, 60, attr, attr);
    d.put_string(10, 12, attr, "[Data Base In Use]");
    d.put_string(11, 12, attr, ("Held by " + (who.empty() ? std::string("another program") : who)).substr(0, 56));
    d.put_string(12, 12, attr, "The planner comes up when it is given back.");
    bool freed = false;
    for (int64_t until = k.machine.now_tick() + wait_ticks; k.machine.now_tick() < until;) {
        if (d.key_ready()) break;  // the key answers the message below
        k.machine.due_in_ticks(1);
        k.machine.release_time_slice("the data base given back");
        if ((freed = !store::database_held(database_path(p)))) break;
    }
    screen::window_close(d, w);
    if (freed) return true;
    drain_keys(p);
    if (who.empty()) {
        show_message(p, screen::help_key::msg31, 0);
    } else {
        const screen::help_fill fill[] = {{"{holder}", who}};
        screen::help_box(d, screen::help_key::dbheld, 0, 3, 1, p.colour(colour_role::help_box), k.help_path.c_str(),
                         fill);
    }
    return false;
}

}  // namespace planner
