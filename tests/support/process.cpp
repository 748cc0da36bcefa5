// A test's child process: fork, the child's files and working directory,
// exec; its status, its end by SIGKILL.
#include "support/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <utility>

// Starts a child process, tracks it and reaps it. The constructor prepares arguments and files,
// then forks; Running() polls without blocking and stores the exit status, on which Status(),
// WaitForExit() and Kill() build.
extern char** environ;

namespace testing_support {
namespace {

std::runtime_error SystemError(const std::string& what) {
    return std::runtime_error(what + ": " + std::strerror(errno));
}

// A file descriptor closed on destruction.
class Fd {
  public:
    Fd(int fd, const std::string& what) : fd_(fd) {
        // A throwing constructor skips the destructor, so close never sees a negative descriptor.
        if (fd_ < 0) throw SystemError(what);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { close(fd_); }
    int Get() const { return fd_; }

  private:
    int fd_;
};

// A child ended by SIGKILL (9) gives 137.
int StatusOf(int st) { return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st); }

}  // namespace

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // The condition is tested before the deadline, so even a zero timeout checks it once.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(kWaitPollInterval);
    }
    return true;
}

std::vector<std::string> InheritedEnvironment() {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    return env;
}

Process::Process(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                 const std::filesystem::path& workDir, const std::filesystem::path& stdoutFile,
                 const std::filesystem::path& stderrFile) {
    // execve wants null-terminated arrays of mutable pointers; these copies own the characters and
    // are made before the fork, so the child need not allocate.
    std::vector<std::string> args = argv, vars = env;
    std::vector<char*> argp, envp;
    for (auto& a : args) argp.push_back(a.data());
    argp.push_back(nullptr);
    for (auto& v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);
    Fd out(open(stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600),
           "open " + stdoutFile.string());
    Fd err(open(stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600),
           "open " + stderrFile.string());
    Fd in(open("/dev/null", O_RDONLY | O_CLOEXEC), "open /dev/null");

    // Taken before the fork: if the parent dies before prctl takes effect, no signal comes, but
    // getppid() no longer matches.
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ < 0) throw SystemError("fork");
    if (pid_ == 0) {
        // Killed with the test when it ends without cleaning up (a time-out).
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(125);
        if (dup2(in.Get(), 0) < 0 || dup2(out.Get(), 1) < 0 || dup2(err.Get(), 2) < 0 ||
            chdir(workDir.c_str()) != 0)
            _exit(126);
        // Also closes inherited descriptors that were opened without close-on-exec.
        close_range(3, ~0U, 0);
        // There is no PATH search, and a relative program path is resolved from workDir, since
        // chdir has already run.
        execve(argp[0], argp.data(), envp.data());
        _exit(127);
    }
}

// The source is left with pid -1, so its destructor kills nothing.
Process::Process(Process&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), status_(std::exchange(other.status_, std::nullopt)) {}

Process::~Process() { Kill(); }

bool Process::Running() {
    if (pid_ <= 0 || status_) return false;
    int st = 0;
    // A successful waitpid reaps the child and frees its PID, so the status is kept and the PID is
    // not waited for again.
    if (waitpid(pid_, &st, WNOHANG) == pid_) {
        status_ = StatusOf(st);
        return false;
    }
    return true;
}

std::optional<int> Process::Status() {
    Running();
    return status_;
}

std::optional<int> Process::WaitForExit(std::chrono::milliseconds timeout) {
    WaitFor([this] { return !Running(); }, timeout);
    return status_;
}

void Process::Kill() {
    // A child that has already exited is reaped here and not signalled.
    if (!Running()) return;
    kill(pid_, SIGKILL);
    int st = 0;
    // Blocks until the killed child is reaped, leaving no zombie.
    if (waitpid(pid_, &st, 0) == pid_) status_ = StatusOf(st);
}

}  // namespace testing_support
