#pragma once
// One bot per working directory: an exclusive advisory lock (flock(2)) on the
// directory that holds the store, taken at start-up and held for the
// process's life. The directory, not data.db, is locked: that takes no file
// of its own (so it works on a read-only mount and before data.db exists) and
// stays apart from the POSIX record locks SQLite takes on data.db, which any
// close of data.db by this process would drop.

#include <string>
#include <tl/expected.hpp>
#include <utility>

#include "modules/io/file-descriptor.hpp"

namespace database {

// The record of a second bot started in a directory whose lock is held.
inline constexpr const char* kAlreadyRunningLine =
    "another newsbot is already running in this directory";

// The lock, held while the descriptor it was taken on stays open: closing it
// (when the DirLock goes) releases the lock. Move-only.
class DirLock {
  public:
    DirLock() = default;
    explicit DirLock(io::FileDescriptor locked) : fd_(std::move(locked)) {}

  private:
    io::FileDescriptor fd_;
};

// Takes the lock on the directory of `dbPath` ("./data.db": the working
// directory) without waiting. Another holder gives kAlreadyRunningLine; a
// directory that cannot be opened or locked gives the system's text.
tl::expected<DirLock, std::string> LockDirectoryOf(const std::string& dbPath);

}  // namespace database
