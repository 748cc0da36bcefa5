// The logger: the format verbs, the record prefix and line end, the fatal record.
#include "modules/logger/log.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include "support/log-capture.hpp"

namespace {

// Mistakes in the arguments do not throw: the result carries a marker where the verb stood. A
// missing argument gives %!s(MISSING), and a string given to %d gives its type and value.
TEST(LogFormat, FillsVerbs) {
    EXPECT_EQ(logger::Format("Review %d: %s %s %s\n", {3, "d", "t", "u"}), "Review 3: d t u\n");
    EXPECT_EQ(logger::Format("%q: %s\n", {"file is not a database", "CREATE"}),
              "\"file is not a database\": CREATE\n");
    EXPECT_EQ(logger::Format("100%% %s", {"sure"}), "100% sure");
    EXPECT_EQ(logger::Format("%s %s", {"one"}), "one %!s(MISSING)");
    EXPECT_EQ(logger::Format("%d", {"x"}), "%!d(string=x)");
}

TEST(LogRecord, PrefixAndSingleLineEnd) {
    std::vector<std::string> records;
    std::vector<std::string> lines;
    {
        // The capture ends with this block, so both vectors are declared outside it and the
        // records are copied out before it closes.
        testing_support::LogCapture capture(&lines);
        logger::Println("request", "school", "07:00", "tick");
        // A text that already ends in a newline gets no second one, while the empty text below
        // still makes a line of its own.
        logger::Println("ends with newline\n");
        logger::Printf("Review %d: %s\n", {0, "x"});
        logger::Println("");
        records = capture.Records();
    }

    ASSERT_EQ(records.size(), 4u);
    // Only the digit counts and separators are matched, so the result does not depend on the
    // clock. The records carry this prefix, the captured lines do not.
    const std::regex prefix(R"(^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} )");
    for (const auto& r : records) EXPECT_TRUE(std::regex_search(r, prefix)) << r;
    EXPECT_EQ(lines[0], "request school 07:00 tick\n");
    EXPECT_EQ(lines[1], "ends with newline\n");
    EXPECT_EQ(lines[2], "Review 0: x\n");
    EXPECT_EQ(lines[3], "\n");
}

TEST(LogFatal, WritesRecordAndExitsWithOne) {
    // The statement runs in a child process, so its exit does not end the test run. The pattern is
    // matched against standard error and anchored at both ends, so the record must be all that is
    // written there.
    EXPECT_EXIT(logger::Fatal("status code"), testing::ExitedWithCode(1),
                "^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} status code\n$");
}

}  // namespace
