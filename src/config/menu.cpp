// klconfig's start-up, title screen, menu and leaving.
#include <exception>
#include <string>

#include "config/config.h"
#include "pc/file_io.h"
#include "screen/help.h"
#include "screen/window.h"

namespace config {
namespace {

// Carries the program from its banner to the restored screen and supplies the list, help, note and
// settings helpers that the other screens use. run_klconfig saves the screen, draws the title,
// loads the settings and hands the menu to run_list, which calls the chosen item's action until
// Exit or Esc. The actions all edit the one settings copy in klconfig, which is written after the
// menu ends, or by a guard object if an exception unwinds past it. The order of set-up matters,
// since leaving undoes it in reverse.
constexpr std::string_view product_line = "Kalend! The Personal Appointment Keeper V1.0";
constexpr int banner_inner = 48;

struct menu_item {
    std::string_view text;
    void (*action)(klconfig&);  // null: save and leave
};
// An item's position here is both its index in run_list and its row on the screen, from 17 for the
// first to 22 for Exit.
constexpr menu_item menu_items[] = {
    {"Screen Colors", colour_menu}, {"Miscellaneous Options", misc_options}, {"Holidays & Vacations", holiday_menu},
    {"Set Hot Key", hot_key_menu},  {"Purge Data Base", purge_days},         {"Exit", nullptr},
};
constexpr int item_count = static_cast<int>(std::size(menu_items));
constexpr int first_item_row = 17;

constexpr std::string_view closing_note[] = {
    "Note !",
    "",
    "You must activate the Kalend! program (use the Hot Key)",
    "to load configuration changes.",
    "",
    "If you changed the Hot Key, the new key takes effect",
    "when Kalend! -R is next started.",
};

// The logo, rows 4 to 10: '#' cells are blanks in the logo colour, the rest keeps the grid.
constexpr int logo_row = 4, logo_col = 14;
// clang-format off
constexpr std::string_view logo[] = {
    "##  ##   ####   ##      ######  ##  ##  #####   ##",
    "## ##   ##  ##  ##      ##      ### ##  ##  ##  ##",
    "####    ##  ##  ##      ##      ######  ##  ##  ##",
    "###     ######  ##      #####   ## ###  ##  ##  ##",
    "####    ##  ##  ##      ##      ##  ##  ##  ##  ##",
    "## ##   ##  ##  ##      ##      ##  ##  ##  ##    ",
    "##  ##  ##  ##  ######  ######  ##  ##  #####   ##",
};
// clang-format on

void say(klconfig& c, std::string_view line) {
    c.machine.write_output(pc::output_stream::standard_output, std::string(line) + "\n");
}

void write_banner(klconfig& c) {
    // The 44 characters of the product line leave 4 of the 48 columns, so 2 blanks go on each
    // side; an odd remainder would put the extra blank on the right. The sizes are unsigned, so
    // the line must not be longer than banner_inner.
    size_t left = (banner_inner - product_line.size()) / 2;
    say(c, "\xDA" + std::string(banner_inner, '\xC4') + "\xBF");
    say(c, "\xB3" + std::string(left, ' ') + std::string(product_line) +
               std::string(banner_inner - left - product_line.size(), ' ') + "\xB3");
    say(c, "\xC0" + std::string(banner_inner, '\xC4') + "\xD9");
    say(c, "");
}

void draw_grid(screen::display& d, uint8_t attr) {
    for (int row = 0; row < pc::screen_rows; ++row) {
        bool top = row == 0, bottom = row == pc::screen_rows - 1;
        // The first and last rows take corner and edge characters, and the rows between take side
        // tees and crosses, so that neighbouring cells join into one grid.
        uint8_t left = top ? 0xDA : bottom ? 0xC0 : 0xC3;
        uint8_t mid = top ? 0xC2 : bottom ? 0xC1 : 0xC5;
        uint8_t right = top ? 0xBF : bottom ? 0xD9 : 0xB4;
        d.put_cell(row, 0, attr, left);
        d.draw_hline(row, 1, attr, mid, pc::screen_columns - 2);
        d.put_cell(row, pc::screen_columns - 1, attr, right);
    }
}

void draw_title_screen(klconfig& c) {
    screen::display& d = c.display;
    const auto& table = d.default_attrs();
    // In mode 2 the title keeps to the normal and reverse attributes; other modes take colours
    // from the default table. The user's settings are not loaded yet when this runs.
    bool mode2 = c.start_mode == 2;
    uint8_t grid = mode2 ? c.normal : table[1];
    uint8_t logo_attr = mode2 ? c.reverse : screen::swap_nibbles(table[6]);
    uint8_t bar = mode2 ? c.reverse : screen::swap_nibbles(table[3]);
    draw_grid(d, grid);
    for (int r = 0; r < static_cast<int>(std::size(logo)); ++r)
        for (int i = 0; i < static_cast<int>(logo[r].size()); ++i)
            if (logo[r][static_cast<size_t>(i)] == '#') d.put_cell(logo_row + r, logo_col + i, logo_attr, ' ');
    const std::string blank(34, ' ');
    // Drawn first because the bar covers most of it. The bar fills columns 39 to 72 of rows 15 to
    // 17, leaving the shadow visible in columns 73 and 74 of rows 16 and 17 and along row 18.
    for (int r = 16; r <= 18; ++r) d.put_string(r, 41, 0x00, blank);  // the shadow, under the bar
    for (int r = 15; r <= 17; ++r) d.put_string(r, 39, bar, blank);
    d.put_string(16, 39, bar, " The Personal Appointment Keeper ");
}

void draw_menu(klconfig& c, screen::text_window& w) {
    // Ten rows from row 14 put the bottom border on row 23, directly under the sixth item on row
    // 22, so another item needs a taller window.
    screen::window_open(c.display, w, 14, 0, screen::box_single, 10, 28, c.normal, c.normal);
    c.display.put_string(15, 5, c.normal, "Configuration Menu");
    for (int i = 0; i < item_count; ++i) c.display.put_string(first_item_row + i, 2, c.normal, menu_items[i].text);
}

// A signal or a terminal gone ends klconfig at one of its waits; the settings are saved on that way out too.
struct save_when_ended {
    klconfig& c;
    bool saved = false;
    // Writes only while an exception is unwinding the stack, and not when the file was found
    // unwritable. It calls the store directly and drops the result, whereas save_config would
    // answer a failure with abnormal_end in the middle of the unwinding.
    ~save_when_ended() {
        if (!saved && std::uncaught_exceptions() > 0 && c.read_only.empty())
            store::write_settings_file(c.dir + "/klconfig.fle", c.settings);
    }
};

void show_closing_note(klconfig& c) {
    screen::text_window note;
    // Nine rows from row 8 leave rows 9 to 15 inside the border, exactly one for each of the seven
    // lines of the note.
    screen::window_open(c.display, note, 8, 10, screen::box_single, 9, 60, c.reverse, c.reverse);
    for (int i = 0; i < static_cast<int>(std::size(closing_note)); ++i)
        c.display.put_string(9 + i, 12, c.reverse, closing_note[i]);
    c.display.get_key();
    screen::window_close(c.display, note);
}

}  // namespace

// help_path reads the member dir, not the parameter, which has been moved from by then. This
// relies on dir being declared before help_path in the class, since members are initialised in
// declaration order.
klconfig::klconfig(pc::machine& m, std::string installation_dir, std::string help_file)
    : machine(m),
      display(m),
      dir(std::move(installation_dir)),
      help_path(help_file.empty() ? dir + "/klhelp.idx" : std::move(help_file)) {}

int menu_key(klconfig& c) { return pc::key_code(c.display.get_key()); }

void run_list(klconfig& c, const list_layout& l, const std::function<bool(int)>& choose) {
    screen::display& d = c.display;
    int index = 0;
    for (;;) {
        int row = l.first_row + index;
        // The attribute is the high byte of the cell, so 0x0741 gives 0x07. It must be read before
        // the bar is painted, and it stands for the whole bar, so a row should have one attribute
        // across the bar's width.
        auto back = static_cast<uint8_t>(d.peek_cell(row, l.bar_col + 1) >> 8);
        d.paint_attr(row, l.bar_col, c.reverse, l.bar_width);
        int key = menu_key(c);
        d.paint_attr(row, l.bar_col, back, l.bar_width);
        switch (key) {
        case pc::ascii::enter:
            // The bar is already off the row here, so the callback may redraw it freely; index is
            // kept, and the bar returns to the same row afterwards.
            if (!choose(index)) return;
            break;
        case pc::ascii::esc: return;
        case pc::key::f1: show_help(c, l.help_key); break;
        case pc::key::up:
        case pc::key::left: index = wrap(index, -1, l.count); break;
        case pc::key::right:
        case pc::key::down: index = wrap(index, +1, l.count); break;
        default: d.beep(); break;
        }
    }
}

// The remainder of a negative number is negative in C++, hence the added count: with 6 items,
// stepping up from 0 gives -1, then 5, and stepping down from 5 gives 0. count must not be zero.
int wrap(int index, int step, int count) { return ((index + step) % count + count) % count; }

void show_help(klconfig& c, std::string_view key) {
    screen::help_box(c.display, key, 0, 3, 0, c.normal, c.help_path.c_str());
}

void show_note(klconfig& c, std::string_view line1, std::string_view line2) {
    screen::message_box(c.display, line1, line2, 0, screen::message_colouring::config);
}

void load_config(klconfig& c) {
    c.settings = store::default_settings(c.display.default_attrs()[7]);
    // Reading goes into a copy, so a read that fails partway cannot leave the defaults half
    // overwritten.
    store::settings_file read = c.settings;
    if (store::read_settings_file(c.dir + "/klconfig.fle", read)) c.settings = read;
}

void save_config(klconfig& c) {
    if (!c.read_only.empty()) return;  // said before the menu
    if (!store::write_settings_file(c.dir + "/klconfig.fle", c.settings))
        screen::abnormal_end(c.machine, "Unable to create config file.\n");
}

int run_klconfig(klconfig& c) {
    screen::display& d = c.display;
    write_banner(c);
    // Taken before video_init, so that it records the mode the program was started in;
    // draw_title_screen picks its colours by it.
    c.start_mode = d.get_video_mode();
    d.video_init(0xFF);
    c.normal = d.default_attrs()[7];
    c.reverse = screen::swap_nibbles(c.normal);

    screen::text_window whole;
    screen::window_init(whole, 0, 0, screen::box_single, pc::screen_rows, pc::screen_columns, 0x07, 0x07);
    d.push_cursor();
    d.hide_cursor();
    // The screen has to be saved before clear_screen wipes it, as closing this window at the end
    // is what brings the earlier contents back.
    screen::window_save(d, whole);
    d.clear_screen(0x07);
    draw_title_screen(c);
    load_config(c);
    // Every edit would be lost at the end: better said now, before the first one.
    c.read_only = pc::why_not_writable(c.dir + "/klconfig.fle");
    if (!c.read_only.empty()) show_note(c, "Changes cannot be saved to klconfig.fle:", c.read_only + ".");
    // Created only after the settings are loaded and read_only is known, so an exception before
    // this point writes nothing over the user's file.
    save_when_ended guard{c};

    screen::text_window menu;
    draw_menu(c, menu);
    run_list(c, {first_item_row, 1, 25, item_count, help_key::cmain}, [&c](int item) {
        // Exit has no action to call, so it must be caught here; returning false ends the list,
        // and Esc arrives at the same code below.
        if (!menu_items[item].action) return false;  // Exit
        menu_items[item].action(c);
        return true;
    });

    // Set before saving, so that an exception from save_config or from the key wait of the closing
    // note does not make the guard write the file again.
    guard.saved = true;
    save_config(c);  // every way out saves, changed or not
    screen::window_close(d, menu);
    show_closing_note(c);
    screen::window_close(d, whole);
    d.pop_cursor();
    d.video_restore();
    d.set_cursor_rc(23, 1);
    return 0;
}

}  // namespace config
