// The waits between the tries of one request: the floor, the doubling and
// the budget.
#include "matrix-bot/waits.hpp"

namespace matrixbot {

std::optional<std::chrono::milliseconds> WaitBeforeNextTry(
    std::optional<std::chrono::milliseconds> asked, std::chrono::milliseconds unasked,
    std::chrono::milliseconds left) {
    const std::chrono::milliseconds wait = asked && *asked >= kWaitAskedFloor ? *asked : unasked;
    if (wait > left) return std::nullopt;
    return wait;
}

std::chrono::milliseconds DoublingWait(int failures, std::chrono::milliseconds first,
                                       std::chrono::milliseconds cap) {
    std::chrono::milliseconds wait = first;
    for (int i = 1; i < failures && wait < cap; ++i) wait *= 2;
    return wait;
}

}  // namespace matrixbot
