// Kalend!'s start-up: the command line, the settings, today, the banner and the refusals.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "pc/cp437.h"
#include "pc/headless.h"
#include "resident/startup.h"
#include "screen/video.h"
#include "store/calendar.h"
#include "store/settings.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// A switch is / or - followed by R or S in either case, and what comes after the letter is
// ignored: -RS is resident, -SR secretary. A bare R is no switch, and a switch in second place
// does not count. The two long options must match in full, so --helpme is an ordinary start.
TEST(command_line, only_the_first_two_characters_of_the_first_argument_count) {
    using k = resident::start_kind;
    struct row {
        std::vector<std::string> args;
        k kind;
    };
    const row rows[] = {
        {{}, k::run_once},           {{"/r"}, k::resident},       {{"-R"}, k::resident},      {{"-RS"}, k::resident},
        {{"-Rxyz"}, k::resident},    {{"-SR"}, k::secretary},     {{"/s"}, k::secretary},     {{"R"}, k::run_once},
        {{"-x"}, k::run_once},       {{"-"}, k::run_once},        {{"x", "-R"}, k::run_once}, {{"--help"}, k::help},
        {{"--version"}, k::version}, {{"--helpme"}, k::run_once},
    };
    // With no arguments there is no args[0] to name in the failure message, hence the guard.
    for (const row& r : rows)
        EXPECT_EQ(resident::read_command_line(r.args), r.kind) << (r.args.empty() ? "" : r.args[0]);
}

// Runs kalend_start with routines that merely record the activation or return a chosen refusal, so
// the start-up is tested apart from the planner and the resident core. Both delivered files are
// copied to a directory of its own, which a test may change freely.
struct start_fixture {
    test::temp_dir tmp{"start"};
    fs::path dir = tmp.path();
    pc::headless h;
    resident::kalend_state k{h.machine()};
    resident::start_routines routines;
    int activations = 0;
    int refusal = 0;

    explicit start_fixture(bool with_settings = true) {
        fs::copy_file(KALEND_DIST "/klhelp.idx", dir / "klhelp.idx");
        if (with_settings) fs::copy_file(KALEND_DIST "/klconfig.fle", dir / "klconfig.fle");
        h.set_clock(2026, 12, 22, 9, 0, 0);
        routines.activate_planner = [this](resident::kalend_state&) { ++activations; };
        // refusal is read when the routine is called, not when it is set up, so a test can choose
        // the code after building the fixture.
        routines.install_resident = [this](resident::kalend_state&) { return refusal; };
    }

    pc::headless::run_result start(std::vector<std::string> args) {
        int status = -1;
        pc::headless::run_result r =
            h.run([&](pc::machine&) { status = resident::kalend_start(k, dir, args, routines); });
        // A program that terminates through the machine leaves its own exit status; one that
        // returns normally leaves none, and then the value kalend_start returned is used. Callers
        // can check one field in both cases.
        if (!r.exit_status) r.exit_status = status;
        return r;
    }
};

// Kept in UTF-8 for reading. The program writes code page 437, so its output is converted before
// it is compared with this.
const std::string banner_utf8 =
    "┌────────────────────────────────────────────────┐\n"
    "│  Kalend! The Personal Appointment Keeper V1.0  │\n"
    "└────────────────────────────────────────────────┘\n\n";

TEST(startup, a_run_once_start_reads_the_settings_takes_today_and_shows_the_banner) {
    start_fixture f;
    pc::headless::run_result r = f.start({});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(f.activations, 1);
    EXPECT_EQ(pc::cp437_text_to_utf8(f.h.standard_output()), banner_utf8);
    EXPECT_EQ(f.k.startup_dir, f.dir.string());
    EXPECT_EQ(f.k.help_path, (f.dir / "klhelp.idx").string());
    EXPECT_EQ(f.k.applied.first_hour, 8);
    EXPECT_EQ(f.k.applied.alarm_switch, 1);
    // 37 is 0x25, the scan code of K, as delivered in klconfig.fle.
    EXPECT_EQ(f.k.settings.block.get(store::setting::hot_key_scan), 37);
    // Years count from 1900, so 126 is 2026.
    EXPECT_EQ(std::tie(f.k.today_month, f.k.today_day, f.k.today_year), std::make_tuple(12, 22, 126));
    EXPECT_EQ(f.k.view_day_number, store::date_to_day_number(12, 22, 126));
    EXPECT_EQ(f.k.secretary_mode, 0);
    EXPECT_EQ(f.k.resident_mode, 0);

    start_fixture s;
    s.start({"-SR"});
    EXPECT_EQ(s.k.secretary_mode, 1);
    EXPECT_EQ(s.activations, 1);
}

// Even with -R the settings come first: without them the start stops before the banner and before
// any install. The message waits for a key, so the callback must press Enter or the run would not
// go on.
TEST(startup, a_missing_settings_file_shows_msg13_and_ends_abnormally) {
    start_fixture f(false);
    std::string seen;
    f.h.on_wait([&](pc::headless& t, const pc::wait_info&) {
        seen = t.text(3, 1, 20);
        t.key("Enter");
    });
    pc::headless::run_result r = f.start({"-R"});
    EXPECT_EQ(r.exit_status, 3);
    EXPECT_EQ(seen, "┌─[Settings File]───");
    EXPECT_EQ(f.h.standard_output(), "");  // no banner
    EXPECT_EQ(f.h.standard_error(), "\nAbnormal program termination\n");
    EXPECT_EQ(f.activations, 0);
}

// Each refusal prints the general line and then its own reason, and ends with status 3. Code 7 has
// no text, so an unknown code still gets the general line with nothing after it.
TEST(startup, a_refused_resident_start_says_why) {
    struct row {
        int code;
        const char* line;
    };
    const row rows[] = {{1, "Incorrect DOS Version.\n"},
                        {2, "PRINT.COM is active.\n"},
                        {3, "Kalend is already in memory\n"},
                        {4, "Can't locate MSDOS error mode flag\n"},
                        {7, ""}};
    for (const row& r : rows) {
        start_fixture f;
        f.refusal = r.code;
        pc::headless::run_result res = f.start({"/r"});
        EXPECT_EQ(res.exit_status, 3);
        EXPECT_EQ(
            pc::cp437_text_to_utf8(f.h.standard_output()),
            banner_utf8 + "\nLoading program into memory\nPress Alt+K to activate\nUnable to load Kalend!\n" + r.line);
        EXPECT_EQ(f.h.standard_error(), "\nAbnormal program termination\n");
        // The mode is set before the install is tried and is not taken back when it is refused.
        EXPECT_EQ(f.k.resident_mode, 1);
        EXPECT_EQ(f.activations, 0);
    }
}

TEST(startup, help_and_version_need_no_settings) {
    start_fixture f(false);
    EXPECT_EQ(f.start({"--version"}).exit_status, 0);
    EXPECT_EQ(f.h.standard_output(), "Kalend! The Personal Appointment Keeper V1.0\n");
    start_fixture g(false);
    EXPECT_EQ(g.start({"--help"}).exit_status, 0);
    // rfind with position 0 tries the very start and nowhere else, which makes it a test for a
    // prefix; the rest of the help text may change freely.
    EXPECT_EQ(g.h.standard_output().rfind("Usage: Kalend! [-d DIR] [-R | -S]\n", 0), 0u);
}

// Colours that appear on one screen must differ pairwise, or two meanings would look alike. The
// check works on the attributes as drawn, including the reversed and blinking forms.
TEST(delivered_settings, every_screen_keeps_the_roles_it_shows_together_apart) {
    store::settings_file s;
    ASSERT_TRUE(store::read_settings_file(KALEND_DIST "/klconfig.fle", s));
    using store::colour_role;
    auto c = [&](colour_role r) { return s.block.colour(r); };
    // Bit 7 is the blink bit. If a role already had it set, its blinking form would equal the
    // plain one and the comparison below would fail.
    auto blink = [](uint8_t a) { return static_cast<uint8_t>(a | 0x80); };
    // Reversing exchanges foreground and background, so 0x17 becomes 0x71 and, blinking, 0xF1. A
    // bright foreground would move into the blink bit, which is why the length colour has to use a
    // dark one.
    auto swapped = [](uint8_t a) { return screen::swap_nibbles(a); };
    // The day view and what its frame shows: clock and key line, date header, time map and its blinking
    // holiday label, cursor, appointment texts and their length brackets (reversed, blinking where they
    // overlap), messages.
    std::vector<uint8_t> day_view{c(colour_role::todays_date),
                                  c(colour_role::appointment_date),
                                  c(colour_role::time_map),
                                  blink(c(colour_role::time_map)),
                                  c(colour_role::appointment_cursor),
                                  c(colour_role::appointment_length),
                                  swapped(c(colour_role::appointment_length)),
                                  blink(swapped(c(colour_role::appointment_length))),
                                  c(colour_role::help_box)};
    // Boxes are drawn over the day view, so its colours remain in sight around them. The box's own
    // roles come first, which matters for the role numbers in a failure message: for the monthly
    // calendar, role 2 is todays_date.
    auto with = [&](std::vector<uint8_t> more) {
        more.insert(more.end(), day_view.begin(), day_view.end());
        return more;
    };
    uint8_t week = c(colour_role::week_box);
    struct screen_roles {
        const char* screen;
        std::vector<uint8_t> attrs;
    };
    const screen_roles screens[] = {
        {"day view", day_view},
        {"entry form", with({c(colour_role::entry_box)})},
        {"function box and its boxes",
         with({c(colour_role::function_box), c(colour_role::move_box), c(colour_role::copy_box),
               c(colour_role::delete_box), c(colour_role::date_box)})},
        {"monthly calendar", with({c(colour_role::calendar), swapped(c(colour_role::calendar))})},
        // Holiday and vacation rows and the selected day reversed; the runs of appointments over both.
        {"week at a glance", with({week, swapped(week), c(colour_role::week_appointment)})},
    };
    // Compares each pair once, since j starts after i: the nine roles of the day view make 36
    // pairs, the twelve of the week 66.
    for (const screen_roles& r : screens)
        for (size_t i = 0; i < r.attrs.size(); ++i)
            for (size_t j = i + 1; j < r.attrs.size(); ++j)
                EXPECT_NE(r.attrs[i], r.attrs[j]) << r.screen << ": roles " << i << " and " << j;
    // A run shows by its background, on a plain row and on a holiday's.
    uint8_t run = c(colour_role::week_appointment);
    // The high four bits are the background. On a reversed row that is the week box's foreground,
    // so the run's background must differ from both halves of the week colour.
    EXPECT_NE(run >> 4, week >> 4);
    EXPECT_NE(run >> 4, swapped(week) >> 4);
    // Each is one klconfig offers, so a user who tries others can come back to it.
    pc::headless h;
    screen::display d(h.machine());
    std::vector<uint8_t> choices;
    // Entries 1 to 13 and their reversed forms make 26 choices; entry 0 is left out. Each
    // delivered colour must be among them, whichever role it has.
    for (size_t i = 1; i <= 13; ++i) choices.push_back(d.default_attrs()[i]);
    for (size_t i = 1; i <= 13; ++i) choices.push_back(swapped(d.default_attrs()[i]));
    for (int i = 0; i < store::colour_count; ++i)
        EXPECT_NE(std::find(choices.begin(), choices.end(), s.block.colour(i)), choices.end()) << "colour " << i;
}

}  // namespace
