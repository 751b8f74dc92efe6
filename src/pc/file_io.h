// The machine's file services.  Every call a program makes to the file system (the store, the
// settings, the help file, screen.fle, klics's calendars and vdirs, setup's copy and AUTOEXEC.BAT)
// goes through one table of named rows, so a test can make any of them fail (a full disk, a write
// error) or stop dead (a crash) and see what the programs then do.
//
// The data files are opened so that nothing but a plain file of the user's is ever used: never
// through a symbolic link, never a pipe or a device (which could hang or swallow what is written),
// never a file another user put there, never a file with a second name (a hard link) somewhere else,
// which a write would change there too.  New files are made private (0600); a file that is replaced
// keeps the mode its user gave it.  No open ever waits: a pipe or a device answers at once and is
// refused.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace pc {

// One row for each system call; the names are the calls'.
struct file_calls {
    int (*open)(const char* path, int flags, mode_t mode);
    ssize_t (*read)(int fd, void* data, size_t size);
    ssize_t (*pread)(int fd, void* data, size_t size, off_t offset);
    ssize_t (*write)(int fd, const void* data, size_t size);
    ssize_t (*pwrite)(int fd, const void* data, size_t size, off_t offset);
    int (*fsync)(int fd);
    int (*flock)(int fd, int operation);
    int (*rename)(const char* from, const char* to);
    int (*unlink)(const char* path);
    int (*close)(int fd);
    int (*ftruncate)(int fd, off_t size);
    int (*fstat)(int fd, struct stat* st);
    int (*stat)(const char* path, struct stat* st);  // follows a link
    int (*lstat)(const char* path, struct stat* st);
    int (*fchmod)(int fd, mode_t mode);
    int (*mkdir)(const char* path, mode_t mode);
    DIR* (*opendir)(const char* path);
    dirent* (*readdir)(DIR* dir);
    int (*closedir)(DIR* dir);
    ssize_t (*readlink)(const char* path, char* into, size_t size);
    int (*access)(const char* path, int mode);
    int (*link)(const char* from, const char* to);
    int (*mkstemp)(char* pattern);
};

// The table in use; tests replace entries and put the system's back with reset_io.
file_calls& io();
const file_calls& system_io();
void reset_io();

// Why a data file was not used.
enum class file_refusal {
    none,
    missing,      // there is no such file
    not_regular,  // a symbolic link, a directory, a pipe, a device
    not_owned,    // another user's file
    linked,       // a file of the user's that has another name too (a hard link)
    too_large,    // larger than its layout allows
    denied,       // the system refused (permissions, a read-only disk)
};

// Whose file may be used: the user's own (what the programs write), also root's (delivered data
// that is only read), or anyone's (a checker that only reads).
enum class owners { user, user_or_root, anyone };

// Opens an existing data file (flags: O_RDONLY or O_RDWR) and checks what it is: a regular file of
// an owner allowed, no larger than max_size when that is not 0.  A file of the user's must have no
// other name.  Delivered data (user_or_root, read only) may be a symbolic link to such a file, as a
// package installs it.  Gives the descriptor, or -1 with the reason in why.
int open_data_file(const std::string& path, int flags, file_refusal& why, off_t max_size = 0,
                   owners allowed = owners::user);

// Creates a file that must not exist yet, with mode 0600 (never through a link).  -1 on failure.
int create_private_file(const std::string& path, int flags);

// Reads the whole of an open file, up to limit bytes; false on a read error or a larger file.
bool read_whole(int fd, std::vector<uint8_t>& out, size_t limit);
// Reads up to size bytes (fewer at the end of the file); -1 on a read error.
ssize_t read_up_to(int fd, void* data, size_t size);
bool write_fully(int fd, const void* data, size_t size);
bool pwrite_fully(int fd, const void* data, size_t size, off_t offset);
bool pread_fully(int fd, void* data, size_t size, off_t offset);

// Why a data file at path could be read but not written, in the words of a message ("the file is
// read-only", "the directory cannot be written", "the disk is read-only"), or empty when it can be
// written.  A file that is not there yet only needs its directory.
std::string why_not_writable(const std::string& path);

// Makes the directory holding path durable (a new or removed name in it).
bool sync_directory_of(const std::string& path);

// Replaces the file at path with bytes, all or nothing: a new file beside it (made with O_EXCL) is
// written, flushed and renamed over the old one, and takes the given mode, else the old file's (0600
// for a new one).  The old file must be a plain file of the user's.  False with errno set when it
// failed; the old file is then as it was and nothing is left beside it.
bool replace_file(const std::string& path, std::span<const uint8_t> bytes, file_refusal& why,
                  std::optional<mode_t> mode = std::nullopt);

// What a file is as a program last saw it: another program's change to it changes the mark (its
// inode when it was replaced, its size, its change times).  A missing file has the empty mark.
struct file_mark {
    uint64_t inode = 0;
    int64_t size = -1;
    int64_t modified_ns = 0;
    int64_t changed_ns = 0;
    friend bool operator==(const file_mark&, const file_mark&) = default;
};
file_mark mark_of(const std::string& path);
file_mark mark_of(const struct stat& st);

// Closes through the table and keeps errno of an earlier failure.
void close_quietly(int fd);

// What a name is, following links as a name the user gave is followed: a directory, a plain file.
bool is_directory(const std::string& path);
bool is_plain_file(const std::string& path);
// The names in a directory but "." and "..", in the order the system gives them; none with errno set
// when it cannot be read.
std::optional<std::vector<std::string>> directory_names(const std::string& dir);

}  // namespace pc
