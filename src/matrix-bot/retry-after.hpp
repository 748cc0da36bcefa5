#pragma once
// What a Retry-After header field asks for (RFC 9110, section 10.2.3): a
// number of seconds, or an HTTP date.

#include <chrono>
#include <optional>
#include <string_view>

#include "modules/timing/clock.hpp"

namespace matrixbot {

// The wait that a Retry-After value asks for at the wall time `now`:
// delta-seconds (digits only) as they are, or an HTTP date (the IMF-fixdate
// "Sun, 06 Nov 1994 08:49:37 GMT", or one of the obsolete forms
// "Sunday, 06-Nov-94 08:49:37 GMT" and "Sun Nov  6 08:49:37 1994") less
// `now`, rounded up to whole milliseconds, and zero when the date has passed.
// Blanks around the value are ignored. A number of seconds too large for
// milliseconds gives milliseconds::max(). nullopt when the value is neither
// form.
std::optional<std::chrono::milliseconds> RetryAfterWait(std::string_view value,
                                                        timing::WallTime now);

}  // namespace matrixbot
