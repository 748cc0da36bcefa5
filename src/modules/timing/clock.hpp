#pragma once
// The clock of the minute loop, and the one way the code waits: whatever
// waits takes a Pause (or, the loop, a Clock), which tests replace so that
// no real time goes by.
//
// Code that only measures or stamps the time, and never waits on it, reads
// its clock itself: the stopwatches of one step's time limit (the page's
// parse and decoding, the TLS handshake: std::chrono::steady_clock, which a
// test bounds by giving a smaller limit), the log record's local time stamp,
// and the delivery's transaction IDs (the system clock, so that they differ
// across restarts).

#include <chrono>
#include <functional>

namespace timing {

using Nanos = std::chrono::nanoseconds;
using WallTime = std::chrono::system_clock::time_point;

// The clocks and waits the loop uses; tests substitute their own.
class Clock {
  public:
    virtual ~Clock() = default;
    // Monotonic time since the process started.
    virtual Nanos MonotonicNow() = 0;
    virtual WallTime WallNow() = 0;
    // Blocks until MonotonicNow() >= deadline.
    virtual void WaitUntil(Nanos deadline) = 0;
    // Pauses the calling thread.
    virtual void Pause(Nanos duration) = 0;
};

// The real clocks: CLOCK_MONOTONIC counted from process start, the system clock.
Clock& RealClock();

// A pause of the calling thread, as the checks and the delivery take it.
using Pause = std::function<void(Nanos)>;

// The real clock's pause: the calling thread sleeps for the whole duration
// (a signal does not cut it short); nothing for a duration of zero or less.
void RealPause(Nanos duration);

}  // namespace timing
