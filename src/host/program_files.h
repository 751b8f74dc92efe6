// Where the programs find their files, the one rule every program's main uses:
//
//   -d DIR                   DIR, as given (it must be a directory);
//   else the current directory, when it holds klconfig.fle (an installation directory);
//   else $KALEND_DIR;
//   else $XDG_DATA_HOME/kalend, or ~/.local/share/kalend.
//
// The last two are made on first use, and get the delivered klconfig.fle when they have none.  The
// help file klhelp.idx is read beside the data, else from the delivered data directory.  The delivered
// files are looked for in the installed data directory (found from where the program lies, then the
// one the build was configured for) and beside the program itself (the build's distribution folder).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace host {

struct program_files {
    std::string dir;        // holds klconfig.fle, kalend.idx and screen.fle
    std::string help_path;  // the klhelp.idx to read
};

// What the rule looks at, taken from the process by from_process; tests give their own.
struct file_places {
    std::optional<std::string> given;  // -d DIR
    std::string current_dir;
    std::string kalend_dir;              // $KALEND_DIR, "" when unset
    std::string xdg_data_home;           // $XDG_DATA_HOME, "" when unset
    std::string xdg_cache_home;          // $XDG_CACHE_HOME, "" when unset
    std::string home;                    // $HOME, else the user's home from the password file
    std::vector<std::string> delivered;  // directories that may hold the delivered files, in order

    static file_places from_process(std::optional<std::string> given);
};

// The files by the rule above; none with `error` naming every place looked in and why it failed.
std::optional<program_files> find_program_files(const file_places& places, std::string& error);

// The user's cache of what can be made again: $XDG_CACHE_HOME/kalend, else ~/.cache/kalend, made for
// the user alone when missing; none when neither can be told or made.
std::optional<std::string> cache_directory(const file_places& places);

// Takes every "-d DIR" out of the arguments, and gives the last DIR.  A -d without a directory after
// it sets `error`.
std::optional<std::string> take_dir_option(std::vector<std::string>& args, std::string& error);

// The two together for a program's main: the arguments lose their -d DIR; on a failure the message goes
// to standard error behind the program's name, and none comes back.  When the first argument left asks
// for --help or --version nothing is looked for (nor made), and the files come back empty.
std::optional<program_files> program_files_for(const char* program, std::vector<std::string>& args);

// Whether the first argument is `word` ("--help", "--version"), as the programs read their command line.
bool asks_for(const std::vector<std::string>& args, const char* word);

}  // namespace host
