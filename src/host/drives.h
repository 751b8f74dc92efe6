// Drive letters for the installer: each letter names a host directory, its root.
//
// By default the directory a program is started in serves as A: and B: (the distribution floppy) and
// the user's home as C: (the hard disk).  KALEND_DRIVES changes or adds letters, PATH-like:
//
//     KALEND_DRIVES='A=/media/dist:C=/home/me/dos'
//
// A DOS path ("C:\KALEND!", "A:Kalend!") names the file under the letter's directory; '\' and '/'
// both separate names, and a path that would climb out of the drive (a ".." anywhere) names nothing,
// so no typed name reaches past the directories the map was given.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace host {

class drive_map {
public:
    // The defaults for a start-up directory and a home, then the setting's entries over them.  An
    // entry that is not LETTER=DIRECTORY gives an error naming it; a relative directory is taken from
    // the start-up directory.
    static drive_map defaults(const std::string& startup_dir, const std::string& home);
    std::string apply_setting(std::string_view setting);  // "" when every entry was good

    // From the environment: KALEND_DRIVES over the defaults for the process's current directory and
    // HOME.  The error is "" when the setting was good.
    static drive_map from_environment(std::string& error);

    void set(char letter, const std::string& directory);
    std::optional<std::string> directory(char letter) const;
    const std::map<char, std::string>& letters() const { return dirs_; }

    // The host path of a DOS path; none when the drive is not mapped or the path climbs out of it.
    std::optional<std::string> host_path(std::string_view dos_path) const;
    // The DOS name of a host directory: the first letter whose directory holds it ("A:\" for a
    // letter's own directory); none when no letter does.
    std::optional<std::string> dos_name(const std::string& host_dir) const;
    // Bytes free for an ordinary user on the drive's file system; none when the drive is not mapped
    // or its directory cannot be reached.
    std::optional<uint64_t> free_bytes(char letter) const;

private:
    std::string startup_dir_;
    std::map<char, std::string> dirs_;  // upper-case letter -> absolute directory
};

}  // namespace host
