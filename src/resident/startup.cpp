/*
 * Takes the program from its arguments to a running planner. kalend_start answers the help and
 * version requests before it touches a data file; otherwise it fills the shared kalend_state in
 * order, directory, settings, then today's date, because the settings are loaded from that
 * directory and a resident start names its hot key from them. Control then passes to one of the
 * two routines the caller supplied. An abnormal end writes to standard error and leaves with
 * status 3 instead of returning.
 */
#include "resident/startup.h"

#include "screen/help.h"
#include "screen/help_keys.h"
#include "store/calendar.h"

namespace resident {
namespace {

constexpr std::string_view product_line = "Kalend! The Personal Appointment Keeper V1.0";
constexpr int banner_inner = 48;

void say(pc::machine& m, std::string_view line) {
    m.write_output(pc::output_stream::standard_output, std::string(line) + "\n");
}

// Callers count on this not coming back: the branch for settings that failed to load has no return
// of its own and would run on into the planner.
[[noreturn]] void end_abnormally(pc::machine& m) {
    m.write_output(pc::output_stream::standard_error, "\nAbnormal program termination\n");
    m.exit_program(3);
}

// The cases follow install_refusal. Another code gives an empty string, which the caller takes as
// no reason to print.
std::string refusal_line(int code) {
    switch (code) {
    case 1: return "Incorrect DOS Version.";
    case 2: return "PRINT.COM is active.";
    case 3: return "Kalend is already in memory";
    case 4: return "Can't locate MSDOS error mode flag";
    default: return "";
    }
}

}  // namespace

void take_date(kalend_state& k) {
    pc::dos_date d = k.machine.dos().get_date();
    k.today_month = d.month;
    k.today_day = d.day;
    // Years are held as years since 1900, so 2026 becomes 126.
    k.today_year = d.year - 1900;
    k.today_day_number = store::date_to_day_number(k.today_month, k.today_day, k.today_year);
}

void take_today(kalend_state& k) {
    // The today fields must be fresh before the view is copied from them; take_date alone leaves
    // the viewed day where it was.
    take_date(k);
    k.view_month = k.today_month;
    k.view_day = k.today_day;
    k.view_year = k.today_year;
    k.view_day_number = store::date_to_day_number(k.view_month, k.view_day, k.view_year);
}

start_kind read_command_line(const std::vector<std::string>& args) {
    if (args.empty()) return start_kind::run_once;
    const std::string& a = args[0];
    if (a == "--help") return start_kind::help;
    if (a == "--version") return start_kind::version;
    // The length test comes first because a[1] is read next; a lone dash means a plain run. The
    // long options are matched before this point, since their second character is a dash too and
    // would end as run_once.
    if (a.size() < 2 || (a[0] != '-' && a[0] != '/')) return start_kind::run_once;
    if (a[1] == 'R' || a[1] == 'r') return start_kind::resident;
    if (a[1] == 'S' || a[1] == 's') return start_kind::secretary;
    return start_kind::run_once;
}

std::string banner() {
    std::string top = "\xDA" + std::string(banner_inner, '\xC4') + "\xBF";
    // The product line has 44 characters, so 48 - 44 leaves 2 blanks on each side; an odd
    // remainder would put the extra blank on the right. The line must not outgrow banner_inner,
    // since the unsigned subtraction would wrap.
    size_t left = (banner_inner - product_line.size()) / 2;
    std::string middle = "\xB3" + std::string(left, ' ') + std::string(product_line) +
                         std::string(banner_inner - left - product_line.size(), ' ') + "\xB3";
    std::string bottom = "\xC0" + std::string(banner_inner, '\xC4') + "\xD9";
    return top + "\n" + middle + "\n" + bottom + "\n\n";
}

int kalend_start(kalend_state& k, const std::string& dir, const std::vector<std::string>& args,
                 const start_routines& routines, const std::string& help_path) {
    pc::machine& m = k.machine;
    start_kind kind = read_command_line(args);
    if (kind == start_kind::help) {
        say(m,
            "Usage: Kalend! [-d DIR] [-R | -S]\n"
            "Runs the planner once on the files of DIR: klconfig.fle and kalend.idx.  Without -d,\n"
            "the current directory when it holds klconfig.fle, else $KALEND_DIR, else\n"
            "${XDG_DATA_HOME:-~/.local/share}/kalend, made on first use.\n"
            "  -R  stay resident: your shell runs under the planner; the hot key brings it up\n"
            "      and alarms ring over any program\n"
            "  -S  run the planner once with the Secretary label\n"
            "  -d DIR     the directory of the files\n"
            "  --help     show this text\n"
            "  --version  show the version\n"
            "Exit status: 0 done, 1 a change not saved or no usable terminal, 3 an abnormal end.");
        return 0;
    }
    if (kind == start_kind::version) {
        say(m, std::string(product_line));
        return 0;
    }

    k.startup_dir = dir;
    k.help_path = help_path.empty() ? dir + "/klhelp.idx" : help_path;
    k.startup_video_mode = k.display.get_video_mode();
    if (!store::load_settings(k.startup_dir, k.settings, k.applied)) {
        k.display.video_init(k.startup_video_mode);
        screen::help_box(k.display, screen::help_key::msg13, 0, 3, 1,
                         screen::swap_nibbles(k.display.default_attrs()[7]), k.help_path.c_str());
        screen::close_help(k.display);
        k.display.video_restore();
        end_abnormally(m);
    }
    take_today(k);
    m.write_output(pc::output_stream::standard_output, banner());

    if (kind == start_kind::resident) {
        k.resident_mode = 1;
        store::publish_alarm_switch(k.startup_dir, k.applied.alarm_switch != 0);  // as default_alarm says
        say(m, "\nLoading program into memory");
        std::string hot_key = pc::key_name(static_cast<uint8_t>(k.settings.block.get(store::setting::hot_key_scan)),
                                           static_cast<uint8_t>(k.settings.block.get(store::setting::hot_key_shift)));
        say(m, "Press " + (hot_key.empty() ? std::string("hot key") : hot_key) + " to activate");
        // By the contract of start_routines this returns only on refusal, so the lines below are
        // the failure path. A missing routine gives -1, which has no text in refusal_line, and
        // just the general message appears.
        int refusal = routines.install_resident ? routines.install_resident(k) : -1;
        say(m, "Unable to load Kalend!");
        if (std::string why = refusal_line(refusal); !why.empty()) say(m, why);
        end_abnormally(m);
    }
    if (kind == start_kind::secretary) k.secretary_mode = 1;
    // Run once no monitor is on the timer: the planner names every moment it is due (its clock line's
    // next minute, midnight among them; a look for a data base given back), so at rest it sleeps to the
    // next of them, a key, a signal or a clock set, not five seconds at most.
    m.set_longest_rest(int64_t{pc::ticks_per_day} / 24);
    if (routines.activate_planner) routines.activate_planner(k);
    return 0;
}

}  // namespace resident
