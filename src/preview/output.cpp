// Writing the preview's standard output with every failure noticed.
#include "preview/output.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "modules/io/system-error.hpp"

namespace preview {

bool StandardOutputOpen() { return fcntl(STDOUT_FILENO, F_GETFD) != -1 || errno != EBADF; }

tl::expected<void, std::string> WriteOut(std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EBADF)
            return tl::unexpected(std::string("standard output is closed"));
        if (n < 0) return tl::unexpected(io::SystemErrorText(errno));
        if (n == 0) return tl::unexpected(std::string("nothing written"));
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

std::string OutputFailureLine(std::string_view why) {
    return "newsbot-preview: cannot write the output: " + std::string(why) + "\n";
}

}  // namespace preview
