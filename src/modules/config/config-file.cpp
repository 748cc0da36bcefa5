// Reading config.yaml through one descriptor, opened without blocking, checked
// to be a regular file and read no further than one byte past the limit.
#include "modules/config/config-file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>

#include "modules/io/file-descriptor.hpp"
#include "modules/io/system-error.hpp"

namespace config {
namespace {

std::string Failure(const char* operation, const char* path, const std::string& text) {
    return std::string(operation) + " " + path + ": " + text;
}

}  // namespace

std::optional<std::string> ReadConfigFile(const char* path, std::string& bytes,
                                          std::size_t maxBytes) {
    // O_NONBLOCK: opening a FIFO without a writer would wait for one. The
    // checks below run on the opened descriptor, so the file cannot be
    // swapped between checking and reading.
    int opened;
    do {
        opened = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    } while (opened < 0 && errno == EINTR);
    if (opened < 0) return Failure("open", path, io::SystemErrorText(errno));
    const io::FileDescriptor file(opened);

    struct stat st {};
    if (::fstat(file.Get(), &st) != 0) return Failure("read", path, io::SystemErrorText(errno));
    // A directory opens fine and fails on its first read; say so without reading.
    if (S_ISDIR(st.st_mode)) return Failure("read", path, io::SystemErrorText(EISDIR));
    if (!S_ISREG(st.st_mode)) return Failure("read", path, "not a regular file");
    const std::string tooLarge = Failure("read", path, "file too large");
    if (st.st_size < 0 || static_cast<std::uintmax_t>(st.st_size) > maxBytes) return tooLarge;

    // The size may have changed since fstat (and is 0 for some kernel files):
    // read at most one byte past the limit, enough to tell that it is exceeded.
    bytes.clear();
    bytes.reserve(static_cast<std::size_t>(st.st_size));
    std::array<char, 65536> buf;
    for (;;) {
        std::size_t want = std::min(buf.size(), maxBytes + 1 - bytes.size());
        ssize_t n = ::read(file.Get(), buf.data(), want);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Failure("read", path, io::SystemErrorText(errno));
        }
        if (n == 0) return std::nullopt;
        bytes.append(buf.data(), static_cast<std::size_t>(n));
        if (bytes.size() > maxBytes) return tooLarge;
    }
}

}  // namespace config
