#pragma once
// Writing a whole buffer to a file descriptor, where a failure has nowhere
// left to be reported.
#include <unistd.h>

#include <string_view>

namespace io {

// Writes all of `data` to the descriptor, retrying short writes; gives up
// silently on an error (there is nowhere left to report it).
inline void WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n <= 0) return;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
}

}  // namespace io
