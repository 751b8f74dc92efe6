/*
 * Keeps a table from drive letters to host directories and translates names both ways between the
 * two. The table starts with defaults for A, B and C, which the entries of KALEND_DRIVES then
 * replace or extend. Each directory is normalised as set stores it, and dos_name depends on this
 * when it compares a host directory with the stored roots. Lookups answer with an empty optional
 * for an unknown letter or a refused path.
 */
#include "host/drives.h"

#include <pwd.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace host {
namespace {

// Absolute, with symbolic links resolved where the directory exists, so that the start-up directory
// is found under the letter that names it however either was spelt.
std::string normal_directory(const std::string& dir, const std::string& base) {
    fs::path p = dir;
    if (p.is_relative()) p = fs::path(base) / p;
    std::error_code ec;
    fs::path c = fs::weakly_canonical(p, ec);
    // When resolving fails the path is still tidied by its text alone, so the caller gets a
    // directory either way.
    std::string s = (ec ? p.lexically_normal() : c).string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

std::string home_directory() {
    // An empty HOME counts as unset.
    if (const char* h = std::getenv("HOME"); h && *h) return h;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/";
}

}  // namespace

drive_map drive_map::defaults(const std::string& startup_dir, const std::string& home) {
    drive_map d;
    // Must come before the set calls, which resolve relative directories against startup_dir_.
    d.startup_dir_ = normal_directory(startup_dir, "/");
    d.set('A', d.startup_dir_);
    d.set('B', d.startup_dir_);
    d.set('C', home);
    return d;
}

// Good entries take effect even when others are bad: "D=/data:E:F=/tmp" sets D and F and reports
// "E". A colon ends an entry, so a directory holding one cannot be given.
std::string drive_map::apply_setting(std::string_view setting) {
    std::string bad;
    while (!setting.empty()) {
        size_t colon = setting.find(':');
        std::string_view entry = setting.substr(0, colon);
        setting = colon == std::string_view::npos ? std::string_view{} : setting.substr(colon + 1);
        if (entry.empty()) continue;
        bool good = entry.size() > 2 && entry[1] == '=' && std::isalpha(static_cast<unsigned char>(entry[0]));
        if (good) {
            set(entry[0], std::string(entry.substr(2)));
        } else {
            bad += bad.empty() ? "" : ", ";
            bad += "\"" + std::string(entry) + "\"";
        }
    }
    return bad.empty() ? "" : "KALEND_DRIVES: " + bad + " is not LETTER=DIRECTORY";
}

drive_map drive_map::from_environment(std::string& error) {
    char cwd[4096];
    // If getcwd fails, "." is resolved against "/", which makes the root the start-up directory.
    drive_map d = defaults(getcwd(cwd, sizeof cwd) ? cwd : ".", home_directory());
    const char* setting = std::getenv("KALEND_DRIVES");
    error = setting ? d.apply_setting(setting) : "";
    return d;
}

void drive_map::set(char letter, const std::string& directory) {
    dirs_[static_cast<char>(std::toupper(static_cast<unsigned char>(letter)))] =
        normal_directory(directory, startup_dir_.empty() ? "/" : startup_dir_);
}

std::optional<std::string> drive_map::directory(char letter) const {
    auto it = dirs_.find(static_cast<char>(std::toupper(static_cast<unsigned char>(letter))));
    if (it == dirs_.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> drive_map::host_path(std::string_view dos_path) const {
    if (dos_path.size() < 2 || dos_path[1] != ':') return std::nullopt;
    std::optional<std::string> root = directory(dos_path[0]);
    if (!root) return std::nullopt;
    // Every drive's current directory is its root: names relative to it and absolute ones agree.
    std::string path = *root;
    std::string_view rest = dos_path.substr(2);
    while (!rest.empty()) {
        size_t sep = rest.find_first_of("\\/");
        std::string_view name = rest.substr(0, sep);
        rest = sep == std::string_view::npos ? std::string_view{} : rest.substr(sep + 1);
        if (name.empty() || name == ".") continue;
        // Refusing ".." outright keeps the built name from climbing above the drive's directory.
        if (name == ".." || name.find('\0') != std::string_view::npos) return std::nullopt;
        // A drive mapped to "/" already ends in a slash.
        if (path.back() != '/') path += '/';
        path += name;
    }
    return path;
}

std::optional<std::string> drive_map::dos_name(const std::string& host_dir) const {
    std::string dir = normal_directory(host_dir, "/");
    for (const auto& [letter, root] : dirs_) {
        fs::path rel = fs::path(dir).lexically_relative(root);
        // Comparison goes by whole components: against the root /home/ann, /home/anna gives
        // "../anna" and is passed over, while /home/ann/x/y becomes x\y under that letter.
        if (rel.empty() || *rel.begin() == "..") continue;
        std::string name = std::string(1, letter) + ":\\";
        if (rel != ".") {
            std::string r = rel.string();
            for (char& c : r)
                if (c == '/') c = '\\';
            name += r;
        }
        return name;
    }
    return std::nullopt;
}

std::optional<uint64_t> drive_map::free_bytes(char letter) const {
    std::optional<std::string> dir = directory(letter);
    struct statvfs st {};
    if (!dir || statvfs(dir->c_str(), &st) != 0) return std::nullopt;
    // Counts the blocks open to unprivileged users; widening before multiplying avoids overflow
    // where these fields are narrower.
    return static_cast<uint64_t>(st.f_bavail) * static_cast<uint64_t>(st.f_frsize);
}

}  // namespace host
