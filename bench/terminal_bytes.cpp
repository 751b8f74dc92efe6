// Bytes the terminal host sends: a full screen, and small changes to it.  The host draws into a
// pseudo-terminal whose other side this benchmark reads.
//
//   bench_terminal_bytes          (TERM defaults to tmux-256color)
#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/run.h"
#include "pc/pc.h"

namespace {

int master_fd = -1;

std::string last_bytes;

size_t drain() {
    last_bytes.clear();
    char buf[65536];
    for (;;) {
        ssize_t n = read(master_fd, buf, sizeof buf);
        if (n <= 0) return last_bytes.size();
        last_bytes.append(buf, static_cast<size_t>(n));
    }
}

// The bytes of a small frame, escapes made visible (BENCH_SHOW=1).
std::string shown(const std::string& bytes) {
    if (!getenv("BENCH_SHOW") || bytes.size() > 200) return "";  // escapes shown as \e
    std::string s = "   ";
    for (char c : bytes) s += c == 27 ? std::string("\\e") : std::string(1, c);
    return s;
}

// A screen of the planner's kind: a frame, labels and text in several colours.
void draw_busy_screen(pc::machine& m) {
    for (int r = 0; r < pc::screen_rows; ++r)
        for (int c = 0; c < pc::screen_columns; ++c) {
            uint8_t attr = r == 0 || r == 24 ? 0x70 : c < 20 ? 0x1F : c < 60 ? 0x17 : 0x30;
            uint8_t ch = (r + c) % 7 == 0 ? ' ' : static_cast<uint8_t>('a' + (r * 7 + c) % 26);
            if (c == 20 || c == 60) ch = 0xBA;
            m.set_cell(r, c, static_cast<uint16_t>(attr << 8 | ch));
        }
}

}  // namespace

int main() {
    int slave = -1;
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    if (openpty(&master_fd, &slave, nullptr, nullptr, &ws) != 0) {
        std::perror("openpty");
        return 1;
    }
    fcntl(master_fd, F_SETFL, O_NONBLOCK);
    int out = dup(STDOUT_FILENO);
    dup2(slave, STDIN_FILENO);
    dup2(slave, STDOUT_FILENO);
    setenv("TERM", getenv("BENCH_TERM") ? getenv("BENCH_TERM") : "tmux-256color", 1);

    std::string report;
    host::run_program([&](pc::machine& m) {
        auto frame = [&](const char* what) {
            m.release_time_slice();
            size_t bytes = drain();
            report += std::string(what) + ": " + std::to_string(bytes) + " bytes" + shown(last_bytes) + "\n";
        };
        pc::cpu_regs hide;
        hide.set_ah(0x01);
        hide.cx = 0x2607;  // the planner's screens hide the cursor
        m.interrupt(0x10, hide);
        m.release_time_slice();
        drain();  // the terminal's set-up
        draw_busy_screen(m);
        frame("full screen");
        m.set_cell(12, 40, 0x1758);
        frame("one cell, new character");
        m.set_cell(12, 41, static_cast<uint16_t>(0x4E00 | (m.cell(12, 41) & 0xFF)));
        frame("one cell, new attribute");
        pc::cpu_regs r;
        r.set_ah(0x01);
        r.cx = 0x0607;
        m.interrupt(0x10, r);
        r.set_ah(0x02);
        r.dx = 0x0510;
        m.interrupt(0x10, r);
        frame("cursor shown and moved");
        r.dx = 0x0511;
        m.interrupt(0x10, r);
        frame("cursor moved");
        m.set_cell(12, 40, 0x1759);
        frame("one cell with the cursor shown");
        frame("nothing changed");
        for (int c = 0; c < 80; ++c) m.set_cell(5, c, 0x1F2D);
        frame("one row");
        return 0;
    });
    dup2(out, STDOUT_FILENO);
    std::fputs(report.c_str(), stdout);
    return 0;
}
