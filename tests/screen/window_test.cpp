/*
 * Opens, fills and closes text windows on a headless machine and checks that the screen comes back
 * cell for cell. The fixture paints a known screen, all_cells takes a copy of it, and the copy is
 * compared again after the windows close. A window keeps the cells under it in its saved member
 * from the save until the close, so overlapping windows have to be closed in the reverse order of
 * opening.
 */
#include <gtest/gtest.h>

#include "pc/headless.h"
#include "screen/window.h"

namespace {

std::vector<uint16_t> all_cells(const pc::machine& m) {
    std::vector<uint16_t> cells;
    for (int i = 0; i < 2000; ++i) cells.push_back(m.cell(i / 80, i % 80));
    return cells;
}

// Each row has its own letter and its own attribute, so a cell put back in the wrong row shows up.
// h must come before d, which is built from its machine.
struct fixture {
    pc::headless h;
    screen::display d{h.machine()};
    fixture() {
        d.video_init(0xFF);
        for (int r = 0; r < 25; ++r)
            d.put_string(r, 0, static_cast<uint8_t>(r + 1), std::string(80, static_cast<char>('a' + r % 26)));
    }
};

TEST(window, boxes_nest_and_closed_in_reverse_leave_the_screen_exact) {
    fixture f;
    std::vector<uint16_t> before = all_cells(f.h.machine());
    screen::text_window a, b;
    screen::window_open(f.d, a, 2, 5, screen::box_single, 6, 20, 0x1F, 0x17);
    EXPECT_EQ(f.h.compare_text(2, 5, {"┌──────────────────┐", "│                  │"}), "");
    EXPECT_EQ(f.h.compare_text(7, 5, {"└──────────────────┘"}), "");
    EXPECT_EQ(f.h.attr(2, 5), 0x1F);
    EXPECT_EQ(f.h.attr(3, 6), 0x17);
    // b covers rows 4 to 11 and columns 15 to 44, over a corner of a, so its saved copy holds part
    // of a.
    screen::window_open(f.d, b, 4, 15, screen::box_single, 8, 30, 0x70, 0x70);
    screen::window_close(f.d, b);
    screen::window_close(f.d, a);
    EXPECT_EQ(all_cells(f.h.machine()), before);
    screen::window_close(f.d, a);  // closing a closed window does nothing
    EXPECT_EQ(all_cells(f.h.machine()), before);
}

TEST(window, save_once_fill_inside_and_frameless_style) {
    fixture f;
    std::vector<uint16_t> before = all_cells(f.h.machine());

    screen::text_window init_only;
    screen::window_init(init_only, 5, 5, screen::box_single, 4, 10, 0x07, 0x07);
    screen::window_close(f.d, init_only);
    EXPECT_EQ(all_cells(f.h.machine()), before);

    screen::text_window twice;
    screen::window_init(twice, 5, 5, screen::box_single, 4, 10, 0x07, 0x07);
    screen::window_save(f.d, twice);
    f.d.put_string(6, 6, 0x07, "changed");
    screen::window_save(f.d, twice);  // keeps the first copy
    screen::window_close(f.d, twice);
    EXPECT_EQ(all_cells(f.h.machine()), before);

    screen::text_window flat;  // height 2: the frame is the two edge rows and nothing is filled
    screen::window_open(f.d, flat, 10, 10, 0, 2, 6, 0x07, 0x4E);
    EXPECT_EQ(f.h.compare_text(10, 10, {"┌────┐", "└────┘"}), "");
    screen::window_close(f.d, flat);

    screen::text_window shaded;  // style 0 fills with the light shade, the frame untouched
    screen::window_open(f.d, shaded, 10, 10, 0, 4, 5, 0x07, 0x4E);
    EXPECT_EQ(f.h.compare_text(10, 10, {"┌───┐", "│░░░│", "│░░░│", "└───┘"}), "");
    EXPECT_EQ(f.h.attr(11, 11), 0x4E);
    f.d.put_string(11, 11, 0x07, "xyz");
    screen::window_fill(f.d, shaded);  // clears the inside between pages
    EXPECT_EQ(f.h.compare_text(11, 11, {"░░░"}), "");
    screen::window_close(f.d, shaded);

    screen::text_window blank;
    // Style 12 has no visible frame, yet the edge cells still take the frame attribute 0x30 and
    // the inside 0x20.
    screen::window_open(f.d, blank, 15, 0, 12, 3, 4, 0x30, 0x20);
    EXPECT_EQ(f.h.compare_text(15, 0, {"    ", "    ", "    "}), "");
    EXPECT_EQ(f.h.attr(15, 0), 0x30);
    EXPECT_EQ(f.h.attr(16, 1), 0x20);
    screen::window_close(f.d, blank);
    EXPECT_EQ(all_cells(f.h.machine()), before);

    // The whole screen, kept outside the library and put back later.
    screen::text_window whole;
    screen::window_init(whole, 0, 0, screen::box_single, 25, 80, 0, 0);
    screen::window_save(f.d, whole);
    // The move leaves saved null, so the copy must be handed back before window_close, which has
    // nothing to restore without it.
    std::unique_ptr<uint16_t[]> kept = std::move(whole.saved);
    f.d.clear_screen(0x07);
    whole.saved = std::move(kept);
    screen::window_close(f.d, whole);
    EXPECT_EQ(all_cells(f.h.machine()), before);
}

}  // namespace
