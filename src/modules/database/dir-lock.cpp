// The directory lock that keeps a second bot out of a working directory.

#include "modules/database/dir-lock.hpp"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <utility>

#include "modules/io/system-error.hpp"

namespace database {

tl::expected<DirLock, std::string> LockDirectoryOf(const std::string& dbPath) {
    const std::size_t slash = dbPath.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : dbPath.substr(0, slash + 1);
    io::FileDescriptor fd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.Get() < 0)
        return tl::make_unexpected("cannot open the working directory to lock it: " +
                                   io::SystemErrorText(errno));
    int rc;
    do {
        rc = flock(fd.Get(), LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int err = errno;
        return tl::make_unexpected(err == EWOULDBLOCK ? std::string(kAlreadyRunningLine)
                                                      : "cannot lock the working directory: " +
                                                            io::SystemErrorText(err));
    }
    return DirLock(std::move(fd));
}

}  // namespace database
