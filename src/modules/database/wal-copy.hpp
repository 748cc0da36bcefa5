#pragma once
// A private copy of a WAL-mode database file and its -wal file, for reading
// every committed row (those still in the -wal included) without touching
// the originals: opening a WAL-mode file in place, even read-only, creates or
// writes its -shm file, and reading it as immutable skips the -wal.

#include <cstdint>
#include <string>
#include <tl/expected.hpp>

namespace database {

// The most that is copied, the file and its -wal together.
inline constexpr std::uintmax_t kWalCopyMaxBytes = 64u << 20;
// How often the copy is made again when a file changed while it was copied.
inline constexpr int kWalCopyAttempts = 3;

// The copy in a directory of its own (mode 0700, under $TMPDIR or /tmp),
// removed with it.
class WalCopy {
  public:
    WalCopy() = default;
    WalCopy(WalCopy&& other) noexcept;
    WalCopy& operator=(WalCopy&& other) noexcept;
    WalCopy(const WalCopy&) = delete;
    WalCopy& operator=(const WalCopy&) = delete;
    ~WalCopy();

    // The copied database file; empty when nothing was copied.
    const std::string& Path() const { return path_; }

  private:
    friend tl::expected<WalCopy, std::string> CopyWithWal(const std::string& dbPath,
                                                          std::uintmax_t maxBytes);
    std::string dir_;
    std::string path_;
};

// Copies `dbPath` and `dbPath`-wal when the -wal file exists and is not
// empty (otherwise the copy's Path() is empty: there is no -wal with frames to
// read). Files that are not regular, that together exceed `maxBytes`, or that
// keep changing while they are copied give the error text.
tl::expected<WalCopy, std::string> CopyWithWal(const std::string& dbPath,
                                               std::uintmax_t maxBytes = kWalCopyMaxBytes);

}  // namespace database
