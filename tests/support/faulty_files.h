// The file seam's calls with faults on demand, for the store, setup and klics alike.  Every call of the
// table that the test chose (all of them unless it names some) is counted, and from the Nth of them on
// one can fail (once, or from then on) with an error of the test's choosing, or the program can "crash"
// there: the write under way reaches the file only in part, and nothing after it happens (descriptors
// still close and locks go, as the kernel does for a process that died).  With kill the process really
// dies there, by SIGKILL, and the kernel keeps what reached the file.
//
//   test::faulty_files full(test::fault::fail_from_then_on, 1, ENOSPC, test::calls::write);  // a full disk
//   test::faulty_files odd(test::fault::fail_once, 3, EIO, test::calls::stat | test::calls::fstat);
#pragma once

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "pc/file_io.h"

namespace test {

enum class fault { count_only, fail_once, fail_from_then_on, crash, kill };

// Which rows of the table are counted and may fail.
namespace calls {
using set = uint32_t;
inline constexpr set open = 1u << 0, read = 1u << 1, pread = 1u << 2, write = 1u << 3, pwrite = 1u << 4,
                     fsync = 1u << 5, flock = 1u << 6, rename = 1u << 7, unlink = 1u << 8, close = 1u << 9,
                     ftruncate = 1u << 10, fstat = 1u << 11, stat = 1u << 12, lstat = 1u << 13, fchmod = 1u << 14,
                     mkdir = 1u << 15, opendir = 1u << 16, readdir = 1u << 17, closedir = 1u << 18, readlink = 1u << 19,
                     access = 1u << 20, link = 1u << 21, mkstemp = 1u << 22;
inline constexpr set writes = write | pwrite;
inline constexpr set every = ~set{0};
}  // namespace calls

class faulty_files {
public:
    faulty_files(fault kind = fault::count_only, int at = 0, int error = EIO, calls::set which = calls::every) {
        state() = {kind, at, error, which, 0, false};
        auto& t = pc::io();
        t.open = [](const char* p, int f, mode_t m) {
            return step(calls::open) ? fail<int>() : pc::system_io().open(p, f, m);
        };
        t.read = [](int fd, void* b, size_t n) {
            return step(calls::read) ? fail<ssize_t>() : pc::system_io().read(fd, b, n);
        };
        t.pread = [](int fd, void* b, size_t n, off_t o) {
            return step(calls::pread) ? fail<ssize_t>() : pc::system_io().pread(fd, b, n, o);
        };
        t.write = [](int fd, const void* b, size_t n) {
            if (!step(calls::write)) return pc::system_io().write(fd, b, n);
            if (torn()) pc::system_io().write(fd, b, n / 2);
            return fail<ssize_t>();
        };
        t.pwrite = [](int fd, const void* b, size_t n, off_t o) {
            if (!step(calls::pwrite)) return pc::system_io().pwrite(fd, b, n, o);
            if (torn()) pc::system_io().pwrite(fd, b, n / 2, o);
            return fail<ssize_t>();
        };
        t.fsync = [](int fd) { return step(calls::fsync) ? fail<int>() : pc::system_io().fsync(fd); };
        t.flock = [](int fd, int op) {
            return step(calls::flock) && !state().crashed ? fail<int>() : pc::system_io().flock(fd, op);
        };
        t.rename = [](const char* a, const char* b) {
            return step(calls::rename) ? fail<int>() : pc::system_io().rename(a, b);
        };
        t.unlink = [](const char* p) { return step(calls::unlink) ? fail<int>() : pc::system_io().unlink(p); };
        t.close = [](int fd) {
            bool failed = step(calls::close);
            pc::system_io().close(fd);  // a descriptor goes whatever happened
            return failed && !state().crashed ? fail<int>() : 0;
        };
        t.ftruncate = [](int fd, off_t n) {
            return step(calls::ftruncate) ? fail<int>() : pc::system_io().ftruncate(fd, n);
        };
        t.fstat = [](int fd, struct stat* st) {
            return step(calls::fstat) ? fail<int>() : pc::system_io().fstat(fd, st);
        };
        t.stat = [](const char* p, struct stat* st) {
            return step(calls::stat) ? fail<int>() : pc::system_io().stat(p, st);
        };
        t.lstat = [](const char* p, struct stat* st) {
            return step(calls::lstat) ? fail<int>() : pc::system_io().lstat(p, st);
        };
        t.fchmod = [](int fd, mode_t m) { return step(calls::fchmod) ? fail<int>() : pc::system_io().fchmod(fd, m); };
        t.mkdir = [](const char* p, mode_t m) {
            return step(calls::mkdir) ? fail<int>() : pc::system_io().mkdir(p, m);
        };
        t.opendir = [](const char* p) { return step(calls::opendir) ? fail_null<DIR>() : pc::system_io().opendir(p); };
        t.readdir = [](DIR* d) { return step(calls::readdir) ? fail_null<dirent>() : pc::system_io().readdir(d); };
        t.closedir = [](DIR* d) {
            bool failed = step(calls::closedir);
            pc::system_io().closedir(d);  // as close: the stream goes whatever happened
            return failed && !state().crashed ? fail<int>() : 0;
        };
        t.readlink = [](const char* p, char* into, size_t n) {
            return step(calls::readlink) ? fail<ssize_t>() : pc::system_io().readlink(p, into, n);
        };
        t.link = [](const char* a, const char* b) {
            return step(calls::link) ? fail<int>() : pc::system_io().link(a, b);
        };
        t.mkstemp = [](char* pattern) { return step(calls::mkstemp) ? fail<int>() : pc::system_io().mkstemp(pattern); };
        t.access = [](const char* p, int m) {
            return step(calls::access) ? fail<int>() : pc::system_io().access(p, m);
        };
    }
    ~faulty_files() { pc::reset_io(); }
    faulty_files(const faulty_files&) = delete;
    faulty_files& operator=(const faulty_files&) = delete;

    int calls() const { return state().calls; }  // of the rows chosen
    bool crashed() const { return state().crashed; }

private:
    struct plan {
        fault kind;
        int at;
        int error;
        calls::set which;
        int calls;
        bool crashed;
        bool torn_now = false;
    };
    static plan& state() {
        static plan p{fault::count_only, 0, EIO, calls::every, 0, false};
        return p;
    }
    // True when this call must not happen as asked.  After a crash nothing happens, whatever was chosen.
    static bool step(calls::set row) {
        plan& p = state();
        bool chosen = p.which & row;
        if (chosen) ++p.calls;
        p.torn_now = false;
        if (p.crashed) return true;
        if (!chosen) return false;
        if (p.kind == fault::count_only || p.calls < p.at) return false;
        if (p.kind == fault::kill) {
            if (p.calls == p.at) ::kill(::getpid(), SIGKILL);
            return false;
        }
        if (p.kind == fault::crash) {
            p.crashed = p.torn_now = true;
            return true;
        }
        return p.kind == fault::fail_from_then_on || p.calls == p.at;
    }
    static bool torn() { return state().torn_now; }
    template <class R>
    static R fail() {
        errno = state().crashed ? EIO : state().error;
        return -1;
    }
    template <class T>
    static T* fail_null() {
        errno = state().crashed ? EIO : state().error;
        return nullptr;
    }
};

}  // namespace test
