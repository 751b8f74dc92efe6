/*
 * Does file work through a replaceable table of system calls, so a swapped entry changes what the
 * helpers below see. Opening checks the descriptor it has just obtained, so the file judged is the
 * file used. The read and write loops resume after short transfers and interrupted calls.
 * Replacing a file joins these parts: check the old one, clear leftovers of dead writers, write
 * and flush a private temporary beside it, rename it into place, then flush the directory. Cleanup
 * steps save errno so that the earlier failure stays visible.
 */
#include "pc/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace pc {
namespace {

// The system's open is variadic and does not fit the table's three-argument pointer, so this
// wrapper gives it a fixed signature.
int system_open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }

// clang-format off
const file_calls system_table = {
    .open = system_open, .read = ::read, .pread = ::pread, .write = ::write, .pwrite = ::pwrite,
    .fsync = ::fsync, .flock = ::flock, .rename = ::rename, .unlink = ::unlink, .close = ::close,
    .ftruncate = ::ftruncate, .fstat = ::fstat, .stat = ::stat, .lstat = ::lstat, .fchmod = ::fchmod,
    .mkdir = ::mkdir, .opendir = ::opendir, .readdir = ::readdir, .closedir = ::closedir,
    .readlink = ::readlink, .access = ::access, .link = ::link, .mkstemp = ::mkstemp,
};
// clang-format on

file_calls& table() {
    // A copy made on the first call; changing its entries leaves system_table intact for reset_io
    // to copy back.
    static file_calls t = system_table;
    return t;
}

// O_NOFOLLOW refuses a link only as the last part of the path, with ELOOP. O_NONBLOCK keeps the
// open of a pipe from waiting for its other end.
constexpr int safe_flags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

}  // namespace

file_calls& io() { return table(); }
const file_calls& system_io() { return system_table; }
void reset_io() { table() = system_table; }

file_mark mark_of(const struct stat& st) {
    return {static_cast<uint64_t>(st.st_ino), static_cast<int64_t>(st.st_size),
            st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec,
            st.st_ctim.tv_sec * 1'000'000'000LL + st.st_ctim.tv_nsec};
}

file_mark mark_of(const std::string& path) {
    struct stat st {};
    // Any lstat failure, not just a missing file, gives the empty mark. Its size of -1 sets it
    // apart from that of an empty file.
    if (io().lstat(path.c_str(), &st) != 0) return {};
    return mark_of(st);
}

void close_quietly(int fd) {
    int saved = errno;
    if (fd >= 0) io().close(fd);
    errno = saved;
}

int open_data_file(const std::string& path, int flags, file_refusal& why, off_t max_size, owners allowed) {
    int fd = io().open(path.c_str(), flags | safe_flags, 0);
    // Read-only delivered data is taken through a link: what it leads to is checked below.
    bool follow = allowed == owners::user_or_root && (flags & O_ACCMODE) == O_RDONLY;
    if (fd < 0 && errno == ELOOP && follow) fd = io().open(path.c_str(), flags | (safe_flags & ~O_NOFOLLOW), 0);
    if (fd < 0) {
        // A directory opened for writing fails here with EISDIR; opened read-only it succeeds and
        // is caught by the S_ISREG test below.
        why = errno == ENOENT                                       ? file_refusal::missing
              : errno == ELOOP || errno == ENXIO || errno == EISDIR ? file_refusal::not_regular
                                                                    : file_refusal::denied;
        return -1;
    }
    struct stat st {};
    // The first test that fails gives the reason. A size equal to max_size passes, and the link
    // count matters only for owners::user.
    why = file_refusal::none;
    if (io().fstat(fd, &st) != 0) why = file_refusal::denied;
    else if (!S_ISREG(st.st_mode)) why = file_refusal::not_regular;
    else if (st.st_uid != ::geteuid() && allowed != owners::anyone &&
             !(allowed == owners::user_or_root && st.st_uid == 0))
        why = file_refusal::not_owned;
    else if (allowed == owners::user && st.st_nlink > 1) why = file_refusal::linked;
    else if (max_size > 0 && st.st_size > max_size) why = file_refusal::too_large;
    if (why == file_refusal::none) return fd;
    close_quietly(fd);
    // Here denied can only come from fstat, whose errno is kept. The other refusals are no system
    // error, so they get EPERM.
    errno = why == file_refusal::denied ? errno : EPERM;
    return -1;
}

int create_private_file(const std::string& path, int flags) {
    // O_EXCL makes an existing name fail, even a dangling link. The umask can only narrow 0600.
    return io().open(path.c_str(), flags | O_CREAT | O_EXCL | safe_flags, 0600);
}

bool read_whole(int fd, std::vector<uint8_t>& out, size_t limit) {
    out.clear();
    uint8_t buf[16384];
    for (;;) {
        ssize_t n = io().read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        // Tested before appending, so out never exceeds limit. With a limit of 20000, reads of
        // 16384 and then 4000 bytes give false and leave the first 16384 in out.
        if (out.size() + static_cast<size_t>(n) > limit) return false;
        out.insert(out.end(), buf, buf + n);
    }
}

ssize_t read_up_to(int fd, void* data, size_t size) {
    auto* p = static_cast<uint8_t*>(data);
    size_t done = 0;
    while (done < size) {
        ssize_t n = io().read(fd, p + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        // An error after some bytes were read still gives -1; the count so far is lost, though
        // those bytes are already in data.
        if (n < 0) return -1;
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

namespace {

// Repeats a write until all of it is done; a write that takes nothing means a full disk.
template <class Step>
bool write_all_of(const void* data, size_t size, Step step) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t done = 0; done < size;) {
        // The step gets the rest of the data and the count already done. A size of 0 succeeds
        // without a call.
        ssize_t n = step(p + done, size - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

bool write_fully(int fd, const void* data, size_t size) {
    return write_all_of(data, size, [fd](const uint8_t* p, size_t n, off_t) { return io().write(fd, p, n); });
}

bool pwrite_fully(int fd, const void* data, size_t size, off_t offset) {
    return write_all_of(data, size, [fd, offset](const uint8_t* p, size_t n, off_t done) {
        // pwrite does not move the file position, so the progress is added: at offset 512, if 600
        // of 1000 bytes are taken, the other 400 go to 1112.
        return io().pwrite(fd, p, n, offset + done);
    });
}

bool pread_fully(int fd, void* data, size_t size, off_t offset) {
    auto* p = static_cast<uint8_t*>(data);
    while (size > 0) {
        ssize_t n = io().pread(fd, p, size, offset);
        if (n < 0 && errno == EINTR) continue;
        // The end of the file before size bytes is also a failure, and errno is not set for it.
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
        offset += n;
    }
    return true;
}

std::string why_not_writable(const std::string& path) {
    // Other errors, such as ENOENT, are no refusal, so a file not there yet goes on to the
    // directory test.
    auto refused = [](int error) { return error == EACCES || error == EPERM || error == EROFS; };
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    if (io().access(path.c_str(), W_OK) != 0 && refused(errno))
        return errno == EROFS ? "the disk is read-only" : "the file is read-only";
    // Every save makes a file beside it (the journal, or the new copy that replaces it).
    if (io().access(dir.c_str(), W_OK) != 0 && refused(errno))
        return errno == EROFS ? "the disk is read-only" : "its directory cannot be written";
    return {};
}

bool sync_directory_of(const std::string& path) {
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    int fd = io().open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) return false;
    // A rename or a new name lives in the directory, so flushing the file alone would not make it
    // durable.
    bool ok = io().fsync(fd) == 0;
    close_quietly(fd);
    return ok;
}

namespace {

// What an earlier writer that died before its rename left beside the file: "<name>.<pid>-<n>.new"
// of a process that is gone, a plain file of the user's.  A live writer's is left alone.
void remove_stale_temporaries(const std::string& path) {
    size_t slash = path.rfind('/');
    // Keeping at least one character turns "/x" into "/" rather than an empty name.
    std::string dir = slash == std::string::npos ? "." : path.substr(0, std::max<size_t>(slash, 1));
    std::string prefix = (slash == std::string::npos ? path : path.substr(slash + 1)) + ".";
    std::optional<std::vector<std::string>> names = directory_names(dir);
    if (!names) return;
    for (const std::string& name : *names) {
        int pid = 0, end = 0;
        unsigned serial = 0;
        // The count of 2 does not prove that ".new" matched; end does, as it stays 0 otherwise.
        // For "a.dat.123-4.new" the prefix is 6 and end is 9, which equals the full 15. A pid of 0
        // or less would make kill address process groups.
        if (name.compare(0, prefix.size(), prefix) != 0 ||
            std::sscanf(name.c_str() + prefix.size(), "%d-%u.new%n", &pid, &serial, &end) != 2 ||
            name.size() != prefix.size() + static_cast<size_t>(end) || pid <= 0 || pid == ::getpid())
            continue;
        // Signal 0 only probes. Just ESRCH proves the process gone; EPERM means it lives under
        // another user.
        if (::kill(pid, 0) == 0 || errno != ESRCH) continue;
        std::string stale = dir + "/" + name;
        struct stat st {};
        if (io().lstat(stale.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid())
            io().unlink(stale.c_str());
    }
}

}  // namespace

bool is_directory(const std::string& path) {
    struct stat st {};
    return io().stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_plain_file(const std::string& path) {
    struct stat st {};
    return io().stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::optional<std::vector<std::string>> directory_names(const std::string& dir) {
    DIR* d = io().opendir(dir.c_str());
    if (!d) return std::nullopt;
    std::vector<std::string> names;
    // readdir returns null both at the end and on an error, so errno must be 0 before each call to
    // tell them apart.
    errno = 0;
    while (const dirent* e = io().readdir(d)) {
        std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
        errno = 0;
    }
    int error = errno;
    io().closedir(d);
    if (error) {
        errno = error;
        return std::nullopt;
    }
    return names;
}

bool replace_file(const std::string& path, std::span<const uint8_t> bytes, file_refusal& why,
                  std::optional<mode_t> given_mode) {
    mode_t mode = 0600;
    // Opened only to check the old file and learn its mode; a missing one is fine, any other
    // refusal stops before anything is written.
    int old = open_data_file(path, O_RDONLY, why);
    if (old >= 0) {
        struct stat st {};
        if (io().fstat(old, &st) == 0) mode = st.st_mode & 07777;
        close_quietly(old);
    } else if (why != file_refusal::missing) {
        return false;
    }
    why = file_refusal::none;
    if (given_mode) mode = *given_mode;
    remove_stale_temporaries(path);
    // Shared by all calls in the process, so each attempt gets a new name. A name already taken
    // moves on to the next number, up to 100 tries.
    static unsigned serial = 0;
    std::string fresh;
    int fd = -1;
    for (int tries = 0; fd < 0 && tries < 100; ++tries) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, ".%d-%u.new", static_cast<int>(::getpid()), serial++);
        fresh = path + suffix;
        fd = create_private_file(fresh, O_WRONLY);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        why = file_refusal::denied;
        return false;
    }
    // fchmod sets the exact mode, which the umask does not touch; the open descriptor stays
    // writable even under 0444. The flush must precede the rename, or a crash could leave the name
    // on incomplete data.
    bool ok = io().fchmod(fd, mode) == 0 && write_fully(fd, bytes.data(), bytes.size()) && io().fsync(fd) == 0;
    int saved = errno;
    // close can report a delayed write error, so it counts as a failure, but it does not displace
    // an earlier errno.
    if (io().close(fd) != 0 && ok) ok = false, saved = errno;
    if (ok && io().rename(fresh.c_str(), path.c_str()) != 0) ok = false, saved = errno;
    if (!ok) {
        io().unlink(fresh.c_str());
        errno = saved;
        why = file_refusal::denied;
        return false;
    }
    // The result is not passed on: the new file is already in place, and false would tell the
    // caller the old one still stands.
    sync_directory_of(path);
    return true;
}

}  // namespace pc
