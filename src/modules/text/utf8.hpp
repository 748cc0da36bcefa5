#pragma once
#include <cstddef>
#include <string_view>

namespace utf8 {

// Decodes the UTF-8 sequence at the start of `s` (which must not be empty).
// Returns its length in bytes and sets `cp`, or returns 0 when the bytes there
// are not a valid, shortest-form sequence of a Unicode scalar value.
inline std::size_t DecodeOne(std::string_view s, char32_t& cp) {
    auto b = static_cast<unsigned char>(s[0]);
    if (b < 0x80) {
        cp = b;
        return 1;
    }
    std::size_t n;
    char32_t min;
    if ((b & 0xE0) == 0xC0) {
        n = 2, cp = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        n = 3, cp = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        n = 4, cp = b & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (s.size() < n) return 0;
    for (std::size_t i = 1; i < n; ++i) {
        auto c = static_cast<unsigned char>(s[i]);
        if ((c & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (c & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

}  // namespace utf8
