/*
 * Settles at start-up which directory holds the program's settings and where its help file is.
 * program_files_for takes -d out of the arguments, from_process gathers the places to look in, and
 * find_program_files chooses among them, with prepare making and filling the user's data directory
 * when it is needed. The helpers report failure as text, an empty string meaning success, and
 * program_files_for prints the final message. cache_directory uses the same gathered places but
 * reports no reason.
 */
#include "host/program_files.h"
#include "pc/file_io.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#ifndef KALEND_DATA_DIR
#define KALEND_DATA_DIR "/usr/local/share/kalend"
#endif
#ifndef KALEND_DATA_FROM_BIN
#define KALEND_DATA_FROM_BIN "../share/kalend"
#endif

namespace host {
namespace {

constexpr const char* settings_name = "klconfig.fle";
constexpr const char* help_name = "klhelp.idx";
// The delivered settings file is 736 bytes; anything far larger is not one.
constexpr size_t largest_delivered = 64 * 1024;

// Works on the text alone, without asking the file system: "../share/kalend" from "/usr/bin" gives
// "/usr/share/kalend". The trailing slash goes so that the same directory written both ways
// compares equal; "/" itself stays.
std::string absolute(const std::string& path, const std::string& from) {
    std::filesystem::path p(path);
    if (p.is_relative()) p = std::filesystem::path(from) / p;
    std::string s = p.lexically_normal().string();
    if (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

// lstat does not follow links, so a symbolic link counts as present even when its target is gone,
// and prepare then leaves it alone.
bool exists(const std::string& path) {
    struct stat st {};
    return pc::io().lstat(path.c_str(), &st) == 0;
}

bool is_plain_file(const std::string& path) {
    struct stat st {};
    return pc::io().stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string reason(int error) { return std::strerror(error); }

// Makes the directory and the ones above it, for the user only; "" when it is there, else why not.
std::string make_directory(const std::string& dir) {
    std::string path;
    // For "/home/u" this tries "/", "/home" and "/home/u" in turn. EEXIST is accepted for a plain
    // file as well, so the stat after the loop has to tell whether a directory is there.
    for (const auto& part : std::filesystem::path(dir)) {
        path = (std::filesystem::path(path) / part).string();
        if (pc::io().mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return "cannot be made: " + reason(errno);
    }
    struct stat st {};
    if (pc::io().stat(dir.c_str(), &st) != 0) return "cannot be made: " + reason(errno);
    if (!S_ISDIR(st.st_mode)) return "is not a directory";
    return "";
}

// Copies the delivered settings file into `dir` under its name, whole or not at all (a copy started at
// the same moment by another program leaves one of the two).  "" when done, else why not.
std::string copy_settings(const std::string& from, const std::string& dir) {
    // O_NONBLOCK keeps the open from waiting on a FIFO without a writer, and O_NOCTTY keeps a
    // terminal from becoming the controlling one.
    int in = pc::io().open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0);
    if (in < 0) return from + ": " + reason(errno);
    // One byte more than the limit, so that a file too large shows itself: 65537 bytes read is
    // over 65536, without reading the rest.
    std::string bytes(largest_delivered + 1, '\0');
    size_t got = 0;
    for (ssize_t n; got < bytes.size() && (n = pc::io().read(in, bytes.data() + got, bytes.size() - got)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Saved first, as closing may change errno.
            int e = errno;
            pc::close_quietly(in);
            return from + ": " + reason(e);
        }
        got += static_cast<size_t>(n);
    }
    pc::close_quietly(in);
    if (got > largest_delivered) return from + ": not a settings file";
    // The temporary file lies in the target directory because a hard link cannot cross file
    // systems.
    std::string temp = dir + "/.klconfig.fle.XXXXXX";
    int out = pc::io().mkstemp(temp.data());  // the user's own, mode 0600
    if (out < 0) return dir + ": " + reason(errno);
    std::string why;
    for (size_t done = 0; done < got && why.empty();) {
        ssize_t n = pc::io().write(out, bytes.data() + done, got - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) why = reason(errno);
        else done += static_cast<size_t>(n);
    }
    // The contents are flushed before the file gets its real name. From here on the first error is
    // the one kept, while the close and the unlink are done in either case.
    if (why.empty() && pc::io().fsync(out) != 0) why = reason(errno);
    if (pc::io().close(out) != 0 && why.empty()) why = reason(errno);
    std::string target = dir + "/" + settings_name;
    // link, unlike rename, never replaces an existing file. EEXIST therefore means that settings
    // are already there, which counts as success.
    if (why.empty() && pc::io().link(temp.c_str(), target.c_str()) != 0 && errno != EEXIST) why = reason(errno);
    pc::io().unlink(temp.c_str());
    return why.empty() ? "" : target + ": " + why;
}

// The order of places.delivered decides: the first directory with a regular file of that name
// wins.
std::optional<std::string> delivered_file(const file_places& places, const char* name) {
    for (const std::string& d : places.delivered)
        if (is_plain_file(d + "/" + name)) return d + "/" + name;
    return std::nullopt;
}

std::string delivered_list(const file_places& places) {
    std::string list;
    for (const std::string& d : places.delivered) list += (list.empty() ? "" : ", ") + d;
    return list.empty() ? "(none)" : list;
}

// A data directory of the user's: made when missing, given the delivered settings when it has none.
std::string prepare(const file_places& places, const std::string& dir) {
    // Only a missing settings file is supplied; one already there is never overwritten.
    if (std::string why = make_directory(dir); !why.empty()) return why;
    if (exists(dir + "/" + settings_name)) return "";
    std::optional<std::string> from = delivered_file(places, settings_name);
    if (!from) return "has no klconfig.fle, and the delivered one is in none of " + delivered_list(places);
    return copy_settings(*from, dir);
}

std::string executable_dir() {
    char path[4096];
    // readlink writes no terminating null, so one byte of the buffer is held back for it.
    ssize_t n = pc::io().readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return "";
    path[n] = '\0';
    return std::filesystem::path(path).parent_path().string();
}

}  // namespace

file_places file_places::from_process(std::optional<std::string> given) {
    file_places p;
    p.given = std::move(given);
    char cwd[4096];
    p.current_dir = ::getcwd(cwd, sizeof cwd) ? cwd : ".";
    // An unset variable and an empty one both become "", so the choices below treat them alike.
    auto variable = [](const char* name) {
        const char* v = std::getenv(name);
        return std::string(v ? v : "");
    };
    p.kalend_dir = variable("KALEND_DIR");
    p.xdg_data_home = variable("XDG_DATA_HOME");
    p.xdg_cache_home = variable("XDG_CACHE_HOME");
    p.home = variable("HOME");
    if (p.home.empty()) {
        struct passwd pw {};
        struct passwd* found = nullptr;
        char buffer[4096];
        if (::getpwuid_r(::getuid(), &pw, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir)
            p.home = found->pw_dir;
    }
    std::string exe = executable_dir();
    std::vector<std::string> candidates;
    if (!exe.empty()) candidates.push_back(absolute(KALEND_DATA_FROM_BIN, exe));
    candidates.push_back(KALEND_DATA_DIR);
    if (!exe.empty()) candidates.push_back(exe);
    // Keeps the first of equal entries, so the order of search stands. With the default macros and
    // a program in /usr/local/bin, the first two candidates are both /usr/local/share/kalend,
    // which is listed once.
    for (const std::string& c : candidates)
        if (std::find(p.delivered.begin(), p.delivered.end(), c) == p.delivered.end()) p.delivered.push_back(c);
    return p;
}

std::optional<std::string> cache_directory(const file_places& places) {
    std::string dir;
    // A relative XDG_CACHE_HOME is passed over in favour of HOME, which must be absolute too.
    if (!places.xdg_cache_home.empty() && places.xdg_cache_home[0] == '/') dir = places.xdg_cache_home + "/kalend";
    else if (!places.home.empty() && places.home[0] == '/') dir = places.home + "/.cache/kalend";
    if (dir.empty() || !make_directory(dir).empty()) return std::nullopt;
    return dir;
}

std::optional<program_files> find_program_files(const file_places& places, std::string& error) {
    std::optional<std::string> dir;
    std::string looked;
    // A directory given with -d is final: when it cannot be used, the search ends with an error
    // and tries no other place. It is neither made nor filled, and its settings file is not
    // checked for.
    if (places.given) {
        std::string d = absolute(*places.given, places.current_dir);
        struct stat st {};
        if (pc::io().stat(d.c_str(), &st) != 0) error = "-d " + *places.given + ": " + reason(errno);
        else if (!S_ISDIR(st.st_mode)) error = "-d " + *places.given + ": not a directory";
        else dir = d;
        if (!dir) return std::nullopt;
    } else if (exists(places.current_dir + "/" + settings_name)) {
        dir = places.current_dir;
    } else {
        looked = places.current_dir + " (the current directory): no klconfig.fle";
        std::string chosen, what;
        // Only one of these places is chosen. If prepare fails for it, the next is not tried, and
        // the reason goes into the message.
        if (!places.kalend_dir.empty()) {
            chosen = absolute(places.kalend_dir, places.current_dir), what = "$KALEND_DIR";
        } else if (!places.xdg_data_home.empty() && places.xdg_data_home[0] == '/') {
            chosen = absolute(places.xdg_data_home + "/kalend", "/"), what = "$XDG_DATA_HOME/kalend";
        } else if (!places.home.empty()) {
            chosen = absolute(places.home + "/.local/share/kalend", places.current_dir);
            what = "~/.local/share/kalend";
        }
        if (chosen.empty()) {
            looked += "; $KALEND_DIR, $XDG_DATA_HOME and $HOME: not set";
        } else if (std::string why = prepare(places, chosen); !why.empty()) {
            looked += "; " + chosen + " (" + what + "): " + why;
        } else {
            dir = chosen;
        }
        if (!dir) {
            error = "the data files were not found.  Looked in " + looked +
                    ".  Name their directory with -d DIR or KALEND_DIR.";
            return std::nullopt;
        }
    }
    // The directory's own help file comes before a delivered one. When neither exists, help_path
    // still names the place in the directory, and the call succeeds.
    program_files f{*dir, *dir + "/" + help_name};
    if (!is_plain_file(f.help_path))
        if (std::optional<std::string> delivered = delivered_file(places, help_name)) f.help_path = *delivered;
    return f;
}

// No value is returned both when -d is absent and when it lacks its directory; only error tells
// them apart. Of several -d options the last counts. On success args loses the option and its
// value: "-d x a" leaves "a". On failure args is unchanged.
std::optional<std::string> take_dir_option(std::vector<std::string>& args, std::string& error) {
    std::optional<std::string> dir;
    std::vector<std::string> rest;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] != "-d") {
            rest.push_back(args[i]);
        } else if (i + 1 < args.size() && !args[i + 1].empty()) {
            dir = args[++i];
        } else {
            error = "-d needs a directory";
            return std::nullopt;
        }
    }
    args = std::move(rest);
    return dir;
}

bool asks_for(const std::vector<std::string>& args, const char* word) { return !args.empty() && args[0] == word; }

std::optional<program_files> program_files_for(const char* program, std::vector<std::string>& args) {
    std::string error;
    std::optional<std::string> given = take_dir_option(args, error);
    std::optional<program_files> files;
    // Tested after -d is taken out, so that "-d x --help" has --help as its first argument. The
    // empty result lets both options work where no data files can be found, and nothing is created
    // for them.
    if (error.empty() && (asks_for(args, "--help") || asks_for(args, "--version"))) return program_files{};
    if (error.empty()) files = find_program_files(file_places::from_process(given), error);
    if (!files) std::fprintf(stderr, "%s: %s\n", program, error.c_str());
    return files;
}

}  // namespace host
