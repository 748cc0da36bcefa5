#pragma once
// A clock for tests that only moves when the code under test waits or
// pauses, or the test advances it: no real time goes by.

#include <gtest/gtest.h>

#include <chrono>

#include "modules/timing/clock.hpp"

namespace testing_support {

class FakeClock final : public timing::Clock {
  public:
    // A fixed date: Tue, 14 Nov 2023 22:13:20 GMT.
    static constexpr timing::WallTime kStart =
        timing::WallTime(std::chrono::seconds(1'700'000'000));

    // The wall time is `wallAtZero` plus the monotonic time, which starts at
    // `start`.
    explicit FakeClock(timing::WallTime wallAtZero = kStart,
                       timing::Nanos start = timing::Nanos::zero())
        : wallAtZero_(wallAtZero), start_(start), now_(start) {}

    timing::Nanos MonotonicNow() override { return now_; }
    timing::WallTime WallNow() override {
        return wallAtZero_ + std::chrono::duration_cast<timing::WallTime::duration>(now_);
    }
    // Counts the waits. No code waits for a deadline already past: that
    // fails the test.
    void WaitUntil(timing::Nanos deadline) override {
        EXPECT_GE(deadline, now_) << "a wait for a deadline already past";
        if (deadline > now_) now_ = deadline;
        ++waits;
    }
    void Pause(timing::Nanos duration) override { now_ += duration; }
    void Advance(timing::Nanos duration) { now_ += duration; }

    // The time that went by since the start (or the last Reset).
    timing::Nanos Passed() const { return now_ - start_; }
    void Reset() { now_ = start_; }

    int waits = 0;

  private:
    timing::WallTime wallAtZero_;
    timing::Nanos start_;
    timing::Nanos now_;
};

}  // namespace testing_support
