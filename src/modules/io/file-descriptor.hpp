#pragma once
// io::FileDescriptor, the one owner of a file descriptor: it closes the
// descriptor when it goes, and Close() reports a failed close to a caller for
// whom that failure means something (a write that did not reach the file).

#include <unistd.h>

#include <cerrno>
#include <string>
#include <tl/expected.hpp>

#include "modules/io/system-error.hpp"

namespace io {

// Owns one file descriptor (-1: none); move-only, empty (-1) after a move.
class FileDescriptor {
  public:
    FileDescriptor() = default;
    // Takes `fd` as it is: a negative one (a failed open) owns nothing.
    explicit FileDescriptor(int fd) noexcept : fd_(fd < 0 ? -1 : fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.Release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) {
            Drop();
            fd_ = other.Release();
        }
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    // Closes the descriptor; a failure has nowhere to go and is ignored.
    ~FileDescriptor() { Drop(); }

    // The descriptor, or -1; it stays owned.
    int Get() const noexcept { return fd_; }
    // The descriptor, or -1, no longer owned: the caller closes it.
    int Release() noexcept {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes the descriptor (once, without a retry: Linux has released it
    // even when close fails) and leaves this empty; also when there was
    // nothing to close. The system's text for a failed close.
    tl::expected<void, std::string> Close() {
        const int fd = Release();
        if (fd < 0 || ::close(fd) == 0) return {};
        return tl::make_unexpected(SystemErrorText(errno));
    }

  private:
    // Closes the descriptor, ignoring a failure, and leaves this empty.
    void Drop() noexcept {
        if (fd_ >= 0) ::close(Release());
    }

    int fd_ = -1;
};

}  // namespace io
