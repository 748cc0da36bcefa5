// Any bytes as the HTML form of a message: the plain-text rendering must
// never crash, hang, leak or recurse without bound, and what it gives must be
// trimmed.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "message/plain-text.hpp"
#include "modules/text/utf8.hpp"

namespace {

// Unicode White_Space, which the rendering trims from both ends.
bool IsWhiteSpace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

bool IsValidUtf8(std::string_view s) {
    while (!s.empty()) {
        char32_t c = 0;
        std::size_t n = text::utf8::DecodeOne(s, c);
        if (n == 0) return false;
        s.remove_prefix(n);
    }
    return true;
}

bool StartsWithWhiteSpace(std::string_view s) {
    char32_t c = 0;
    return !s.empty() && text::utf8::DecodeOne(s, c) != 0 && IsWhiteSpace(c);
}

bool EndsWithWhiteSpace(std::string_view s) {
    // The last character is at most 4 bytes long; try each start.
    for (std::size_t n = 1; n <= 4 && n <= s.size(); ++n) {
        char32_t c = 0;
        if (text::utf8::DecodeOne(s.substr(s.size() - n), c) == n) return IsWhiteSpace(c);
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view html(reinterpret_cast<const char*>(data), size);
    std::string text = message::RenderPlainText(html);

    // The document is rendered as a trimmed run. Stray bytes of invalid
    // UTF-8 count as text where they are written, even when the rendering
    // puts two of them together into a white-space character (a lone 0xC2,
    // a removed line feed, 0xA0), so the full test needs valid input.
    auto isAsciiSpace = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    if (!text.empty() && (isAsciiSpace(text.front()) || isAsciiSpace(text.back())))
        __builtin_trap();
    if (IsValidUtf8(html) && (StartsWithWhiteSpace(text) || EndsWithWhiteSpace(text)))
        __builtin_trap();

    // Tabs become four blanks before parsing and the parser turns every
    // carriage return into a line feed, so without character references
    // (which can spell either) neither can reach the rendering.
    if (html.find('&') == std::string_view::npos && text.find_first_of("\t\r") != std::string::npos)
        __builtin_trap();
    return 0;
}
