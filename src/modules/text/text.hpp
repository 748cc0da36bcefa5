#pragma once
// Small text helpers shared across the modules: comparisons that ignore the
// case of ASCII letters (as protocol names and header fields are compared),
// the "%XX" form of a byte (RFC 3986, with upper-case hex digits), and the
// replacement of one byte by a text.

#include <string>
#include <string_view>

namespace text {

// Whether `a` and `b` are equal once the ASCII letters A-Z are folded to a-z;
// other bytes compare as they are.
bool EqualsNoCase(std::string_view a, std::string_view b);

// Whether `text` begins with `prefix`, compared as EqualsNoCase does.
bool StartsWithNoCase(std::string_view text, std::string_view prefix);

// Appends "%" and the byte's two upper-case hex digits.
void AppendPercentEscape(std::string& out, unsigned char byte);

// `text` with every `byte` in it replaced by `replacement`; other bytes as
// they are. Linear in the length of the result.
std::string ReplaceByte(std::string_view text, char byte, std::string_view replacement);

}  // namespace text
