// Colour selection: one of 26 attributes for each of the planner's sixteen screen elements, shown at once
// in a sample box.
#include <algorithm>

#include "config/config.h"
#include "screen/window.h"

namespace config {
namespace {

// Lets the user step through attributes for one screen element at a time, redrawing a sample box
// in the current colour on each pass. The menu builds its table of choices once from the display's
// default attributes, looks up the element's stored attribute in it and passes the neighbouring
// index to set_colour. That writes directly into the settings in memory, so Esc keeps what was
// chosen, and nothing here touches the disk.
constexpr int choice_count = 26;
constexpr int first_label_row = 3;

// The first choice equal to the attribute, or choice_count when none is.
int choice_of(const std::array<uint8_t, choice_count>& choices, uint8_t attr) {
    // A stored attribute outside the table gives 26, which still steps sensibly: Right asks for
    // 27, which wraps to 0, and Left asks for 25, the last choice.
    return static_cast<int>(std::find(choices.begin(), choices.end(), attr) - choices.begin());
}

void draw_sample(klconfig& c, screen::text_window& sample, uint8_t attr) {
    sample.border_attr = sample.fill_attr = attr;
    screen::window_border(c.display, sample);
    screen::window_fill(c.display, sample);
    c.display.put_string(4, 48, attr, "Sample Box");
    for (int row = 6; row <= 8; ++row) c.display.put_string(row, 45, attr, "XXXXXXXXXXXXXXXX");
}

}  // namespace

std::array<uint8_t, 26> colour_choices(const std::array<uint8_t, 15>& default_attrs) {
    std::array<uint8_t, choice_count> choices{};
    for (size_t i = 0; i < 13; ++i) {
        // Table entries 0 and 14 are left out. Entry 1 fills index 0 and, with its nibbles swapped
        // (0x17 becomes 0x71), index 13.
        choices[i] = default_attrs[i + 1];
        choices[i + 13] = screen::swap_nibbles(default_attrs[i + 1]);
    }
    return choices;
}

int set_colour(klconfig& c, int element, int choice) {
    // An index past either end lands on the opposite end, however far past it is: 26 gives 0 and
    // -1 gives 25. This must come before the cast to size_t, which would turn a negative index
    // into a huge one.
    if (choice > choice_count - 1) choice = 0;
    if (choice < 0) choice = choice_count - 1;
    c.settings.block.set_colour(element, colour_choices(c.display.default_attrs())[static_cast<size_t>(choice)]);
    return choice;
}

void colour_menu(klconfig& c) {
    screen::display& d = c.display;
    const std::array<uint8_t, choice_count> choices = colour_choices(d.default_attrs());
    screen::text_window w, sample;
    screen::window_open(d, w, 0, 10, screen::box_single, 20, 60, c.normal, c.normal);
    d.put_string(1, 31, c.normal, "Color Selection Menu");
    for (int i = 0; i < store::colour_count; ++i)
        d.put_string(first_label_row + i, 12, c.normal, store::colour_labels[static_cast<size_t>(i)]);
    screen::window_init(sample, 3, 43, screen::box_single, 7, 20, c.normal, c.normal);  // drawn over, never saved

    int element = 0;
    for (;;) {
        d.paint_attr(first_label_row + element, 11, c.reverse, 28);
        // Looked up afresh from the settings on each pass, which is why the index returned by
        // set_colour can be ignored below.
        int choice = choice_of(choices, c.settings.block.colour(element));
        draw_sample(c, sample, c.settings.block.colour(element));
        int key = menu_key(c);
        // The bar comes off before the key is handled, because Up and Down change element and the
        // old row could then no longer be found.
        d.paint_attr(first_label_row + element, 11, c.normal, 28);
        switch (key) {
        case pc::ascii::enter:
        case pc::key::right: set_colour(c, element, choice + 1); break;
        case pc::key::left: set_colour(c, element, choice - 1); break;
        case pc::key::up: element = wrap(element, -1, store::colour_count); break;
        case pc::key::down: element = wrap(element, +1, store::colour_count); break;
        case pc::key::f1: show_help(c, help_key::ccolors); break;
        case pc::ascii::esc:
            screen::window_close(d, sample);
            screen::window_close(d, w);
            return;
        default: d.beep(); break;
        }
    }
}

}  // namespace config
