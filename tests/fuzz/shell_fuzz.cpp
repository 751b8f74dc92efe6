// Fuzz target: anything a program in the hosted shell may print, at any terminal size.  The
// emulator takes it, and its picture is read back and mirrored into video memory.  A second
// emulator parses every byte: the text left out as unseen must never change the picture.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host/shell_screen.h"
#include "pc/headless.h"

namespace {

std::string picture(const host::shell_screen& s) {
    std::string p;
    s.for_each_cell([&p](int, int, const host::shell_cell& c) {
        p += std::to_string(static_cast<uint32_t>(c.ch)) + "/" + std::to_string(c.attr) + "/" + std::to_string(c.fg) +
             "/" + std::to_string(c.bg) + (c.bold ? "b" : "") + (c.underline ? "u" : "") + (c.inverse ? "i" : "") + " ";
    });
    return p + std::to_string(s.cursor_column()) + "," + std::to_string(s.cursor_row());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    static pc::headless h;
    int columns = 1 + data[0] % 200, rows = 1 + data[1] % 100;
    host::shell_screen s(columns, rows, [](std::string_view) {});
    host::shell_screen every_byte(
        columns, rows, [](std::string_view) {}, false);
    std::string_view text(reinterpret_cast<const char*>(data) + 2, size - 2);
    s.feed(text.substr(0, text.size() / 2));
    every_byte.feed(text.substr(0, text.size() / 2));
    s.resize(1 + data[1] % 80, 1 + data[0] % 30);
    every_byte.resize(1 + data[1] % 80, 1 + data[0] % 30);
    s.feed(text.substr(text.size() / 2));
    every_byte.feed(text.substr(text.size() / 2));
    if (picture(s) != picture(every_byte)) std::abort();
    s.mirror(h.machine());
    return 0;
}
