// Writing the preview's standard output with every failure noticed.
#include "preview/output.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "modules/io/write-all.hpp"

namespace preview {

// `errno` is read only after `fcntl` has failed, and only EBADF counts as closed.
bool StandardOutputOpen() { return fcntl(STDOUT_FILENO, F_GETFD) != -1 || errno != EBADF; }

tl::expected<void, std::string> WriteOut(std::string_view text) {
    // A closed descriptor gets the same words `main` uses for its check at the start, so both
    // cases read alike on standard error.
    return io::WriteAll(STDOUT_FILENO, text).map_error([](const io::Error& error) {
        return error.reason == io::Error::Reason::Closed ? std::string("standard output is closed")
                                                         : error.text;
    });
}

std::string OutputFailureLine(std::string_view why) {
    return "newsbot-preview: cannot write the output: " + std::string(why) + "\n";
}

}  // namespace preview
