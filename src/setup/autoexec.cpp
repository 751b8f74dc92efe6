// The AUTOEXEC.BAT step: the explanation, the display with its selection bar, the backup, the rewrite
// without an earlier installation's commands, and the closing page.
#include "setup/autoexec.h"

#include <fcntl.h>

#include <cstdio>
#include <optional>

#include "pc/file_io.h"
#include "pc/keys.h"
#include "screen/window.h"
#include "setup/install.h"

namespace setup {

std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        size_t end = text.find('\n');
        end = end == std::string_view::npos ? text.size() : end + 1;
        lines.emplace_back(text.substr(0, end));
        text.remove_prefix(end);
    }
    return lines;
}

namespace {

bool starts_with_product_name(const std::string& line) {
    static constexpr std::string_view name = "kalend";
    if (line.size() < name.size()) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        char c = line[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != name[i]) return false;
    }
    return true;
}

}  // namespace

std::vector<std::string> without_old_commands(std::span<const std::string> range) {
    std::vector<std::string> kept;
    for (size_t i = 0; i < range.size(); ++i) {
        if (i + 1 < range.size() && starts_with_product_name(range[i + 1])) ++i;  // the pair of an earlier installation
        else kept.push_back(range[i]);
    }
    return kept;
}

std::string rewritten(const std::vector<std::string>& lines, size_t at, std::string_view install_path) {
    at = std::min(at, lines.size());
    std::string_view end = !lines.empty() && lines[0].ends_with("\r\n") ? "\r\n" : "\n";
    std::string out;
    std::span<const std::string> all(lines);
    for (const std::string& l : without_old_commands(all.first(at))) out += l;
    out += "CD ";
    out += install_path;
    out += end;
    out += "Kalend! -R";
    out += end;
    for (const std::string& l : without_old_commands(all.subspan(at))) out += l;
    return out;
}

autoexec_view view_of(size_t count) {
    size_t shown = std::min<size_t>(count, autoexec_shown_rows);
    return {count - shown, static_cast<int>(shown)};
}

void explanation_page(session& s) {
    s.d.clear_screen(s.normal);
    s.lines(3, 10,
            {
                "Now its time to do something that may seem a little difficult at",
                "first. But, it really is very easy because I am going to do all of",
                "the hard parts. We are going to change your AUTOEXEC.BAT file to",
                "include the Kalend! start-up commands. This is done so that Kalend!",
                "can be loaded into memory each time you turn on your computer.",
                "",
                "Its best to place the Kalend! commands after any other memory res-",
                "ident programs. If you have an application that starts each time",
                "you turn on the computer (such as a menu system), place the Kalend!",
                "commands before that application.",
                "",
                "I will begin by displaying your AUTOEXEC.BAT file on the screen.",
                "All you have to do is show me where you want the Kalend! commands",
                "inserted by moving the hilite bar up or down with the arrow keys.",
                "Then press the ENTER key when you are at the right place. If you",
                "don't want to add the Kalend! commands now, just press the ESC key.",
                "",
                "So when your ready, just press any key......",
            });
    if ((s.d.get_key() & 0xFF) == pc::ascii::esc) s.leave(9);
}

namespace {

// No AUTOEXEC.BAT of DOS came near this: a larger file is no batch file to insert two lines into.
constexpr size_t largest_autoexec = 1u << 20;

// The old AUTOEXEC.BAT, checked as the data files are: never a pipe or a device (which could hang
// setup or never end), a link or another user's file, and no larger than the bound.
struct old_autoexec {
    std::optional<std::string> text;  // none: there is no AUTOEXEC.BAT
    const char* refusal = nullptr;    // set: there is one, and setup leaves it alone
};

old_autoexec read_old(const std::optional<std::string>& path) {
    if (!path) return {};
    pc::file_refusal why;
    int fd = pc::open_data_file(*path, O_RDONLY, why, static_cast<off_t>(largest_autoexec));
    std::vector<uint8_t> bytes;
    bool read = fd >= 0 && pc::read_whole(fd, bytes, largest_autoexec);
    pc::close_quietly(fd);
    if (read) return {std::string(bytes.begin(), bytes.end()), nullptr};
    if (fd < 0 && why == pc::file_refusal::missing) return {};
    return {std::nullopt, why == pc::file_refusal::too_large ? "ERROR: AUTOEXEC.BAT is larger than 1 MB."
                          : fd >= 0                          ? "ERROR: I can't read AUTOEXEC.BAT."
                                                             : "ERROR: AUTOEXEC.BAT is not a plain file of yours."};
}

// Written beside the file and renamed over it: the old file stays whole until the new one is.
bool write_whole(const std::optional<std::string>& path, const std::string& text) {
    if (!path) return false;
    pc::file_refusal why;
    return pc::replace_file(*path, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), why);
}

// What a line shows inside the frame: no line end, cut at the frame.
std::string shown_text(const std::string& line) {
    std::string t = line.substr(0, std::min(line.find_first_of("\r\n"), size_t{61}));
    return t;
}

// The display and its bar; the index of the line the commands go in front of.
size_t select_line(session& s, const std::vector<std::string>& lines) {
    autoexec_view v = view_of(lines.size());
    uint8_t reverse = screen::swap_nibbles(s.normal);
    screen::text_window w;
    screen::window_init(w, 2, 0, screen::box_single, v.shown_rows + 2, 64, reverse, reverse);
    screen::window_border(s.d, w);
    screen::window_fill(s.d, w);
    for (int i = 0; i < v.shown_rows; ++i)
        s.d.put_string(3 + i, 2, reverse, shown_text(lines[v.first_shown + static_cast<size_t>(i)]));
    int bar = 0;
    for (;;) {
        s.d.paint_attr(3 + bar, 1, s.normal, 62);
        uint16_t key = s.d.get_key();
        s.d.paint_attr(3 + bar, 1, reverse, 62);
        uint8_t ch = static_cast<uint8_t>(key & 0xFF), scan = static_cast<uint8_t>(key >> 8);
        if (ch == pc::ascii::enter) return v.first_shown + static_cast<size_t>(bar);
        if (ch == pc::ascii::esc) s.leave(0);  // AUTOEXEC.BAT stays as it was; the backup is written
        if (ch == 0 && scan == pc::scan::up) bar = bar == 0 ? v.shown_rows - 1 : bar - 1;
        else if (ch == 0 && scan == pc::scan::down) bar = bar == v.shown_rows - 1 ? 0 : bar + 1;
        else s.d.beep();
    }
}

}  // namespace

void autoexec_step(session& s) {
    std::string drive(1, s.target());
    std::optional<std::string> bat = s.drives.host_path(drive + ":\\AUTOEXEC.BAT");
    std::optional<std::string> bak = s.drives.host_path(drive + ":\\AUTOEXEC.BAK");
    std::vector<std::string> lines;
    old_autoexec old = read_old(bat);
    if (old.refusal) {
        s.message(old.refusal, "AUTOEXEC.BAT is left as it was.");
        s.leave(5);
    }
    if (old.text) {
        if (!write_whole(bak, *old.text)) {
            s.message("ERROR: I can't write the backup AUTOEXEC.BAK.", "AUTOEXEC.BAT is left as it was.");
            s.leave(5);
        }
        lines = split_lines(*old.text);
    } else {
        s.message("I can't locate an AUTOEXEC.BAT file. I will attempt", "to create one for you.");
    }
    size_t at = lines.empty() ? 0 : select_line(s, lines);
    if (!write_whole(bat, rewritten(lines, at, s.install_path))) {
        s.message("ERROR: I can't write AUTOEXEC.BAT.", "It is left as it was.");
        s.leave(5);
    }
}

void closing_page(session& s) {
    s.d.clear_screen(s.normal);
    s.lines(5, 10,
            {
                "That's all there is to it!",
                "",
                "",
                "Thank you for purchasing and using",
                "",
                "           Kalend! The Personal Appointment Keeper",
                "",
                "",
                "",
                "Press any key to exit SETUP",
            });
    s.d.get_key();
    s.leave(0);
}

}  // namespace setup
