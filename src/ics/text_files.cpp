/*
 * Reads a regular file whole, up to a size limit, and writes a text either by replacing a file or
 * by writing into a pipe or device that is already there. write_output_file looks at what the name
 * leads to and picks the way. On failure each function leaves a message beginning with the path in
 * error.
 */
#include "ics/text_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <span>

#include "pc/file_io.h"

namespace ics {
namespace {

// Reads errno, so it has to run before any other call can change it; read_text_file therefore
// builds the message before it closes the descriptor.
std::string failure(const std::string& path) { return path + ": " + std::strerror(errno); }

}  // namespace

std::optional<std::string> read_text_file(const std::string& path, std::string& error) {
    int fd = pc::io().open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK, 0);  // a pipe must not hold us up
    if (fd < 0) {
        error = failure(path);
        return std::nullopt;
    }
    struct stat st {};
    // Asks the open descriptor, not the path, so the file examined is the one read. A directory
    // can be opened for reading and is turned away here.
    if (pc::io().fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        pc::close_quietly(fd);
        error = path + ": not a file";
        return std::nullopt;
    }
    // A file of exactly 32 MB still passes.
    if (static_cast<size_t>(st.st_size) > largest_calendar) {
        pc::close_quietly(fd);
        error = path + ": " + std::to_string(st.st_size >> 20) + " MB is more than the " +
                std::to_string(largest_calendar >> 20) + " MB klics reads";
        return std::nullopt;
    }
    std::string text;
    char buffer[65536];
    for (;;) {
        ssize_t n = pc::io().read(fd, buffer, sizeof buffer);
        // A signal came before any byte was read: nothing is lost by asking again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = failure(path);
            pc::close_quietly(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        text.append(buffer, static_cast<size_t>(n));
        if (text.size() > largest_calendar) break;  // grew while being read
    }
    pc::close_quietly(fd);
    return text;
}

bool write_file_atomically(const std::string& path, const std::string& text, std::string& error) {
    pc::file_refusal why;
    if (pc::replace_file(path, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), why)) return true;
    // The two named refusals have their own words; for other reasons errno is taken to tell the
    // cause.
    error = why == pc::file_refusal::not_regular ? path + ": not a plain file"
            : why == pc::file_refusal::not_owned ? path + ": another user's file"
                                                 : failure(path);
    return false;
}

bool write_output_file(const std::string& path, const std::string& text, std::string& error) {
    struct stat st {};
    // stat follows links, so a link to a device counts as the device. A name that stat cannot
    // find, and a directory, also go to write_file_atomically, which makes the file or gives the
    // reason.
    if (pc::io().stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))
        return write_file_atomically(path, text, error);
    // Never waits: a pipe nobody reads is an error at once, not a hang.
    int fd = pc::io().open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
    if (fd < 0) {
        error = errno == ENXIO ? path + ": a pipe that nobody reads" : failure(path);
        return false;
    }
    // The name may lead elsewhere since the stat above. The open used neither O_CREAT nor O_TRUNC,
    // so a plain file found here still has its old contents.
    if (pc::io().fstat(fd, &st) != 0 || S_ISREG(st.st_mode)) {  // became a plain file meanwhile: replaced whole
        pc::close_quietly(fd);
        return write_file_atomically(path, text, error);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);  // a reader that is slow is waited for
    bool ok = pc::write_fully(fd, text.data(), text.size());
    if (!ok) error = failure(path);
    // A device or pipe may report a failed write only at close. When the write had already failed,
    // its message is kept.
    if (pc::io().close(fd) != 0 && ok) ok = false, error = failure(path);
    return ok;
}

}  // namespace ics
