// A program in a real terminal: a detached tmux session of a chosen size on a server of its own,
// driven with send-keys and read with capture-pane.  Waits poll the screen; none sleeps blindly.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace e2e {

class tmux_session {
public:
    // Runs `command` through sh in a session of width x height.
    tmux_session(const std::string& command, int width = 80, int height = 25,
                 const std::vector<std::string>& environment = {});
    ~tmux_session();
    tmux_session(const tmux_session&) = delete;
    tmux_session& operator=(const tmux_session&) = delete;

    void send_keys(const std::vector<std::string>& keys);  // tmux key names: F1, C-NPage, M-k
    void send_text(const std::string& text);               // typed as it stands
    // Pasted as tmux pastes a buffer (line feeds sent as CR); bracketed when the program asked for it.
    void paste(const std::string& text);
    void resize(int width, int height);
    void close_terminal();  // the terminal goes away, as when its window is closed
    // The screen as text rows; with escapes, as tmux would redraw it (colours included).
    std::vector<std::string> screen(bool with_escapes = false) const;
    std::string text() const;  // the rows joined with newlines
    // Poll until the screen satisfies the test (true), or until the timeout (false).
    bool wait_for(const std::function<bool(const std::vector<std::string>&)>& test,
                  std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    bool wait_for_text(const std::string& needle, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // A tmux format about the pane ("#{cursor_flag}", "#{cursor_x},#{cursor_y}").
    std::string pane_format(const std::string& format) const;
    // The process id of the pane's shell and of its first child.
    int pane_pid() const;
    int child_pid() const;
    // The session's own directory, where its command starts.
    const std::string& dir() const { return dir_; }

private:
    std::string tmux(const std::string& args) const;
    std::string socket_;
    std::string dir_;
};

std::string shell_quote(const std::string& s);
// Waits until the process is gone (it ended, or only a zombie is left); false after ten seconds.
bool process_gone(int pid);

}  // namespace e2e
