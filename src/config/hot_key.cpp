// Hot key capture: while its window is open the keyboard interrupt is hooked, and every key pressed, with
// the shift state the BIOS gives it, becomes the hot key and is shown by name, until Esc.
#include <cstdio>

#include "config/config.h"
#include "screen/window.h"

namespace config {
namespace {

// The key names by make code 0..83.
constexpr std::string_view key_names[84] = {
    "",           "ESC",       "1",          "2",          "3",      "4",           "5",           "6",
    "7",          "8",         "9",          "0",          "-",      "=+",          "BKSP",        "TAB",
    "Q",          "W",         "E",          "R",          "T",      "Y",           "U",           "I",
    "O",          "P",         "[{",         "]}",         "ENTER",  "CTRL",        "A",           "S",
    "D",          "F",         "G",          "H",          "J",      "K",           "L",           ";:",
    "\"'",        "`~",        "LEFT_SHIFT", "\\|",        "Z",      "X",           "C",           "V",
    "B",          "N",         "M",          ",<",         ".>",     "/?",          "RIGHT_SHIFT", "* PRTSC",
    "ALT",        "SPACE",     "CAPS",       "F1",         "F2",     "F3",          "F4",          "F5",
    "F6",         "F7",        "F8",         "F9",         "F10",    "NUM",         "SCROLL",      "HOME",
    "UP_ARROW",   "PAGE_UP",   "GREY_-",     "LEFT_ARROW", "CENTER", "RIGHT_ARROW", "GREY_+",      "END",
    "DOWN_ARROW", "PAGE_DOWN", "INSERT",     "DEL",
};
constexpr int key_name_count = static_cast<int>(std::size(key_names));

// Each shift bit, from bit 7 down, named after its key.
constexpr uint8_t shift_bit_keys[8] = {pc::make_insert, pc::make_caps_lock, pc::make_num_lock,   pc::make_scroll_lock,
                                       pc::make_alt,    pc::make_ctrl,      pc::make_left_shift, pc::make_right_shift};

constexpr uint8_t prtsc_make = 0x37;

// Modifier and lock keys: pressed alone they make no hot key.
bool ignored(uint8_t scan) {
    switch (scan) {
    case pc::make_ctrl:
    case pc::make_left_shift:
    case pc::make_right_shift:
    case prtsc_make:
    case pc::make_alt:
    case pc::make_caps_lock:
    case pc::make_num_lock:
    case pc::make_scroll_lock:
    case pc::make_insert: return true;
    default: return false;
    }
}

// What the keyboard handler and the capture loop share.
struct capture {
    volatile uint8_t scan = 0;  // 0: nothing new
    volatile uint8_t shift = 0;
};

// The temporary keyboard handler.  The shift state is taken with each make code, right after the BIOS
// has handled it, so that a modifier let go before the loop looks cannot change the combination.
pc::interrupt_handler capture_handler(pc::machine& m, capture& cap, pc::interrupt_handler previous) {
    return [&m, &cap, previous](pc::cpu_regs& r) {
        auto code = static_cast<int8_t>(m.in(pc::port::keyboard_data));
        if (previous) {
            pc::cpu_regs saved = r;
            previous(saved);
        }
        if (code > 0 && code < key_name_count) {
            cap.shift = m.shift_state();
            cap.scan = static_cast<uint8_t>(code);
        }
    };
}

// Puts the keyboard vector back on every way out.
struct vector_guard {
    pc::dos_state& dos;
    pc::interrupt_handler saved;
    ~vector_guard() { dos.set_vector(0x09, saved); }
};

}  // namespace

std::string hot_key_name(uint8_t scan, uint8_t shift) {
    std::string text;
    for (int bit = 7; bit >= 0; --bit)
        if (shift & (1 << bit)) text += std::string(key_names[shift_bit_keys[7 - bit]]) + " + ";
    if (scan < key_name_count) text += key_names[scan];
    return text;
}

void show_hot_key(klconfig& c) {
    char line[48];
    std::snprintf(line, sizeof line, "%-40.40s",
                  hot_key_name(static_cast<uint8_t>(c.settings.block.get(store::setting::hot_key_scan)),
                               static_cast<uint8_t>(c.settings.block.get(store::setting::hot_key_shift)))
                      .c_str());
    c.display.put_string(8, 11, c.normal, line);
}

void flush_keyboard(klconfig& c) {
    while (c.display.key_ready()) c.display.get_key();
}

void hot_key_menu(klconfig& c) {
    screen::display& d = c.display;
    screen::text_window w;
    screen::window_open(d, w, 5, 10, screen::box_single, 6, 42, c.normal, c.normal);
    screen::window_border(d, w);
    screen::window_fill(d, w);
    d.put_string(6, 11, c.normal, "Press HOT KEY combination, ESC to end");
    show_hot_key(c);

    capture cap;
    pc::dos_state& dos = c.machine.dos();
    {
        vector_guard guard{dos, dos.get_vector(0x09)};
        dos.set_vector(0x09, capture_handler(c.machine, cap, guard.saved));
        bool done = false;
        while (!done) {
            uint8_t scan = cap.scan;
            uint8_t shift = cap.shift;
            if (scan == pc::make_esc) {
                done = true;
            } else if (scan != 0 && !ignored(scan)) {
                c.settings.block.set(store::setting::hot_key_scan, scan);
                c.settings.block.set(store::setting::hot_key_shift, shift);
                show_hot_key(c);
            }
            cap.scan = 0;
            flush_keyboard(c);  // the keys pressed meanwhile never reach the menu
            if (!done) c.machine.release_time_slice("the hot key");
        }
        flush_keyboard(c);
    }
    screen::window_close(d, w);
}

}  // namespace config
