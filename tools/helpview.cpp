// helpview: shows entries of a help file as the programs show them, one after the other, to read
// the texts in a real terminal.
//
//   helpview FILE KEY...
#include <string>
#include <vector>

#include "host/run.h"
#include "screen/help.h"
#include "screen/video.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("usage: helpview FILE KEY...\n", stderr);
        return 2;
    }
    std::string file = argv[1];
    std::vector<std::string> keys(argv + 2, argv + argc);
    return host::run_program([&](pc::machine& m) {
        screen::display d(m);
        d.video_init(0xFF);
        d.clear_screen(0x17);
        d.hide_cursor();
        for (const std::string& key : keys) {
            d.put_string(24, 0, 0x1F, (" helpview: " + key + std::string(80, ' ')).substr(0, 80));
            screen::help_box(d, key, 0, 3, 1, 0x70, file.c_str());
        }
        screen::close_help(d);
        d.video_restore();
        return 0;
    });
}
