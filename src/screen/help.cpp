/*
 * Shows framed boxes over the screen: help texts, short messages and menus. help_box loads the
 * help file on first use and keeps its bytes in the display's help state until close_help, finds
 * the key in the index at the front, then decodes and pages the text that the entry points to. An
 * unsound index is noted once at opening, and help_box then shows a built-in text in place of the
 * entry. message_box needs no file, and menu_select calls help_box for F1 while its own menu stays
 * open.
 */
#include "screen/help.h"
#include "pc/little_endian.h"

#include <fcntl.h>

#include <algorithm>
#include <cstring>

#include "pc/file_io.h"
#include "pc/keys.h"

namespace screen {
namespace {

// One text line as the viewer reads it: at most 79 bytes, up to and including a line feed.
size_t read_line(const std::vector<uint8_t>& file, size_t& at, char (&line)[80]) {
    // A line longer than 79 bytes is continued by the next call and so counts as a further line.
    // The result is 0 only at the end of the file, which help_box uses to stop early.
    size_t n = 0;
    while (n < sizeof line - 1 && at < file.size()) {
        char c = static_cast<char>(file[at++]);
        line[n++] = c;
        if (c == '\n') break;
    }
    line[n] = 0;
    return n;
}

constexpr size_t largest_help_file = 4 * 1024 * 1024;

// A help file is damaged when it has no index, its index runs past its end, or a key is not a short
// printable word ended by a NUL.  (An entry whose text is missing shows what there is.)
bool index_is_sound(const std::vector<uint8_t>& b) {
    if (b.size() < 2) return false;
    size_t n = pc::load_le<uint16_t>(b.data());
    // Entries start after the two-byte count. This test must precede the loop, which reads every
    // key without checking the size again.
    if (n == 0 || 2 + help_entry_size * n > b.size()) return false;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* key = b.data() + 2 + help_entry_size * i;
        size_t len = 0;
        while (len < 11 && key[len] >= 0x21 && key[len] < 0x7F) ++len;
        // A key has 1 to 10 characters: 11 means that no NUL was found within the bytes scanned.
        // find_help_entry compares ten characters, which matches this limit.
        if (len == 0 || len == 11 || key[len] != 0) return false;
    }
    return true;
}

// What F1 or a message shows when the help file cannot say it.
void show_damaged_help(display& d, int row, int col, uint8_t attr) {
    constexpr std::string_view lines[] = {"The help file klhelp.idx is damaged, so this text",
                                          "cannot be shown. Install klhelp.idx again with setup."};
    // The second line is the longer, 53 characters against 49, so it sets the width and the framed
    // box takes 55 columns.
    int width = static_cast<int>(lines[1].size());
    row = std::clamp(row, 0, pc::screen_rows - 4);
    col = std::clamp(col, 0, pc::screen_columns - (width + 2));
    text_window w;
    window_open(d, w, row, col, box_single, 4, width + 2, attr, attr);
    d.put_string(row, col + 2, attr, "[Help File]");
    for (int i = 0; i < 2; ++i) d.put_string(row + 1 + i, col + 1, attr, lines[i]);
    d.put_string(row + 3, col + 2, attr, prompt_any_key);
    d.get_key();
    window_close(d, w);
}

}  // namespace

void open_help(display& d, const char* path) {
    help_state& h = d.help();
    // While a file is open a different path is ignored; close_help must run before another file
    // can be loaded.
    if (h.is_open) return;
    h.is_open = true;
    h.damaged = false;
    h.bytes.clear();
    // Only a plain file of the user's or of the system's: never a pipe or device that could hang.
    pc::file_refusal why;
    // A null path counts as a file that cannot be opened and ends the program, so callers with no
    // help file must not get this far, as edit_field ensures by testing help_file.
    int fd = path ? pc::open_data_file(path, O_RDONLY, why, 0, pc::owners::user_or_root) : -1;
    bool read = fd >= 0 && pc::read_whole(fd, h.bytes, largest_help_file);
    pc::close_quietly(fd);
    if (!read) {
        h.bytes.clear();
        abnormal_end(d.machine(), "Error: Can't open help file.\n");
    }
    // Damage does not end the program as a failed read does: the file counts as open, and help_box
    // checks this flag before it uses the index.
    h.damaged = !index_is_sound(h.bytes);
}

void close_help(display& d) {
    help_state& h = d.help();
    h.bytes.clear();
    // clear alone would keep the capacity; this asks for the memory back. The next help_box reads
    // the file again.
    h.bytes.shrink_to_fit();
    h.is_open = false;
    h.damaged = false;
}

int find_help_entry(display& d, std::string_view key, help_entry& entry) {
    const std::vector<uint8_t>& b = d.help().bytes;
    entry.text_pos = 0;
    if (b.size() < 2) return 0;
    // Eleven zeroed bytes leave a NUL after ten copied characters. A longer key is cut, so it
    // matches on its first ten, and the first matching entry wins.
    char wanted[11] = {};
    std::memcpy(wanted, key.data(), std::min<size_t>(key.size(), 10));
    for (size_t i = 0, n = pc::load_le<uint16_t>(b.data()); i < n; ++i) {
        size_t at = 2 + help_entry_size * i;
        // Tested here as well because this function does not look at the damaged flag.
        if (at + help_entry_size > b.size()) return 0;  // the index ends early
        help_entry e = decode_help_entry(b.data() + at);
        if (std::strncmp(e.key.data(), wanted, 10) == 0) {
            entry = e;
            return 1;
        }
    }
    return 0;
}

int help_box(display& d, std::string_view key, int yes_no, int row, int col, uint8_t attr, const char* help_file) {
    return help_box(d, key, yes_no, row, col, attr, help_file, {});
}

int help_box(display& d, std::string_view key, int yes_no, int row, int col, uint8_t attr, const char* help_file,
             std::span<const help_fill> fill) {
    if (!d.help().is_open) open_help(d, help_file);
    if (d.help().damaged) {
        show_damaged_help(d, row, col, attr);
        return 0;
    }
    help_entry e;
    // An unknown key draws nothing and waits for no key; the caller gets 0, the same answer as No.
    if (!find_help_entry(d, key, e)) return 0;
    // The title is stored complemented, so a line feed can only be recognised after this step.
    complement_text(e.title.data());
    std::replace(e.title.begin(), e.title.end(), '\n', ' ');  // a damaged title must not leave its row
    int visible = std::min<int>(e.line_count, help_visible_lines);

    // A box that would leave the screen is kept on it, and its text cut at the frame.
    int width = std::min<int>(e.width, pc::screen_columns - 2);
    row = std::clamp(row, 0, pc::screen_rows - (visible + 2));
    // width is at most two columns less than the screen, which keeps the upper bound from falling
    // below 0, as std::clamp requires.
    col = std::clamp(col, 0, pc::screen_columns - (width + 2));
    auto fit = [width](std::string_view s, int offset) {
        return s.substr(0, static_cast<size_t>(std::max(0, width + 1 - offset)));
    };

    text_window w;
    window_open(d, w, row, col, box_single, visible + 2, width + 2, attr, attr);
    if (e.title[0]) d.put_string(row, col + 2, attr, fit("[" + std::string(e.title.data()) + "]", 1));

    const std::vector<uint8_t>& file = d.help().bytes;
    // A text position past the end of the file leaves the box empty, but the prompt still appears
    // and is answered as usual.
    if (size_t at = e.text_pos; at <= file.size()) {
        int page_line = 0;
        for (unsigned remaining = e.line_count; remaining != 0;) {
            char line[80];
            size_t n = read_line(file, at, line);
            if (n == 0) break;  // the file ends before its lines do
            size_t len = 0;
            while (len < n && line[len] != '\r') {
                // Each byte is stored as its complement, so 0xBE becomes 0x41, the letter A. The
                // carriage return is stored plain and ends the line before it is decoded.
                line[len] = static_cast<char>(~static_cast<unsigned char>(line[len]));
                if (line[len] == '\n') line[len] = ' ';  // a damaged text must not leave its row
                ++len;
            }
            std::string text(line, len);
            // Names are looked up in the decoded text, one line at a time, and only the first
            // occurrence in a line is replaced. The cut to the box's width comes afterwards,
            // because a fill can lengthen the line.
            for (const help_fill& f : fill)
                if (size_t p = text.find(f.name); p != std::string::npos) text.replace(p, f.name.size(), f.text);
            d.put_string(row + 1 + page_line, col + 1, attr,
                         std::string_view(text).substr(0, static_cast<size_t>(width)));
            ++page_line;
            // Leaves before the page test, so a text that exactly fills its last page goes
            // straight to the final prompt without asking for more.
            if (--remaining == 0) break;
            if (page_line == visible) {
                d.put_string(row + visible + 1, col + 2, attr, fit("[more]", 1));
                // Escape between pages gives up the rest of the text and returns 0, even when the
                // box was to ask a yes or no question.
                if ((d.get_key() & 0xFF) == pc::ascii::esc) {
                    window_close(d, w);
                    return 0;
                }
                page_line = 0;
                window_fill(d, w);
            }
        }
    }
    d.put_string(row + visible + 1, col + 2, attr, fit(yes_no == 1 ? prompt_yes_no : prompt_any_key, 1));
    // With yes_no 1 only Y or N closes the box, and other keys, Escape included, beep. Otherwise
    // the first key closes it, and the result is still 1 if that key was Y.
    for (;;) {
        int ch = d.get_key() & 0xFF;
        if (ch == 'Y' || ch == 'y' || ch == 'N' || ch == 'n' || yes_no != 1) {
            window_close(d, w);
            return ch == 'Y' || ch == 'y';
        }
        d.beep();
    }
}

int message_box(display& d, std::string_view line1, std::string_view line2, int yes_no, message_colouring c) {
    int w = static_cast<int>(std::max(line1.size(), line2.size())) + 4;
    // Room for the prompt: its 12 or 25 characters plus a frame and a blank column on each side
    // give 16 and 29.
    w = std::max(w, yes_no == 1 ? 16 : 29);
    uint8_t colour = d.default_attrs()[7];
    if (c == message_colouring::setup) colour = swap_nibbles(colour);
    text_window box;
    window_open(d, box, 3, 1, box_single, 5, w, colour, colour);
    d.put_string(4, 3, colour, line1);
    d.put_string(5, 3, colour, line2);
    d.put_string(6, 3, colour, yes_no == 1 ? "Enter Y or N" : "Press any key to continue");
    uint16_t key = d.get_key();
    window_close(d, box);
    // One key settles it: unlike help_box, anything but Y counts as No, with no second try.
    int ch = key & 0xFF;
    return ch == 'Y' || ch == 'y';
}

int menu_select(display& d, menu_box& menu, const char* const* items, uint8_t help_attr) {
    // A menu left open by an earlier call is not drawn again, so the items passed then have no
    // effect; menu.current still holds the last choice and the bar returns to it.
    if (!menu.is_open) {
        window_open(d, menu.window, menu.row, menu.col, box_single, menu.height, menu.width, menu.border_attr,
                    menu.text_attr);
        menu.is_open = 1;
        for (int i = 0; i < menu.item_count; ++i)
            d.put_string(menu.row + 1 + i, menu.col + 2, menu.text_attr, items[i]);
    }
    int k;
    for (;;) {
        d.paint_attr(menu.row + 1 + menu.current, menu.col + 1, swap_nibbles(menu.text_attr), menu.width - 2);
        k = pc::key_code(d.get_key());
        // The bar is removed before the key changes menu.current; afterwards the old row would no
        // longer be known and would stay highlighted.
        d.paint_attr(menu.row + 1 + menu.current, menu.col + 1, menu.text_attr, menu.width - 2);
        bool leave = false;
        switch (k) {
        case pc::key::f1: help_box(d, menu.help_key ? menu.help_key : "", 0, 3, 0, help_attr, menu.help_file); break;
        case pc::key::up: --menu.current; break;
        case pc::key::down: ++menu.current; break;
        case pc::ascii::enter:
        case pc::ascii::esc:
        case pc::key::pgup:
        case pc::key::pgdn: leave = true; break;
        default: d.beep(); break;
        }
        // The bar wraps round: Down on the last item goes to 0, and Up on item 0 gives -1 and so
        // the last item.
        if (menu.current >= menu.item_count) menu.current = 0;
        if (menu.current < 0) menu.current = menu.item_count - 1;
        if (leave) break;
    }
    if (menu.close_on_exit) {
        window_close(d, menu.window);
        menu.is_open = 0;
    }
    // The caller gets the key that ended the menu and reads the chosen item from menu.current,
    // which is set for Escape as well.
    return k;
}

}  // namespace screen
