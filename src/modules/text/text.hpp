#pragma once
// Small text helpers shared across the modules: lower-casing ASCII letters and
// comparisons that ignore their case (as protocol names and header fields are
// compared), the "%XX" form of a byte (RFC 3986, with upper-case hex digits),
// and the replacement of one byte by a text.

#include <string>
#include <string_view>

namespace text {

// The byte with A-Z folded to a-z; every other byte as it is.
inline char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// `text` with A-Z folded to a-z; every other byte as it is.
std::string AsciiLower(std::string_view text);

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
