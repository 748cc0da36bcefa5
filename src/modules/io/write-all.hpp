#pragma once
// Writing a whole buffer to a file descriptor.
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <tl/expected.hpp>

#include "modules/io/error.hpp"
#include "modules/io/system-error.hpp"

namespace io {

// Writes all of `data` to the descriptor, retrying short and interrupted
// writes. On failure: Closed for a descriptor that is not open, CannotWrite
// with the system's text (or "nothing written" for a write that took no byte)
// otherwise. A caller with nowhere left to report a failure (the log, the
// abort path) leaves the result unread.
inline tl::expected<void, Error> WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int err = errno;
            return tl::make_unexpected(
                Error{err == EBADF ? Error::Reason::Closed : Error::Reason::CannotWrite,
                      SystemErrorText(err)});
        }
        if (n == 0)
            return tl::make_unexpected(Error{Error::Reason::CannotWrite, "nothing written"});
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

}  // namespace io
