// A directory that really cannot be written, for programs run as processes of their own (which the
// file seam of the test cannot reach): as root, who ignores file modes, a small tmpfs mounted
// read-only after the files are put in; as another user, the directory and its files without their
// write permission.  ready() is false when neither could be had.
#pragma once

#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace test {

class read_only_dir {
public:
    // Holds a copy of each file, under `inside` (a directory made for it).
    read_only_dir(const std::filesystem::path& inside, const std::vector<std::filesystem::path>& files)
        : at_(inside / "read-only") {
        namespace fs = std::filesystem;
        fs::create_directory(at_);
        mounted_ = ::geteuid() == 0 && ::mount("tmpfs", at_.c_str(), "tmpfs", 0, "size=1m") == 0;
        for (const fs::path& f : files) fs::copy_file(f, at_ / f.filename());
        if (mounted_) {
            ready_ = ::mount(nullptr, at_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
        } else if (::geteuid() != 0) {
            for (const fs::path& f : files) fs::permissions(at_ / f.filename(), fs::perms::owner_read);
            fs::permissions(at_, fs::perms::owner_read | fs::perms::owner_exec);
            ready_ = true;
        }
    }
    ~read_only_dir() {
        namespace fs = std::filesystem;
        std::error_code ignored;
        if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
        else fs::permissions(at_, fs::perms::owner_all, ignored);
    }
    read_only_dir(const read_only_dir&) = delete;
    read_only_dir& operator=(const read_only_dir&) = delete;

    bool ready() const { return ready_; }
    const std::filesystem::path& path() const { return at_; }
    // The reason the store gives for it.
    const char* reason() const { return mounted_ ? "the disk is read-only" : "the file is read-only"; }

private:
    std::filesystem::path at_;
    bool mounted_ = false, ready_ = false;
};

}  // namespace test
