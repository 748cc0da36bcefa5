#pragma once
// What a 429 answer's JSON body asks for: its "retry_after_ms".

#include <optional>
#include <string_view>

namespace matrixbot {

// The "retry_after_ms" member of a JSON object body as a number of
// milliseconds, when it is a number of at least 0 (a fraction as it is; a
// number too large for a double, such as 1e400, as infinity). nullopt when
// the body is no JSON object, lacks the member, or its value is no such
// number. Of repeated members the last one counts.
std::optional<double> RetryAfterMsWish(std::string_view body);

}  // namespace matrixbot
