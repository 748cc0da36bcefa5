#pragma once
// UTF-8 in one place: decoding one sequence, the walk through a byte string
// one character at a time (a byte that is no part of valid UTF-8 counts as a
// character of its own), and the encoding of a code point.

#include <cstddef>
#include <string>
#include <string_view>

namespace text::utf8 {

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

// One step of a walk through a byte string.
struct Unit {
    std::string_view bytes;  // what the step reads: a whole sequence, or the one invalid byte
    char32_t cp = 0;         // the code point; for an invalid byte, the byte's value
    bool valid = false;      // whether `bytes` is a valid sequence (DecodeOne)
};

// The next step at the start of `s` (which must not be empty): the code point
// of a valid sequence, else the first byte alone. Walk a text with
//   while (!rest.empty()) { Unit u = NextUnit(rest); rest.remove_prefix(u.bytes.size()); ... }
inline Unit NextUnit(std::string_view s) {
    Unit unit;
    const std::size_t n = DecodeOne(s, unit.cp);
    unit.valid = n != 0;
    if (!unit.valid) unit.cp = static_cast<unsigned char>(s[0]);
    unit.bytes = s.substr(0, unit.valid ? n : 1);
    return unit;
}

// Appends the UTF-8 form of `cp` (at most U+10FFFF; a surrogate is encoded
// as it is, which callers rule out first).
inline void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace text::utf8
