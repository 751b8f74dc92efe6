// Fuzz target: any bytes as klhelp.idx.  The viewer looks up keys and shows what it finds, paging
// with keys as they come; it must never crash or hang, and once a box is gone the screen it covered is
// back as it was.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "pc/headless.h"
#include "scratch.h"
#include "screen/help.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = scratch_file("help") + ".idx";
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    pc::headless h;
    screen::display d(h.machine());
    d.video_init(0xFF);
    int waits = 0;
    h.on_wait([&waits](pc::headless& t, const pc::wait_info&) {
        if (++waits > 2000) std::abort();  // a box that never ends
        t.key(waits % 3 == 0 ? "y" : "Space");
    });
    h.run([&](pc::machine& m) {
        std::vector<uint16_t> before;
        for (int row = 0; row < pc::screen_rows; ++row)
            for (int col = 0; col < pc::screen_columns; ++col) {
                m.set_cell(row, col, static_cast<uint16_t>(0x1700 + row * pc::screen_columns + col));
                before.push_back(m.cell(row, col));
            }
        auto box = [&](std::string_view key, int yes_no, int row, int col) {
            screen::help_box(d, key, yes_no, row, col, 0x70, path.c_str());
            for (int r = 0, i = 0; r < pc::screen_rows; ++r)
                for (int c = 0; c < pc::screen_columns; ++c)
                    if (m.cell(r, c) != before[static_cast<size_t>(i++)]) std::abort();  // a box left behind
        };
        for (const char* key : {"msg1", "apptkey", "", "xxxxxxxxxxxx"}) {
            box(key, 1, 3, 1);
            box(key, 0, 24, 79);
        }
        // The first entry, whatever its key: the viewer must show it within the screen too.
        if (size >= 13)
            box(std::string(reinterpret_cast<const char*>(data) + 2,
                            strnlen(reinterpret_cast<const char*>(data) + 2, 10)),
                0, 3, 1);
        screen::close_help(d);
    });
    return 0;
}
