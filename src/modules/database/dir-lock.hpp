#pragma once
// One bot per working directory: an exclusive advisory lock (flock(2)) on the
// directory that holds the store, taken at start-up and held for the
// process's life. The directory, not data.db, is locked: that takes no file
// of its own (so it works on a read-only mount and before data.db exists) and
// stays apart from the POSIX record locks SQLite takes on data.db, which any
// close of data.db by this process would drop.

#include <optional>
#include <string>

namespace database {

// The record of a second bot started in a directory whose lock is held.
inline constexpr const char* kAlreadyRunningLine =
    "another newsbot is already running in this directory";

class DirLock {
  public:
    DirLock() = default;
    explicit DirLock(int lockedFd) : fd_(lockedFd) {}  // owns the descriptor
    DirLock(DirLock&& other) noexcept;
    DirLock& operator=(DirLock&& other) noexcept;
    DirLock(const DirLock&) = delete;
    DirLock& operator=(const DirLock&) = delete;
    ~DirLock();  // releases the lock

    bool held() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

struct DirLockResult {
    DirLock lock;                      // held on success
    std::optional<std::string> error;  // kAlreadyRunningLine, or why it could not be taken
};

// Takes the lock on the directory of `dbPath` ("./data.db": the working
// directory) without waiting. Another holder gives kAlreadyRunningLine; a
// directory that cannot be opened or locked gives the system's text.
DirLockResult LockDirectoryOf(const std::string& dbPath);

}  // namespace database
