// The private copy of a WAL-mode store and its -wal that the read-only look reads.

#include "modules/database/wal-copy.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "modules/io/file-descriptor.hpp"
#include "modules/io/system-error.hpp"
#include "modules/io/write-all.hpp"

namespace database {
namespace {

// What shows that a file changed: its identity, size and change time.
struct Stamp {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{};
    timespec ctime{};

    bool operator==(const Stamp& o) const {
        return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
               mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec &&
               ctime.tv_nsec == o.ctime.tv_nsec;
    }
};

Stamp StampOf(const struct stat& st) {
    return {st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

// CopyFile's text for a file beyond what is left of the limit.
constexpr const char* kTooLarge = "too large";

// Copies the regular file `from` to the new file `to`, reading at most
// `budget` bytes; its stamp before the copy in `stamp`. The error text on failure.
tl::expected<void, std::string> CopyFile(const std::string& from, const std::string& to,
                                         std::uintmax_t& budget, Stamp& stamp) {
    io::FileDescriptor in(open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW));
    if (in.Get() < 0) return tl::make_unexpected(from + ": " + io::SystemErrorText(errno));
    struct stat st {};
    if (fstat(in.Get(), &st) != 0 || !S_ISREG(st.st_mode))
        return tl::make_unexpected(from + ": not a regular file");
    stamp = StampOf(st);
    if (static_cast<std::uintmax_t>(st.st_size) > budget)
        return tl::make_unexpected(std::string(kTooLarge));
    io::FileDescriptor out(open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (out.Get() < 0) return tl::make_unexpected(to + ": " + io::SystemErrorText(errno));
    std::vector<char> buffer(1 << 16);
    std::uintmax_t copied = 0;
    std::optional<std::string> error;
    for (;;) {
        const ssize_t n = read(in.Get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = from + ": " + io::SystemErrorText(errno);
            break;
        }
        if (n == 0) break;
        copied += static_cast<std::uintmax_t>(n);
        if (copied > budget) {
            error = kTooLarge;
            break;
        }
        if (auto written = io::WriteAll(
                out.Get(), std::string_view(buffer.data(), static_cast<std::size_t>(n)));
            !written) {
            error = to + ": " + written.error().text;
            break;
        }
    }
    in.Close();
    // A failed close can be the first report of a write that did not reach the file.
    if (auto closed = out.Close(); !closed && !error) error = to + ": " + closed.error();
    budget -= std::min(copied, budget);
    if (error) return tl::make_unexpected(std::move(*error));
    return {};
}

bool SameNow(const std::string& path, const Stamp& stamp) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && StampOf(st) == stamp;
}

}  // namespace

WalCopy::WalCopy(WalCopy&& other) noexcept
    : dir_(std::exchange(other.dir_, {})), path_(std::exchange(other.path_, {})) {}

WalCopy& WalCopy::operator=(WalCopy&& other) noexcept {
    if (this != &other) {
        WalCopy old(std::move(*this));
        dir_ = std::exchange(other.dir_, {});
        path_ = std::exchange(other.path_, {});
    }
    return *this;
}

WalCopy::~WalCopy() {
    if (dir_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

tl::expected<WalCopy, std::string> CopyWithWal(const std::string& dbPath, std::uintmax_t maxBytes) {
    WalCopy copy;
    const std::string walPath = dbPath + "-wal";
    struct stat wal {};
    if (lstat(walPath.c_str(), &wal) != 0 || (S_ISREG(wal.st_mode) && wal.st_size == 0))
        return copy;  // nothing beyond the file itself to read

    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/newsbot-preview-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
        return tl::make_unexpected("cannot make a directory to copy data.db into: " +
                                   io::SystemErrorText(errno));
    copy.dir_ = pattern;
    const std::string copyPath = pattern + "/data.db";
    const auto failed = [&](const std::string& err) {
        return tl::make_unexpected(err != kTooLarge
                                       ? err
                                       : "data.db and data.db-wal hold over " +
                                             std::to_string(maxBytes >> 20) +
                                             " MiB together: too large to copy for reading");
    };
    for (int attempt = 0; attempt < kWalCopyAttempts; ++attempt) {
        std::error_code ec;
        for (const char* suffix : {"", "-wal", "-shm", "-journal"})
            std::filesystem::remove(copyPath + suffix, ec);
        std::uintmax_t budget = maxBytes;
        Stamp walStamp, dbStamp;
        // The -wal first: a checkpoint between the two copies moves its
        // frames into a file copied after them, which then holds them too.
        if (auto copied = CopyFile(walPath, copyPath + "-wal", budget, walStamp); !copied)
            return failed(copied.error());
        if (auto copied = CopyFile(dbPath, copyPath, budget, dbStamp); !copied)
            return failed(copied.error());
        if (SameNow(walPath, walStamp) && SameNow(dbPath, dbStamp)) {
            copy.path_ = copyPath;
            return copy;
        }
    }
    return tl::make_unexpected(
        std::string("data.db kept changing while it was copied for reading"));
}

}  // namespace database
