// The write that records a send already made: tried again until the store
// takes it, its failure logged at first and then at the log interval.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bot/record-send.hpp"
#include "support/log-capture.hpp"

namespace {

using std::chrono::seconds;

// A store that refuses the first `failures` writes, and a clock that only
// the pauses move.
struct Scene {
    int failures = 0;
    int writes = 0;
    timing::Nanos now{0};
    std::vector<timing::Nanos> pauses{};

    bot::RecordRetry Retry(timing::Nanos interval, timing::Nanos logInterval) {
        return {.interval = interval, .logInterval = logInterval, .now = [this] { return now; }};
    }
    timing::Pause Pause() {
        return [this](timing::Nanos d) {
            pauses.push_back(d);
            now += d;
        };
    }
    tl::expected<void, std::string> Write() {
        ++writes;
        if (writes <= failures) return tl::make_unexpected("database or disk is full");
        return {};
    }
};

TEST(RecordUntilWritten, TriesUntilTheStoreTakesItLoggingAtTheInterval) {
    const struct {
        const char* name;
        int failures;
        timing::Nanos logInterval;
        int logged;  // records of the failure
    } cases[] = {
        {"taken at once: no record, no pause", 0, seconds(600), 0},
        {"one failure: one record", 1, seconds(600), 1},
        // The defaults: 5 s apart, a record every 10 minutes: at 0, 600, 1200 s.
        {"an hour and more", 241, seconds(600), 3},
        {"a smaller log interval", 10, seconds(15), 4},  // at 0, 15, 30, 45 s
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> lines;
        testing_support::LogCapture capture(&lines);
        Scene scene{.failures = c.failures};
        bot::RecordUntilWritten(
            "Neues Rathaus", [&] { return scene.Write(); },
            scene.Retry(bot::kRecordRetryInterval, c.logInterval), scene.Pause());
        EXPECT_EQ(scene.writes, c.failures + 1);
        EXPECT_EQ(scene.pauses, std::vector<timing::Nanos>(c.failures, bot::kRecordRetryInterval));
        EXPECT_EQ(lines, std::vector<std::string>(c.logged,
                                                  "cannot record the announcement of Neues "
                                                  "Rathaus yet: database or disk is full: "
                                                  "trying again\n"));
    }
}

TEST(RecordUntilWritten, RetryIntervalCanBeSmaller) {
    std::vector<std::string> lines;
    testing_support::LogCapture capture(&lines);
    Scene scene{.failures = 3};
    bot::RecordUntilWritten(
        "A", [&] { return scene.Write(); },
        scene.Retry(std::chrono::milliseconds(10), bot::kRecordRetryLogInterval), scene.Pause());
    EXPECT_EQ(scene.pauses, std::vector<timing::Nanos>(3, std::chrono::milliseconds(10)));
    EXPECT_EQ(lines.size(), 1u);
}

}  // namespace
