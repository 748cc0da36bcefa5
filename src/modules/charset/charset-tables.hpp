#pragma once
// The Encoding Standard's data that the decoders need: each encoding's name
// and, for the single-byte ones, its index; every label and the encoding it
// names. The data is generated (charset-tables.cpp, charset-encodings.hpp).

#include <array>
#include <span>
#include <string_view>

#include "modules/charset/charset-encodings.hpp"

namespace charset {

// The code points of the bytes 0x80-0xFF of a single-byte encoding; 0 where
// the byte is undefined (it decodes to U+FFFD).
using HighHalf = std::array<char16_t, 128>;

struct EncodingInfo {
    std::string_view name;  // as the standard writes it: "windows-1252", "UTF-8"
    const HighHalf* high;   // the index of a single-byte encoding; null for the others
};

struct Label {
    std::string_view label;  // lower case
    Encoding encoding;
};

// Indexed by Encoding.
extern const EncodingInfo kEncodings[kEncodingCount];
// Sorted by label.
extern const std::span<const Label> kLabels;

}  // namespace charset
