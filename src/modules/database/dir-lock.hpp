#pragma once
// One bot per working directory: an exclusive advisory lock (flock(2)) on the
// directory that holds the store, taken at start-up and held for the
// process's life. The directory, not data.db, is locked: that takes no file
// of its own (so it works on a read-only mount and before data.db exists) and
// stays apart from the POSIX record locks SQLite takes on data.db, which any
// close of data.db by this process would drop. When data.db is a symbolic
// link, the directory that really holds the file is locked as well.

#include <cstddef>
#include <optional>
#include <string>
#include <tl/expected.hpp>
#include <utility>

#include "modules/io/file-descriptor.hpp"

namespace database {

// The record of a second bot started in a directory whose lock is held.
inline constexpr const char* kAlreadyRunningLine =
    "another newsbot is already running in this directory";

// The lock, held while the descriptors it was taken on stay open: closing
// them (when the DirLock goes) releases it. Move-only.
class DirLock {
  public:
    DirLock() = default;
    // `storeDir`: the directory data.db links into, or none (-1).
    DirLock(io::FileDescriptor workDir, io::FileDescriptor storeDir)
        : fd_(std::move(workDir)), storeDirFd_(std::move(storeDir)) {}

  private:
    io::FileDescriptor fd_;
    io::FileDescriptor storeDirFd_;
};

// How many symbolic links StoreFileBehind follows from data.db to its file.
inline constexpr std::size_t kStoreLinkMaxHops = 40;

// The path of the file that `dbPath` names once its symbolic links are
// followed (also a link whose target does not exist yet, which SQLite would
// create), or nothing when more than `maxLinks` links stand in the way.
std::optional<std::string> StoreFileBehind(const std::string& dbPath,
                                           std::size_t maxLinks = kStoreLinkMaxHops);

// Takes the lock on the directory of `dbPath` ("./data.db": the working
// directory) without waiting, and on the directory of the file behind it
// when that is another one. Another holder of either gives
// kAlreadyRunningLine; a directory that cannot be opened or locked gives the
// system's text.
tl::expected<DirLock, std::string> LockDirectoryOf(const std::string& dbPath);

}  // namespace database
