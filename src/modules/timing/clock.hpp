#pragma once
// The one clock of the process, and the one way its code waits: whatever
// waits takes a Pause (or, the loop, a Clock), which tests replace so that
// no real time goes by.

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
