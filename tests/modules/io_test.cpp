// io::ReadBoundedFile and io::WriteAll: what they give back, and the reason
// and text of each way they fail.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "modules/io/file-descriptor.hpp"
#include "modules/io/read-file.hpp"
#include "modules/io/write-all.hpp"
#include "support/temp-dir.hpp"

namespace {

using Reason = io::Error::Reason;

// The limit passed is 8, and the files "limit" and "over" hold 8 and 9 bytes, so they stand on
// either side of the boundary. Each failure is checked by reason and by exact text, so rewording a
// message breaks this test too.
TEST(ReadBoundedFile, EachFailureHasItsReasonAndText) {
    testing_support::TempDir dir;
    dir.Write("limit", std::string(8, 'x'));
    dir.Write("over", std::string(9, 'x'));
    std::filesystem::create_directory(dir.Path() / "dir");
    // Without the pipe in place the "fifo" case would fail as a missing file, so the test stops
    // here if it cannot be made.
    ASSERT_EQ(::mkfifo((dir.Path() / "fifo").c_str(), 0600), 0);
    const struct {
        std::string name;
        Reason reason;
        const char* text;
    } cases[] = {
        {"missing", Reason::CannotOpen, "no such file or directory"},
        {"dir", Reason::IsDirectory, "is a directory"},
        {"fifo", Reason::NotRegular, "not a regular file"},  // opened without waiting for a writer
        {"over", Reason::TooLarge, "file too large"},
    };
    for (const auto& c : cases) {
        const auto read = io::ReadBoundedFile((dir.Path() / c.name).c_str(), 8);
        ASSERT_FALSE(read) << c.name;
        EXPECT_EQ(read.error().reason, c.reason) << c.name;
        EXPECT_EQ(read.error().text, c.text) << c.name;
    }
    // The limit is inclusive: 8 bytes under a limit of 8 come back whole. A limit of 0 is a real
    // limit, not "no limit", so the same file is then too large.
    EXPECT_EQ(io::ReadBoundedFile((dir.Path() / "limit").c_str(), 8), std::string(8, 'x'));
    EXPECT_EQ(io::ReadBoundedFile((dir.Path() / "limit").c_str(), 0).error().reason,
              Reason::TooLarge);
}

TEST(ReadBoundedFile, ReadsAKernelFileOfSizeZeroToItsEndOrOnePastTheLimit) {
    // The kernel reports size 0 for this file although reading it gives text, so a reader that
    // trusted the reported size would return nothing.
    const auto whole = io::ReadBoundedFile("/proc/self/status", 1 << 20);
    ASSERT_TRUE(whole) << whole.error().text;
    EXPECT_NE(whole->find("Name:"), std::string::npos);
    // "Name:" alone is 5 bytes, so a limit of 4 is passed while reading, though the reported size
    // of 0 would fit.
    EXPECT_EQ(io::ReadBoundedFile("/proc/self/status", 4).error().reason, Reason::TooLarge);
}

TEST(WriteAll, WritesEverythingOrSaysWhyNot) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    io::FileDescriptor reader(ends[0]);
    io::FileDescriptor writer(ends[1]);
    ASSERT_TRUE(io::WriteAll(writer.Get(), "hello"));
    char got[8] = {};
    // The buffer has room for 8 bytes, so a count of exactly 5 also shows that nothing was written
    // after "hello".
    ASSERT_EQ(::read(reader.Get(), got, sizeof got), 5);
    EXPECT_EQ(std::string(got, 5), "hello");

    // A reader that has gone away: EPIPE (SIGPIPE ignored, as the preview does).
    reader = io::FileDescriptor();
    // By default SIGPIPE ends the process before the write can return EPIPE. The old handler is
    // put back before the assertions, because a failing ASSERT returns at once and would leave the
    // signal ignored for later tests.
    const auto previous = std::signal(SIGPIPE, SIG_IGN);
    const auto broken = io::WriteAll(writer.Get(), "x");
    std::signal(SIGPIPE, previous);
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().reason, Reason::CannotWrite);
    EXPECT_EQ(broken.error().text, "broken pipe");

    // Release keeps the number but ends the ownership, so the descriptor is closed once, by hand,
    // and the destructor of writer does not close that number again.
    const int closed = writer.Release();
    ::close(closed);
    const auto refused = io::WriteAll(closed, "x");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().reason, Reason::Closed);
    EXPECT_EQ(refused.error().text, "bad file descriptor");

    EXPECT_TRUE(io::WriteAll(closed, ""));  // nothing to write is no write
}

}  // namespace
