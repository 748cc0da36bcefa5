#pragma once
// The writes that record a message already sent. The next run trusts the
// store to tell it what has been announced, so such a write is never given
// up: it is tried again until the store takes it, however long that takes,
// and the process does not end over it.

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "modules/timing/clock.hpp"

namespace bot {

// How long the bot pauses after a failed write that records a send before it
// tries again.
inline constexpr std::chrono::seconds kRecordRetryInterval{5};
// How often a failure that lasts is logged again.
inline constexpr std::chrono::minutes kRecordRetryLogInterval{10};

struct RecordRetry {
    timing::Nanos interval = kRecordRetryInterval;
    timing::Nanos logInterval = kRecordRetryLogInterval;
    // The monotonic time, by which the log interval is measured.
    std::function<timing::Nanos()> now = [] { return timing::RealClock().MonotonicNow(); };
};

// Runs `write` (whose error is SQLite's text, and which leaves no
// transaction open behind it) until it succeeds. After each failure it
// pauses `retry.interval` through `pause`; the first failure, and then the
// first one after each `retry.logInterval`, is logged as "cannot record the
// announcement of <title> yet: <error>: trying again".
void RecordUntilWritten(std::string_view title,
                        const std::function<tl::expected<void, std::string>()>& write,
                        const RecordRetry& retry, const timing::Pause& pause);

}  // namespace bot
