// Writing the preview's standard output with every failure noticed.
#include "preview/output.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "modules/io/write-all.hpp"

namespace preview {

bool StandardOutputOpen() { return fcntl(STDOUT_FILENO, F_GETFD) != -1 || errno != EBADF; }

std::optional<std::string> WriteOut(std::string_view text) {
    const auto written = io::WriteAll(STDOUT_FILENO, text);
    if (written) return std::nullopt;
    if (written.error().reason == io::Error::Reason::Closed)
        return std::string("standard output is closed");
    return written.error().text;
}

std::string OutputFailureLine(std::string_view why) {
    return "newsbot-preview: cannot write the output: " + std::string(why) + "\n";
}

}  // namespace preview
