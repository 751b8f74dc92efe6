// The file writes of the store and the settings go through this table, so a test can make them
// fail (a full disk, a write error) and see what the programs then do.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstdio>

namespace store {

struct file_io {
    size_t (*write)(const void* data, size_t size, size_t count, std::FILE* f) = std::fwrite;
    int (*flush)(std::FILE* f) = std::fflush;
    int (*close)(std::FILE* f) = std::fclose;
    ssize_t (*pwrite)(int fd, const void* data, size_t size, off_t offset) = ::pwrite;
};

file_io& io();

// Writes, flushes to the disk and closes; false when any step failed.  The file is closed either way.
bool write_and_close(std::FILE* f, const void* data, size_t size);

}  // namespace store
