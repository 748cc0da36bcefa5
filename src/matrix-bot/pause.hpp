#pragma once
// How a delivery waits: by default the calling thread sleeps; a test passes
// its own function so that no real time goes by.

#include <chrono>
#include <functional>

namespace matrixbot {

using Pause = std::function<void(std::chrono::nanoseconds)>;

// Sleeps the calling thread for the whole duration (a signal does not cut it
// short); nothing for a duration of zero or less.
void SleepThread(std::chrono::nanoseconds duration);

}  // namespace matrixbot
