/*
 * Holds the one shared table of file calls and the writer that uses it.
 */
#include "store/file_io.h"

#include <unistd.h>

namespace store {

file_io& io() {
    static file_io table;
    return table;
}

bool write_and_close(std::FILE* f, const void* data, size_t size) {
    bool ok = io().write(data, 1, size, f) == size;
    ok = io().flush(f) == 0 && ok;
    ok = ok && fsync(fileno(f)) == 0;
    // Called before ok is tested, so a failed write still closes the file.
    ok = io().close(f) == 0 && ok;
    return ok;
}

}  // namespace store
