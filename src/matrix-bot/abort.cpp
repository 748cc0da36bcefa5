// The exit-2 path: the abort line and the stack dump, its frames named in C++.
#include "matrix-bot/abort.hpp"

#include <execinfo.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "matrix-bot/stack-frame.hpp"
#include "modules/io/write-all.hpp"

namespace matrixbot {

AbortError::AbortError(std::string text) : text_(std::move(text)) {
    int depth = backtrace(frames_.data(), static_cast<int>(frames_.size()));
    depth_ = depth > 0 ? static_cast<std::size_t>(depth) : 0;
}

void AbortProcess(const AbortError& error) noexcept {
    std::fflush(nullptr);
    io::WriteAll(STDERR_FILENO, kAbortPrefix);
    io::WriteAll(STDERR_FILENO, error.Text());
    io::WriteAll(STDERR_FILENO, "\n");
    // Each frame is named and demangled on its own (which allocates; the
    // process is in no state that forbids it here, only about to end).
    for (void* frame : error.Stack()) {
        try {
            io::WriteAll(STDERR_FILENO, FrameLine(frame));
        } catch (...) {
            // Out of memory: the line as the C library writes it, mangled.
            backtrace_symbols_fd(&frame, 1, STDERR_FILENO);
        }
    }
    std::_Exit(2);
}

}  // namespace matrixbot
