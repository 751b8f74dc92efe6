// Fuzz target: anything a program in the hosted shell may print, at any terminal size.  The
// emulator takes it, and its picture is read back and mirrored into video memory.
#include <cstdint>
#include <string_view>

#include "host/shell_screen.h"
#include "pc/headless.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    static pc::headless h;
    host::shell_screen s(1 + data[0] % 200, 1 + data[1] % 100, [](std::string_view) {});
    std::string_view text(reinterpret_cast<const char*>(data) + 2, size - 2);
    s.feed(text.substr(0, text.size() / 2));
    s.resize(1 + data[1] % 80, 1 + data[0] % 30);
    s.feed(text.substr(text.size() / 2));
    s.mirror(h.machine());
    return 0;
}
