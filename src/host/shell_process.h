// The user's shell in a pseudo-terminal of its own: started with the terminal's size and an
// environment variable that lets a Kalend! started inside it find this one, read without blocking,
// written to, resized, and waited for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace host {

inline constexpr const char* resident_variable = "KALEND_RESIDENT";
// The terminal the shell's programs are told they talk to: what the emulator (libtsm) emulates.
inline constexpr const char* shell_terminal_type = "xterm-256color";

// Whether the resident copy a value of resident_variable names (its process id) is still running
// this program; a stale value left in an environment names none.
bool resident_copy_alive(const char* value);

class shell_process {
public:
    // command: the program and its arguments; empty means $SHELL (or /bin/sh).
    shell_process(int columns, int rows, const std::vector<std::string>& command = {});
    ~shell_process();
    shell_process(const shell_process&) = delete;
    shell_process& operator=(const shell_process&) = delete;

    int fd() const { return master_; }  // to poll: readable when the shell printed something
    // What the shell printed since the last read, at most `limit` bytes; empty when there is nothing
    // (or it has ended).
    std::string read_output(size_t limit = SIZE_MAX);
    // Input for the shell is kept, in order, until its pseudo-terminal takes it; never dropped while the
    // shell lives.  write_input keeps the bytes; flush_input writes what the pseudo-terminal takes now
    // (poll fd() for writing while input_waiting() is not 0).
    void write_input(std::string_view bytes);
    void flush_input();
    size_t input_waiting() const { return input_.size() - input_taken_; }
    void resize(int columns, int rows);
    // Once the shell has ended: true, with its exit status (128 + signal when a signal ended it).
    bool ended(int& status);

private:
    int master_ = -1;
    std::string input_;  // input not yet taken, from input_taken_ on
    size_t input_taken_ = 0;
    int pid_ = -1;
    bool reaped_ = false;
    int status_ = 0;
};

}  // namespace host
