// Writing the preview's standard output with every failure noticed.
#include "preview/output.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "modules/io/system-error.hpp"

namespace preview {

bool StandardOutputOpen() { return fcntl(STDOUT_FILENO, F_GETFD) != -1 || errno != EBADF; }

std::optional<std::string> WriteOut(std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EBADF) return std::string("standard output is closed");
        if (n < 0) return io::SystemErrorText(errno);
        if (n == 0) return std::string("nothing written");
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return std::nullopt;
}

std::string OutputFailureLine(std::string_view why) {
    return "newsbot-preview: cannot write the output: " + std::string(why) + "\n";
}

}  // namespace preview
