#include "host/shell_screen.h"

#include <libtsm.h>

#include <algorithm>
#include <new>
#include <optional>

#include "pc/cp437.h"

namespace host {
namespace {

// Terminal colour order (black, red, green, yellow, blue, magenta, cyan, white) to the PC's.
constexpr uint8_t pc_order[8] = {0, 4, 2, 6, 1, 5, 3, 7};

int clamp_size(int n) { return std::clamp(n, 1, 1000); }

struct draw_context {
    const std::function<void(int, int, const shell_cell&)>* visit;
};

int draw_cell(tsm_screen*, uint64_t, const uint32_t* ch, size_t len, unsigned int, unsigned int x, unsigned int y,
              const tsm_screen_attr* attr, tsm_age_t, void* data) {
    shell_cell c;
    c.ch = len > 0 ? ch[0] : U' ';
    uint8_t fg = pc_colour_of(attr->fccode, attr->fr, attr->fg, attr->fb);
    uint8_t bg = pc_colour_of(attr->bccode, attr->br, attr->bg, attr->bb) & 0x07;
    if (attr->inverse) std::swap(fg, bg), bg &= 0x07;
    if (attr->bold && fg < 8) fg = static_cast<uint8_t>(fg | 8);
    c.attr = static_cast<uint8_t>(bg << 4 | fg | (attr->blink ? 0x80 : 0));
    c.bold = attr->bold, c.underline = attr->underline, c.inverse = attr->inverse;
    (*static_cast<draw_context*>(data)->visit)(static_cast<int>(x), static_cast<int>(y), c);
    return 0;
}

}  // namespace

uint8_t pc_colour_of(int code, uint8_t r, uint8_t g, uint8_t b) {
    if (code >= 0 && code < 16) return static_cast<uint8_t>(pc_order[code & 7] | (code & 8));
    if (code == 16) return 7;  // the emulator's default foreground: the PC's grey
    if (code > 16) return 0;   // and its default background: black
    // A colour given as red, green and blue: the nearest of the PC's, brighter past the middle.
    int index = (r > 0x60 ? 1 : 0) | (g > 0x60 ? 2 : 0) | (b > 0x60 ? 4 : 0);
    bool bright = std::max({r, g, b}) > 0xC0;
    return static_cast<uint8_t>(pc_order[index] | (bright ? 8 : 0));
}

shell_screen::shell_screen(int columns, int rows, std::function<void(std::string_view)> reply) : reply_(std::move(reply)) {
    if (tsm_screen_new(&screen_, nullptr, nullptr) < 0) throw std::bad_alloc();
    if (tsm_vte_new(&vte_, screen_, &shell_screen::write_back, this, nullptr, nullptr) < 0) {
        tsm_screen_unref(screen_);
        throw std::bad_alloc();
    }
    resize(columns, rows);
}

shell_screen::~shell_screen() {
    tsm_vte_unref(vte_);
    tsm_screen_unref(screen_);
}

void shell_screen::write_back(tsm_vte*, const char* bytes, size_t len, void* self) {
    auto* s = static_cast<shell_screen*>(self);
    if (s->reply_) s->reply_(std::string_view(bytes, len));
}

void shell_screen::feed(std::string_view bytes) {
    if (!bytes.empty()) tsm_vte_input(vte_, bytes.data(), bytes.size());
}

void shell_screen::resize(int columns, int rows) {
    tsm_screen_resize(screen_, static_cast<unsigned>(clamp_size(columns)), static_cast<unsigned>(clamp_size(rows)));
}

int shell_screen::columns() const { return static_cast<int>(tsm_screen_get_width(screen_)); }
int shell_screen::rows() const { return static_cast<int>(tsm_screen_get_height(screen_)); }
int shell_screen::cursor_column() const { return static_cast<int>(tsm_screen_get_cursor_x(screen_)); }
int shell_screen::cursor_row() const { return static_cast<int>(tsm_screen_get_cursor_y(screen_)); }
bool shell_screen::cursor_hidden() const { return tsm_screen_get_flags(screen_) & TSM_SCREEN_HIDE_CURSOR; }

void shell_screen::for_each_cell(const std::function<void(int, int, const shell_cell&)>& visit) const {
    draw_context context{&visit};
    tsm_screen_draw(screen_, draw_cell, &context);
}

void shell_screen::mirror(pc::machine& m) const {
    for (int r = 0; r < pc::screen_rows; ++r)
        for (int c = 0; c < pc::screen_columns; ++c) m.set_cell(r, c, 0x0720);
    for_each_cell([&m](int column, int row, const shell_cell& cell) {
        if (column >= pc::screen_columns || row >= pc::screen_rows) return;
        std::optional<uint8_t> ch = cell.ch == 0 ? std::optional<uint8_t>(' ') : pc::cp437_from_unicode(cell.ch);
        m.set_cell(row, column, static_cast<uint16_t>(cell.attr << 8 | ch.value_or('?')));
    });
    int row = std::min(cursor_row(), pc::screen_rows - 1), col = std::min(cursor_column(), pc::screen_columns - 1);
    m.poke16(pc::bda::segment, pc::bda::cursor_position, static_cast<uint16_t>(row * 256 + col));
}

}  // namespace host
