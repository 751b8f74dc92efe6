// The file system as it looks where nothing may be written, made through the file seam (root, who
// runs the tests on CI, ignores file modes): under one directory, a file read-only, the directory
// read-only, or the whole disk read-only.  Opening for writing, creating, removing and renaming fail
// there as the system would fail them, and access(W_OK) says so.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "pc/file_io.h"

namespace test {

enum class read_only_kind { file, directory, disk };

class read_only_files {
public:
    read_only_files(const std::string& dir, read_only_kind what) {
        state() = {dir, what};
        auto& t = pc::io();
        t.open = [](const char* p, int f, mode_t m) {
            bool writes = (f & O_ACCMODE) != O_RDONLY || (f & (O_CREAT | O_TRUNC));
            if (writes && under(p)) {
                bool exists = ::access(p, F_OK) == 0;
                // A read-only file refuses a writer; a read-only directory refuses a new name.
                if (kind() == read_only_kind::disk || (kind() == read_only_kind::file && exists && !is_dir(p)) ||
                    (kind() == read_only_kind::directory && !exists))
                    return refuse<int>();
            }
            return pc::system_io().open(p, f, m);
        };
        t.access = [](const char* p, int m) {
            if ((m & W_OK) && under(p) &&
                (kind() == read_only_kind::disk || (kind() == read_only_kind::file && !is_dir(p)) ||
                 (kind() == read_only_kind::directory && is_dir(p))))
                return refuse<int>();
            return pc::system_io().access(p, m);
        };
        t.unlink = [](const char* p) {
            return under(p) && kind() != read_only_kind::file ? refuse<int>() : ::unlink(p);
        };
        t.rename = [](const char* a, const char* b) {
            return under(b) && kind() != read_only_kind::file ? refuse<int>() : ::rename(a, b);
        };
    }
    ~read_only_files() { pc::reset_io(); }
    read_only_files(const read_only_files&) = delete;
    read_only_files& operator=(const read_only_files&) = delete;

private:
    struct plan {
        std::string dir;
        read_only_kind kind;
    };
    static plan& state() {
        static plan p;
        return p;
    }
    static read_only_kind kind() { return state().kind; }
    static bool under(const char* p) {
        std::string path = p;
        return path == state().dir || path.starts_with(state().dir + "/");
    }
    static bool is_dir(const char* p) { return std::string(p) == state().dir; }
    template <class R>
    static R refuse() {
        errno = kind() == read_only_kind::disk ? EROFS : EACCES;
        return -1;
    }
};

}  // namespace test
