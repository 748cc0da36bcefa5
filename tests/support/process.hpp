#pragma once
// Runs a program as a child process for a test: in a given working directory,
// with extra environment variables, standard error captured to a file.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

class ChildProcess {
  public:
    ChildProcess(const std::string& program, const std::filesystem::path& workDir,
                 const std::vector<std::string>& extraEnv = {});
    ~ChildProcess();  // kills the child if it still runs
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Waits up to `timeout` for the child to exit; its exit status, or
    // nullopt while it still runs (or 128+signal when it was killed).
    std::optional<int> Wait(std::chrono::milliseconds timeout);
    bool Running();
    void Kill();
    std::string Stderr() const;
    pid_t Pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
    std::optional<int> status_;
    std::filesystem::path stderrPath_;
};

// Polls `done` every 20 ms until it is true or `timeout` passes.
template <typename F>
bool WaitFor(F done, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        struct timespec ts {
            0, 20'000'000
        };
        nanosleep(&ts, nullptr);
    }
    return true;
}

}  // namespace testing_support
