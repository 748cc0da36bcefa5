// The exit-2 path: the abort line and the stack dump, written without
// allocating once the process is ending.
#include "matrix-bot/abort.hpp"

#include <execinfo.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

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
    std::span<void* const> stack = error.Stack();
    // Writes straight to the descriptor, without allocating.
    backtrace_symbols_fd(stack.data(), static_cast<int>(stack.size()), STDERR_FILENO);
    std::_Exit(2);
}

}  // namespace matrixbot
