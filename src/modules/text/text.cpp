// The small text helpers: no-case comparison, lower-casing, %XX, byte replacement.
#include "modules/text/text.hpp"

#include <algorithm>

namespace text {
namespace {

// Compares and rewrites byte strings, folding just A-Z, so the result does not depend on the
// locale. SameNoCase is the per-byte test that EqualsNoCase runs over two texts, and
// StartsWithNoCase applies that to a slice as long as the prefix.
bool SameNoCase(char a, char b) { return AsciiLower(a) == AsciiLower(b); }

}  // namespace

std::string AsciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = AsciiLower(c);
    return out;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    // This form of std::equal takes both ends, so texts of different lengths compare unequal and
    // neither is read past its end.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), SameNoCase);
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

void AppendPercentEscape(std::string& out, unsigned char byte) {
    constexpr char kHexUpper[] = "0123456789ABCDEF";
    out += '%';
    out += kHexUpper[byte >> 4];
    out += kHexUpper[byte & 15];
}

std::string ReplaceByte(std::string_view text, char byte, std::string_view replacement) {
    std::string out;
    out.reserve(text.size());
    // The runs between the bytes are copied whole.
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t found = text.find(byte, at);  // memchr
        if (found == std::string_view::npos) {
            out.append(text.substr(at));
            break;
        }
        out.append(text.substr(at, found - at));
        out.append(replacement);
        // The search resumes after the input byte, so a replacement containing that byte is not
        // replaced again: doubling ' turns a'b into a''b.
        at = found + 1;
    }
    return out;
}

}  // namespace text
