#pragma once
// The one failure that ends the process from inside a page check: the Matrix
// client could not be created or could not log in. It is thrown as an
// exception so that it unwinds through the page check, whose locals release
// their statement, database handle and response body on the way, and is
// caught in main, which calls AbortProcess.

#include <array>
#include <exception>
#include <span>
#include <string>
#include <string_view>

namespace matrixbot {

// Starts the line that AbortProcess writes.
inline constexpr std::string_view kAbortPrefix = "abort: ";

class AbortError : public std::exception {
  public:
    // Captures the call stack of the throwing thread here.
    explicit AbortError(std::string text);

    const char* what() const noexcept override { return text_.c_str(); }
    const std::string& Text() const noexcept { return text_; }
    // Return addresses, innermost first, as backtrace() gave them.
    std::span<void* const> Stack() const noexcept { return {frames_.data(), depth_}; }

  private:
    std::string text_;
    std::array<void*, 64> frames_{};
    std::size_t depth_ = 0;
};

// Writes "abort: <text>" and a line end to standard error, then the call
// stack captured where the error was thrown (one frame per line), and ends
// the process at once with exit status 2.
[[noreturn]] void AbortProcess(const AbortError& error) noexcept;

}  // namespace matrixbot
