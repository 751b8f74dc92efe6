// Creating the installation directory and copying the distribution files into it.  The copy is the
// program's own, file by file: no command interpreter ever sees a typed name.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <optional>
#include <vector>

#include "pc/file_io.h"
#include "setup/install.h"

namespace setup {

std::optional<std::vector<distribution_file>> distribution_files(const std::string& host_dir) {
    std::optional<std::vector<std::string>> names = pc::directory_names(host_dir);
    if (!names) return std::nullopt;
    std::vector<distribution_file> files;
    for (const std::string& name : *names) {
        struct stat st {};
        if (pc::io().stat((host_dir + "/" + name).c_str(), &st) != 0) {
            if (errno == ENOENT) continue;  // gone meanwhile, or a link to nothing
            return std::nullopt;            // a file that cannot be looked at is not taken for none
        }
        if (S_ISREG(st.st_mode)) files.push_back({name, static_cast<uint64_t>(st.st_size)});
    }
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return files;
}

uint64_t total_size(const std::vector<distribution_file>& files) {
    uint64_t sum = 0;
    for (const distribution_file& f : files) sum += f.size;
    return sum;
}

namespace {

enum class made { created, exists, no_path, other };

made make_directory(const std::optional<std::string>& path) {
    if (!path) return made::no_path;  // a drive that is not there, or a name that climbs out of it
    if (pc::io().mkdir(path->c_str(), 0777) == 0) return made::created;
    if (errno == EEXIST || errno == EACCES) return made::exists;
    if (errno == ENOENT || errno == ENOTDIR) return made::no_path;
    return made::other;
}

bool is_directory(const std::optional<std::string>& path) { return path && pc::is_directory(*path); }

}  // namespace

bool create_directory(session& s, const std::string& dir) {
    s.install_path = std::string(1, s.target()) + ":" + dir;
    std::optional<std::string> path = s.drives.host_path(s.install_path);
    switch (make_directory(path)) {
    case made::created:
    case made::other: break;
    case made::exists:
        if (s.message("That directory already exists. Press Y to re-enter directory name",
                      "Press N to copy files to this directory.", true))
            return false;
        break;
    case made::no_path:
        if (s.message("ERROR: The directory name contained a path that does not exist.", "Re-enter directory name?",
                      true))
            return false;
        s.leave(3);
    }
    // The process's own current directory never changes, so the user's is as it was.
    if (!is_directory(path)) {
        s.message("ERROR: I can't locate the directory for the Kalend! files.", s.install_path);
        s.leave(5);
    }
    return true;
}

namespace {

// Output one line under the other from the top, the screen moving up when it is full.
struct teletype {
    session& s;
    int row = 0;
    void line(std::string_view text) {
        if (row == pc::screen_rows) {
            for (int r = 1; r < pc::screen_rows; ++r)
                for (int c = 0; c < pc::screen_columns; ++c) s.d.poke_cell(r - 1, c, s.d.peek_cell(r, c));
            s.d.draw_hline(pc::screen_rows - 1, 0, s.normal, ' ', pc::screen_columns);
            --row;
        }
        s.d.put_string(row, 0, s.normal, text.substr(0, pc::screen_columns));
        s.d.set_cursor_rc(std::min(row + 1, pc::screen_rows - 1), 0);
        ++row;
    }
};

// One file, written beside its new name and renamed over it: an old copy is replaced whole or not at
// all, and a program that is running from it goes on running.  A file that already is its target
// (setup run again from its own installation directory, to change the owner) is in place: copied.
// Nothing is opened that could hang the copy: a pipe or a device in the folder is refused.  The
// settings file holds the owner's name, address and telephone: it is installed private (0600).
bool copy_file(const std::string& from, const std::string& to, bool private_file) {
    pc::file_refusal refusal;
    int in = pc::open_data_file(from, O_RDONLY, refusal, 0, pc::owners::user_or_root);
    if (in < 0) return false;
    struct stat src {
    }, dst{};
    bool good = pc::io().fstat(in, &src) == 0;
    if (good && pc::io().stat(to.c_str(), &dst) == 0 && dst.st_dev == src.st_dev && dst.st_ino == src.st_ino) {
        good = !private_file || (src.st_mode & 0077) == 0 || pc::io().fchmod(in, 0600) == 0;
        pc::close_quietly(in);
        return good;
    }
    std::vector<uint8_t> data;
    good = good && pc::read_whole(in, data, std::numeric_limits<size_t>::max());
    pc::close_quietly(in);
    if (!good) return false;
    pc::file_refusal why;
    return pc::replace_file(to, data, why, private_file ? 0600 : src.st_mode & 0777);
}

}  // namespace

void copy_files(session& s) {
    s.d.clear_screen(s.normal);
    s.d.set_cursor_rc(0, 0);
    std::string drive(1, s.source());
    std::optional<std::string> from = s.drives.host_path(drive + ":");
    std::optional<std::string> to = s.drives.host_path(s.install_path);
    teletype out{s};
    std::optional<std::vector<distribution_file>> files;
    if (from && to) files = distribution_files(*from);
    bool good = files.has_value();  // a disk that cannot be read is not an empty one
    int copied = 0;
    if (good) {
        for (const distribution_file& f : *files) {
            out.line(drive + ":" + f.name);
            if (!copy_file(*from + "/" + f.name, *to + "/" + f.name, f.name == "klconfig.fle")) {
                good = false;
                break;
            }
            ++copied;
        }
    }
    char count[40];
    std::snprintf(count, sizeof count, "%9d File(s) copied", copied);
    out.line(count);
    if (!good) {
        s.message("ERROR: Files not copied. Make sure drives", "are ready and start again.");
        s.leave(5);
    }
}

}  // namespace setup
