// Fuzz target: any bytes as klhelp.idx.  The viewer looks up keys and shows what it finds, paging
// with keys as they come; it must stay on the screen and never crash or hang.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pc/headless.h"
#include "screen/help.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = "/tmp/kalend-fuzz-help-" + std::to_string(getpid()) + ".idx";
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
    h.run([&](pc::machine&) {
        for (const char* key : {"msg1", "apptkey", "", "xxxxxxxxxxxx"}) {
            screen::help_box(d, key, 1, 3, 1, 0x70, path.c_str());
            screen::help_box(d, key, 0, 24, 79, 0x70, path.c_str());
        }
        // The first entry, whatever its key: the viewer must show it within the screen too.
        if (size >= 13) {
            std::string first(reinterpret_cast<const char*>(data) + 2, strnlen(reinterpret_cast<const char*>(data) + 2, 10));
            screen::help_box(d, first, 0, 3, 1, 0x70, path.c_str());
        }
        screen::close_help(d);
    });
    return 0;
}
