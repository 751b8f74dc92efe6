// The real terminal: its terminfo entry and modes, video memory drawn through the frame writer, input
// turned into PC key strokes.  The only place in the project that talks to a terminal.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/attributes.h"
#include "host/frame_writer.h"
#include "host/glyphs.h"
#include "host/key_decoder.h"
#include "host/shell_screen.h"
#include "host/terminal_codes.h"
#include "pc/pc.h"

namespace host {

class terminal {
public:
    terminal();
    ~terminal();  // puts the terminal back
    terminal(const terminal&) = delete;
    terminal& operator=(const terminal&) = delete;

    // Colours the terminal on standard output offers, 0 for none (or NO_COLOR set): the PC then
    // runs in mode 7.  Asked before the screen starts.
    static int probe_colours();

    // Why the terminal on standard output cannot show the screen (no cursor addressing, as with
    // TERM=dumb, or an unknown type), in one line; nothing when it can.
    static std::optional<std::string> unusable();

    // The frame writer's strings from the terminfo entry of a terminal type, nothing for an unknown
    // type: for tests and benchmarks, never while a terminal is started.
    static std::optional<terminal_caps> entry_caps(const std::string& type, bool coloured);

    // Take the terminal over (full screen, raw keys).  False when standard input or output is not
    // a terminal, or when it cannot show the screen (refusal() then says why).
    bool start();
    const std::string& refusal() const { return refusal_; }
    // Put the terminal back as it was.
    void stop();
    bool started() const { return started_; }
    // How often the terminal was taken back after a stop (SIGTSTP, then fg): whoever shows a picture
    // of its own there (the hosted shell's) draws it again.
    int resumes() const { return resumes_; }

    // Show the displayed page: only the cells that changed since the last frame, then the cursor.
    // A terminal smaller than 80x25 shows a one-line message instead.
    void draw(const pc::machine& m);
    // Show the hosted shell's picture instead, over the whole terminal.
    void draw_shell(const shell_screen& s);
    bool too_small() const { return too_small_; }
    // The terminal's size now.
    void size(int& columns, int& rows) const;

    // One read of what the terminal has sent, as keys with their bytes; false when nothing was there.
    // A resize is taken in here and redraws at the next frame.
    bool read_input(std::vector<terminal_key>& out, int64_t now_ms);
    void expire_input(std::vector<terminal_key>& out, int64_t now_ms) { decoder_.expire(now_ms, out); }
    std::optional<int64_t> input_deadline() const { return decoder_.deadline(); }
    // Have the terminal send its cursor and keypad keys in the application form or the normal one, as
    // the program in the hosted shell asked its own terminal, so the keys' bytes suit it unchanged.
    void follow_keypad(bool application) { follow(mode::keypad, application); }
    // Have the terminal bracket pastes (ESC [200~ ... ESC [201~) or not.  Off again when it stops.
    void follow_bracketed_paste(bool on) { follow(mode::bracketed_paste, on); }

    void bell();

    // Gives the terminal back as a stop does, from a signal handler (only write and tcsetattr): for a
    // program that must end at once.  Nothing when no terminal is started.
    static void give_back_from_handler();

private:
    void check_size();
    void follow(mode m, bool on);
    std::string switch_mode(mode m, bool on);
    std::string entering() const;
    std::string leaving() const;
    void prepare_stop();
    void take_back();
    void draw_message();
    frame_cell cell_of(const terminal_glyph& glyph) const;
    cell_look look_of(const terminal_look& look, bool coloured) const;
    terminal_glyph shell_glyph(char32_t ch) const;
    void show_cursor(cursor_look look);
    void flush_frame(int cursor_row, int cursor_column);
    // The terminfo entry of TERM for this terminal, kept from start to stop.
    static bool load_entry(const char* type = nullptr);
    static void drop_entry();
    std::map<std::string, pc::key_stroke> key_sequences() const;

    bool started_ = false;
    int resumes_ = 0;
    bool too_small_ = false;
    bool redraw_all_ = true;
    std::array<bool, mode_count> modes_on_{};
    int rows_ = 0, columns_ = 0;
    int colours_ = 0;
    uint64_t generation_ = ~uint64_t{0};
    std::array<uint16_t, pc::screen_rows * pc::screen_columns> shown_{};
    uint8_t shown_mode_ = 0xFF;
    bool utf8_ = true;
    std::array<terminal_glyph, 256> glyphs_{};  // each character of the page as this locale shows it
    std::array<frame_cell, 256> page_cells_{};  // and as the frame writer takes it
    cursor_look cursor_shown_ = cursor_look::unknown;
    bool cursor_styled_ = false;  // a DECSCUSR shape (the entry's Ss) was sent and must be undone
    int shell_style_ = 0;         // the hosted shell's shape as last sent
    std::string pending_style_;   // sent after the frame
    std::string pending_cursor_;  // the cursor hidden or shown, sent with the frame
    terminal_codes codes_;        // the entry's, from start to stop
    std::string refusal_;
    key_decoder decoder_;
    std::unique_ptr<frame_writer> writer_;
};

}  // namespace host
