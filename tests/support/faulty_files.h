// The store's file calls with faults on demand: every call of the table is counted, and from the
// Nth on one can fail (once, or from then on) with an error of the test's choosing, or the program
// can "crash" there: the write under way reaches the file only in part, and nothing after it happens
// (descriptors still close and locks go, as the kernel does for a process that died).  With kill the
// process really dies there, by SIGKILL, and the kernel keeps what reached the file.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "store/file_io.h"

namespace test {

enum class fault { count_only, fail_once, fail_from_then_on, crash, kill };

class faulty_files {
public:
    faulty_files(fault kind = fault::count_only, int at = 0, int error = EIO) {
        state() = {kind, at, error, 0, false};
        auto& t = store::io();
        t.open = [](const char* p, int f, mode_t m) { return step() ? fail<int>() : store::system_io().open(p, f, m); };
        t.read = [](int fd, void* b, size_t n) { return step() ? fail<ssize_t>() : store::system_io().read(fd, b, n); };
        t.pread = [](int fd, void* b, size_t n, off_t o) {
            return step() ? fail<ssize_t>() : store::system_io().pread(fd, b, n, o);
        };
        t.write = [](int fd, const void* b, size_t n) {
            if (!step()) return store::system_io().write(fd, b, n);
            if (torn()) store::system_io().write(fd, b, n / 2);
            return fail<ssize_t>();
        };
        t.pwrite = [](int fd, const void* b, size_t n, off_t o) {
            if (!step()) return store::system_io().pwrite(fd, b, n, o);
            if (torn()) store::system_io().pwrite(fd, b, n / 2, o);
            return fail<ssize_t>();
        };
        t.fsync = [](int fd) { return step() ? fail<int>() : store::system_io().fsync(fd); };
        t.flock = [](int fd, int op) {
            return step() && !state().crashed ? fail<int>() : store::system_io().flock(fd, op);
        };
        t.rename = [](const char* a, const char* b) { return step() ? fail<int>() : store::system_io().rename(a, b); };
        t.unlink = [](const char* p) { return step() ? fail<int>() : store::system_io().unlink(p); };
        t.close = [](int fd) {
            bool failed = step();
            store::system_io().close(fd);  // a descriptor goes whatever happened
            return failed && !state().crashed ? fail<int>() : 0;
        };
        t.ftruncate = [](int fd, off_t n) { return step() ? fail<int>() : store::system_io().ftruncate(fd, n); };
        t.access = [](const char* p, int m) { return step() ? fail<int>() : store::system_io().access(p, m); };
        t.stat = [](const char* p, struct stat* st) { return step() ? fail<int>() : store::system_io().stat(p, st); };
    }
    ~faulty_files() { store::reset_io(); }
    faulty_files(const faulty_files&) = delete;
    faulty_files& operator=(const faulty_files&) = delete;

    int calls() const { return state().calls; }
    bool crashed() const { return state().crashed; }

private:
    struct plan {
        fault kind;
        int at;
        int error;
        int calls;
        bool crashed;
        bool torn_now = false;
    };
    static plan& state() {
        static plan p{fault::count_only, 0, EIO, 0, false};
        return p;
    }
    // True when this call must not happen as asked.
    static bool step() {
        plan& p = state();
        ++p.calls;
        p.torn_now = false;
        if (p.crashed) return true;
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
};

}  // namespace test
