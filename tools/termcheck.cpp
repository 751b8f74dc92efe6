// termcheck: what this terminal makes of the virtual PC.  Shows the 256 characters of code page 437,
// the 128 colour pairs, and for every key pressed the key word, scan code and shift byte the
// programs would see.  Esc twice in a row ends it.
#include <cstdio>
#include <string>

#include "host/run.h"
#include "pc/keys.h"
#include "pc/pc.h"

namespace {

const char hex_digits[] = "0123456789ABCDEF";

// Writes cells directly, attribute in the high byte: 'A' in 0x0F becomes 0x0F41. The cast to
// uint8_t keeps characters above 7F from sign-extending over the attribute. Nothing wraps at the
// row's end.
void put_text(pc::machine& m, int row, int col, uint8_t attr, const std::string& text) {
    for (char ch : text) m.set_cell(row, col++, static_cast<uint16_t>(attr << 8 | static_cast<uint8_t>(ch)));
}

// Fills from the right, so short values get leading zeros and digits beyond the width are dropped:
// hex(0x1C, 4) is "001C".
std::string hex(unsigned v, int digits) {
    std::string s(static_cast<size_t>(digits), '0');
    for (int i = digits - 1; i >= 0; --i, v >>= 4) s[static_cast<size_t>(i)] = hex_digits[v & 15];
    return s;
}

std::string key_name(const pc::key_stroke& k) {
    std::string name;
    if (k.modifiers & pc::shift_ctrl) name += "Ctrl+";
    if (k.modifiers & pc::shift_alt) name += "Alt+";
    if (k.modifiers & (pc::shift_left | pc::shift_right)) name += "Shift+";
    const pc::key_def* d = pc::key_by_make_code(k.make_code);
    return d ? name + std::string(d->name) : name + "?";
}

void draw_charts(pc::machine& m) {
    put_text(m, 0, 0, 0x0F, "Code page 437");
    for (int r = 0; r < 8; ++r) {
        put_text(m, 1 + r, 0, 0x07, hex(static_cast<unsigned>(r * 32), 2));
        // Cells are set by number, so control codes show as glyphs instead of acting. Row 3,
        // column 1 of the chart is 3 * 32 + 1 = 97, cell 0x0761.
        for (int i = 0; i < 32; ++i) m.set_cell(1 + r, 4 + 2 * i, static_cast<uint16_t>(0x0700 | (r * 32 + i)));
    }
    put_text(m, 10, 0, 0x0F, "Colours: background 0-7 down, foreground 0-F across");
    for (int bg = 0; bg < 8; ++bg) {
        put_text(m, 11 + bg, 0, 0x07, "bg" + std::string(1, hex_digits[bg]));
        for (int fg = 0; fg < 16; ++fg)
            put_text(m, 11 + bg, 4 + 3 * fg, static_cast<uint8_t>(bg << 4 | fg),
                     std::string(" ") + hex_digits[fg] + " ");
    }
    put_text(m, 24, 0, 0x07, "Press keys to see them; Esc twice in a row ends.");
}

}  // namespace

int main() {
    return host::run_program([](pc::machine& m) {
        m.write_output(pc::output_stream::standard_output, "\xB3 Kalend! terminal check \xB3\r\n");
        pc::cpu_regs r;
        r.ax = 0x0003;  // mode 3 (or mode 7 on a monochrome terminal): a clear screen
        // AH stays 0, the set-mode call; AL becomes the current mode, so a monochrome screen is
        // cleared without leaving its mode.
        r.set_al(m.video_mode());
        m.interrupt(0x10, r);
        draw_charts(m);

        // The scan codes as a handler chained before the BIOS sees them, and the shift byte after.
        std::string port60;
        uint8_t shift_after = 0, shift_at_key = 0;
        pc::interrupt_handler bios_keyboard = m.vector(0x09);
        m.set_vector(0x09, [&](pc::cpu_regs& regs) {
            uint8_t scan = m.in(pc::port::keyboard_data);
            // The scan code is read before the BIOS handler runs, the shift byte after it, so that
            // byte already counts this key.
            bios_keyboard(regs);
            shift_after = m.shift_state();
            bool modifier = scan == pc::make_ctrl || scan == pc::make_alt || scan == pc::make_left_shift ||
                            scan == pc::make_right_shift;
            // Releases and modifier keys leave this value alone, so letting go of Shift before the
            // main loop fetches the key does not change what is shown for it.
            if (!(scan & pc::break_bit) && !modifier) shift_at_key = shift_after;
            // Each code takes three characters. At 24, eight codes, the oldest is cut as the new
            // one is added.
            port60 = (port60 + " " + hex(scan, 2)).substr(port60.size() >= 24 ? 3 : 0);
        });

        int escapes = 0;
        std::string shown;
        for (;;) {
            std::string line = "port 60h:" + port60 + "  shift byte " + hex(shift_after, 2);
            if (line != shown) {
                put_text(m, 22, 0, 0x07, line + std::string(80 - line.size(), ' '));
                shown = line;
            }
            pc::cpu_regs q;
            // AH=01h only peeks: the zero flag means no key is waiting. The AH=00h read below
            // therefore never blocks, and row 22 keeps following key releases while the loop
            // idles.
            q.set_ah(0x01);
            m.interrupt(0x16, q);
            if (q.zero()) {
                m.release_time_slice("a key to show");
                continue;
            }
            pc::cpu_regs k;
            k.set_ah(0x00);
            m.interrupt(0x16, k);
            pc::key_stroke s = pc::key_for_word(k.ax);
            // The fixed part takes 43 characters, which leaves 37 for the key name before the
            // padding to 80 would go below zero.
            std::string info = "key word " + hex(k.ax, 4) + "  scan " + hex(k.ax >> 8, 2) + "  char " +
                               hex(k.ax & 0xFF, 2) + "  shift " + hex(shift_at_key, 2) + "  " + key_name(s);
            put_text(m, 20, 0, 0x0F, info + std::string(80 - info.size(), ' '));
            // 0x011B is scan 01 with character 1B, plain Esc. Any other key resets the count, so
            // Esc, A, Esc goes on.
            escapes = k.ax == 0x011B ? escapes + 1 : 0;
            if (escapes == 2) break;
        }
        m.write_output(pc::output_stream::standard_output, "termcheck ended.\r\n");
        return 0;
    });
}
