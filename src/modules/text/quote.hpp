#pragma once
// A text in double quotes with backslash escapes, as log records and failure
// texts show a value that came from outside.

#include <string>
#include <string_view>

namespace text {

// Double-quotes a text: backslash before '"' and '\', control characters as
// escapes (\n, \t, \x01, ...), bytes that are not valid UTF-8 as \xHH,
// the C1 controls, U+00AD, U+2028, U+2029 and U+FEFF as \uXXXX, other
// printable non-ASCII characters unchanged.
std::string Quote(std::string_view text);

}  // namespace text
