#include "matrix-bot/pause.hpp"

#include <thread>

namespace matrixbot {

void SleepThread(std::chrono::nanoseconds duration) {
    // sleep_for resumes after an interrupting signal until the time is up.
    if (duration > std::chrono::nanoseconds::zero()) std::this_thread::sleep_for(duration);
}

}  // namespace matrixbot
