// What a frame costs to make: the frame writer's time for the frames the programs send most and for
// the worst it orders (as many runs as it orders, in alternating looks), from the xterm-256color entry.
//
//   bench_frame_writer [rounds]
#include "host/frame_writer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "host/terminal.h"

namespace {

using host::cell_look;
using host::frame_cell;

const cell_look text{.fg = 7, .bg = 4}, mark{.fg = 4, .bg = 6};

void fill(host::frame_writer& w, const cell_look& look, const char* ch) {
    for (int row = 0; row < 25; ++row)
        for (int col = 0; col < 80; ++col) w.put(row, col, frame_cell::of(ch, 1, look));
}

// change gets the round number and draws from it, so that a frame differs from the one before and
// there is something to send.
struct case_t {
    const char* name;
    std::function<void(host::frame_writer&, int round)> change;  // the change before each frame
};

}  // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::max(std::atoi(argv[1]), 1) : 2000;
    std::optional<host::terminal_caps> caps = host::terminal::entry_caps("xterm-256color", true);
    if (!caps) {
        std::fprintf(stderr, "no xterm-256color entry\n");
        return 1;
    }
    // The typed key goes one column right each round and changes its letter after 70: rounds 0 to
    // 69 write b, 70 to 139 write a over them.
    const case_t cases[] = {
        {"a typed key",
         [](host::frame_writer& w, int r) { w.put(10, r % 70, frame_cell::of(r / 70 % 2 ? "a" : "b", 1, text)); }},
        {"next day (20 rows of text and a mark)",
         [](host::frame_writer& w, int r) {
             // The text flips between x and y every round; the mark in column 22 is + when row + r
             // divides by 3 and | otherwise.
             for (int row = 4; row < 24; ++row) {
                 for (int col = 7; col < 22; ++col) w.put(row, col, frame_cell::of((row + r) % 2 ? "x" : "y", 1, text));
                 w.put(row, 22, frame_cell::of((row + r) % 3 ? "|" : "+", 1, mark));
             }
         }},
        {"160 runs in two looks (the most it orders)",
         [](host::frame_writer& w, int r) {
             // Eleven cells a row, seven columns apart, so no two touch and each is a run of its
             // own. The last, i = 159, falls on row 14, column 35.
             for (int i = 0; i < 160; ++i)
                 w.put(i / 11, i % 11 * 7, frame_cell::of(r % 2 ? "p" : "q", 1, i % 2 ? text : mark));
         }},
        {"the whole screen, a new look each cell (row by row)",
         [](host::frame_writer& w, int r) {
             // A checkerboard of looks: neighbours in a row never share one, and all 2,000
             // characters change each round.
             for (int row = 0; row < 25; ++row)
                 for (int col = 0; col < 80; ++col)
                     w.put(row, col, frame_cell::of(r % 2 ? "o" : "0", 1, (row + col) % 2 ? text : mark));
         }},
    };
    std::printf("%-52s %12s %12s %10s\n", "frame", "median (us)", "p90 (us)", "bytes");
    for (const case_t& c : cases) {
        // A new writer for each case, so that none starts from the screen the case before it left.
        host::frame_writer w(*caps);
        w.resize(25, 80);
        fill(w, text, ".");
        // The first frame is made untimed, which keeps the initial fill out of the figures.
        w.frame(-1, 0);
        std::vector<double> us;
        size_t bytes = 0;
        for (int r = 0; r < rounds; ++r) {
            // The change is made before the clock starts; only the making of the frame is timed.
            c.change(w, r);
            auto t0 = std::chrono::steady_clock::now();
            bytes = w.frame(-1, 0).size();
            us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
        }
        std::sort(us.begin(), us.end());
        // For 2,000 rounds these are the sorted times at 1000 and 1800. The byte count is the last
        // frame's.
        std::printf("%-52s %12.1f %12.1f %10zu\n", c.name, us[us.size() / 2], us[us.size() * 9 / 10], bytes);
    }
    return 0;
}
