#pragma once
// Waiting out a busy store for the writes that record a message already sent:
// instead of failing after the connection's busy timeout (and having the next
// run post the message again), such a write is tried again while another
// connection holds the lock, up to a time limit.

#include <chrono>
#include <functional>

#include "modules/timing/clock.hpp"

namespace database {

// How long a write that records a send waits out a busy store in all.
inline constexpr std::chrono::minutes kRecordSendBusyTimeLimit{10};
// How long it pauses between two tries.
inline constexpr std::chrono::milliseconds kBusyRetryInterval{100};

struct BusyWait {
    timing::Nanos limit = kRecordSendBusyTimeLimit;
    timing::Nanos interval = kBusyRetryInterval;
    timing::Pause pause = timing::RealPause;
};

// Runs `attempt` (which answers an SQLite result code) until it answers
// anything but SQLITE_BUSY, pausing `wait.interval` through `wait.pause`
// before each new try, and gives up once the pauses add up to `wait.limit`:
// then the last answer, SQLITE_BUSY, comes back. The time counted is that of
// the pauses, so that a test's pause that passes no real time still ends.
int RetryWhileBusy(const BusyWait& wait, const std::function<int()>& attempt);

}  // namespace database
