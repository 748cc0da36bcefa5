// io::FileDescriptor: what it closes and when, its moves, and the failed close
// it reports.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "modules/io/file-descriptor.hpp"

namespace {

// Whether `fd` names an open descriptor of this process.
bool IsOpen(int fd) { return fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

int OpenNull() {
    const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    return fd;
}

TEST(FileDescriptor, ClosesWhatItOwnsWhenItGoes) {
    int fd;
    {
        const io::FileDescriptor file(OpenNull());
        fd = file.Get();
        EXPECT_TRUE(IsOpen(fd));
    }
    EXPECT_FALSE(IsOpen(fd));
}

TEST(FileDescriptor, MovesLeaveTheSourceEmptyAndAssignmentClosesTheOld) {
    io::FileDescriptor first(OpenNull());
    const int fd = first.Get();
    io::FileDescriptor second(std::move(first));
    EXPECT_EQ(first.Get(), -1);
    EXPECT_EQ(second.Get(), fd);

    io::FileDescriptor third(OpenNull());
    const int old = third.Get();
    third = std::move(second);
    EXPECT_EQ(second.Get(), -1);
    EXPECT_EQ(third.Get(), fd);
    EXPECT_FALSE(IsOpen(old));
    EXPECT_TRUE(IsOpen(fd));
}

TEST(FileDescriptor, ReleaseHandsTheDescriptorOver) {
    io::FileDescriptor file(OpenNull());
    const int fd = file.Release();
    EXPECT_EQ(file.Get(), -1);
    EXPECT_TRUE(IsOpen(fd));
    close(fd);
}

TEST(FileDescriptor, CloseReportsAFailureOnceAndLeavesItEmpty) {
    io::FileDescriptor file(OpenNull());
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(file.Get(), -1);
    EXPECT_TRUE(file.Close());  // nothing left to close

    // A descriptor already closed behind its owner's back fails to close.
    const int fd = OpenNull();
    close(fd);
    io::FileDescriptor stale(fd);
    EXPECT_EQ(stale.Close(), tl::make_unexpected(io::SystemErrorText(EBADF)));
    EXPECT_EQ(stale.Get(), -1);

    EXPECT_TRUE(io::FileDescriptor(-1).Close());
}

}  // namespace
