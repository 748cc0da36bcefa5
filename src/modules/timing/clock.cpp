// The real clock: monotonic time counted from the start of the process, the
// wall clock, and waits that sleep on CLOCK_MONOTONIC through interruptions.
#include "modules/timing/clock.hpp"

#include <time.h>

#include <cerrno>

namespace timing {
namespace {

Nanos MonotonicRaw() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::chrono::seconds(ts.tv_sec) + Nanos(ts.tv_nsec);
}

// Taken during static initialisation, before main runs.
const Nanos kProcessStart = MonotonicRaw();

class SystemClock final : public Clock {
  public:
    Nanos MonotonicNow() override { return MonotonicRaw() - kProcessStart; }
    WallTime WallNow() override { return std::chrono::system_clock::now(); }
    void WaitUntil(Nanos deadline) override {
        Nanos absolute = deadline + kProcessStart;
        timespec ts{};
        ts.tv_sec = static_cast<time_t>(absolute.count() / 1'000'000'000);
        ts.tv_nsec = static_cast<long>(absolute.count() % 1'000'000'000);
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
        }
    }
    void Pause(Nanos duration) override { WaitUntil(MonotonicNow() + duration); }
};

}  // namespace

Clock& RealClock() {
    static SystemClock clock;
    return clock;
}

void RealPause(Nanos duration) {
    if (duration > Nanos::zero()) RealClock().Pause(duration);
}

}  // namespace timing
