#pragma once
// Runs a program as a child process for a test: with exactly the given
// environment, in a working directory, its standard output and standard error
// going to files, standard input from /dev/null. Shared by the tests that
// start the real binaries and by the end-to-end harness.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

// How often WaitFor looks again.
inline constexpr std::chrono::milliseconds kWaitPollInterval = std::chrono::milliseconds(20);

// Polls `done` every kWaitPollInterval until it holds or `timeout` has passed.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout);

// This process's own environment, one "NAME=value" each, for a child that
// should see what the test sees.
std::vector<std::string> InheritedEnvironment();

// A child process. Killed (by its PID) when it is dropped while it still
// runs, and when the test process dies first.
class Process {
  public:
    Process(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const std::filesystem::path& workDir, const std::filesystem::path& stdoutFile,
            const std::filesystem::path& stderrFile);
    Process(Process&& other) noexcept;
    Process& operator=(Process&& other) = delete;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    ~Process();

    bool Running();
    // The exit status once the process has exited (128 + signal when killed).
    std::optional<int> Status();
    // Waits up to `timeout` for the exit; the status, or nullopt while it still runs.
    std::optional<int> WaitForExit(std::chrono::milliseconds timeout);
    void Kill();
    pid_t Pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

}  // namespace testing_support
