// Reading a bounded file through one descriptor, opened without blocking,
// checked to be a regular file and read no further than one byte past the limit.
#include "modules/io/read-file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>

#include "modules/io/file-descriptor.hpp"
#include "modules/io/system-error.hpp"

namespace io {

tl::expected<std::string, Error> ReadBoundedFile(const char* path, std::size_t maxBytes) {
    // O_NONBLOCK: opening a FIFO without a writer would wait for one.
    int opened;
    do {
        opened = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    } while (opened < 0 && errno == EINTR);
    if (opened < 0)
        return tl::make_unexpected(Error{Error::Reason::CannotOpen, SystemErrorText(errno)});
    const FileDescriptor file(opened);

    struct stat st {};
    if (::fstat(file.Get(), &st) != 0)
        return tl::make_unexpected(Error{Error::Reason::CannotRead, SystemErrorText(errno)});
    // A directory opens fine and fails on its first read; say so without reading.
    if (S_ISDIR(st.st_mode))
        return tl::make_unexpected(Error{Error::Reason::IsDirectory, SystemErrorText(EISDIR)});
    if (!S_ISREG(st.st_mode))
        return tl::make_unexpected(Error{Error::Reason::NotRegular, "not a regular file"});
    const Error tooLarge{Error::Reason::TooLarge, "file too large"};
    if (st.st_size < 0 || static_cast<std::uintmax_t>(st.st_size) > maxBytes)
        return tl::make_unexpected(tooLarge);

    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(st.st_size));
    std::array<char, 65536> buf;
    for (;;) {
        const std::size_t want = std::min(buf.size(), maxBytes + 1 - bytes.size());
        const ssize_t n = ::read(file.Get(), buf.data(), want);
        if (n < 0) {
            if (errno == EINTR) continue;
            return tl::make_unexpected(Error{Error::Reason::CannotRead, SystemErrorText(errno)});
        }
        if (n == 0) return bytes;
        bytes.append(buf.data(), static_cast<std::size_t>(n));
        if (bytes.size() > maxBytes) return tl::make_unexpected(tooLarge);
    }
}

}  // namespace io
