#pragma once
// The waits between the tries of one request: what an answer asks for, the
// floor below which an ask counts as none, the doubling when none is asked,
// and the one budget that all the waits of a request share.

#include <chrono>
#include <optional>

namespace matrixbot {

// A wait asked for below this (0, a fraction of a second, a date already
// past) counts as no wait asked: a homeserver that asks for none would
// otherwise have its request repeated at once, many times in a second.
inline constexpr std::chrono::milliseconds kWaitAskedFloor = std::chrono::seconds(1);

// The wait before the next try of a request: `asked` when it is at least
// kWaitAskedFloor, else `unasked`. nullopt when that wait is more than
// `left`, the rest of the request's budget: the request is not tried again.
std::optional<std::chrono::milliseconds> WaitBeforeNextTry(
    std::optional<std::chrono::milliseconds> asked, std::chrono::milliseconds unasked,
    std::chrono::milliseconds left);

// The wait after the `failures`-th passing failure of a request when its
// answer asks for none: `first` (1), twice that (2), four times (3), ...;
// once it reaches `cap` it doubles no further.
std::chrono::milliseconds DoublingWait(int failures, std::chrono::milliseconds first,
                                       std::chrono::milliseconds cap);

}  // namespace matrixbot
