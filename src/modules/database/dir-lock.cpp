// The directory locks that keep a second bot out of a working directory and
// off a store that another bot's data.db links to.

#include "modules/database/dir-lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "modules/io/system-error.hpp"

namespace database {

namespace {

std::string DirectoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "./" : path.substr(0, slash + 1);
}

// Locks the directory open on `fd` without waiting: nothing, or the error.
std::optional<std::string> LockOpenDirectory(const io::FileDescriptor& fd, const char* which) {
    int rc;
    do {
        rc = flock(fd.Get(), LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) return std::nullopt;
    const int err = errno;
    if (err == EWOULDBLOCK) return std::string(kAlreadyRunningLine);
    return std::string("cannot lock ") + which + ": " + io::SystemErrorText(err);
}

bool SameFile(const io::FileDescriptor& a, const io::FileDescriptor& b) {
    struct stat sa {};
    struct stat sb {};
    return fstat(a.Get(), &sa) == 0 && fstat(b.Get(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

}  // namespace

std::optional<std::string> StoreFileBehind(const std::string& dbPath, std::size_t maxLinks) {
    std::string path = dbPath;
    for (std::size_t links = 0;; ++links) {
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        if (links == maxLinks) return std::nullopt;
        std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
        const ssize_t n = readlink(path.c_str(), target.data(), target.size());
        if (n < 0) return path;
        target.resize(static_cast<std::size_t>(n));
        // A relative target is relative to the directory that holds the link.
        path = !target.empty() && target[0] == '/' ? target : DirectoryOf(path) + target;
    }
}

tl::expected<DirLock, std::string> LockDirectoryOf(const std::string& dbPath) {
    io::FileDescriptor fd(open(DirectoryOf(dbPath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.Get() < 0)
        return tl::make_unexpected("cannot open the working directory to lock it: " +
                                   io::SystemErrorText(errno));
    if (auto error = LockOpenDirectory(fd, "the working directory"))
        return tl::make_unexpected(std::move(*error));

    // A data.db that links into another directory is that directory's store:
    // its directory is locked too, so that two bots whose data.db is one file
    // exclude each other with the same record. Links that go round in a
    // circle are left to SQLite, which refuses to open them.
    io::FileDescriptor storeDir;
    if (const std::optional<std::string> file = StoreFileBehind(dbPath, kStoreLinkMaxHops)) {
        storeDir = io::FileDescriptor(
            open(DirectoryOf(*file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (storeDir.Get() < 0)
            return tl::make_unexpected("cannot open the directory of " + *file +
                                       " to lock it: " + io::SystemErrorText(errno));
        if (SameFile(fd, storeDir)) {
            storeDir = io::FileDescriptor();
        } else if (auto error = LockOpenDirectory(storeDir, "the directory of the store")) {
            return tl::make_unexpected(std::move(*error));
        }
    }
    return DirLock(std::move(fd), std::move(storeDir));
}

}  // namespace database
