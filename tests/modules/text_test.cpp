#include "modules/text/text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Text, ComparesWithoutTheCaseOfAsciiLetters) {
    struct Case {
        std::string a, b;
        bool equal, starts;  // a == b, a starts with b
    };
    const Case cases[] = {
        {"Retry-After", "retry-after", true, true},
        {"HTTPS", "https", true, true},
        {"https", "http", false, true},
        {"http", "https", false, false},
        {"Location: /x", "location:", false, true},
        {"\xC4", "\xE4", false, false},  // only A-Z fold: not Latin-1's Ä and ä
        {"[", "{", false, false},        // nor the bytes 32 apart from letters
        {std::string("a\0b", 3), "a", false, true},
        {"", "", true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text::EqualsNoCase(c.a, c.b), c.equal) << c.a << " " << c.b;
        EXPECT_EQ(text::StartsWithNoCase(c.a, c.b), c.starts) << c.a << " " << c.b;
    }
}

TEST(Text, PercentEscapesAByteWithUpperCaseHex) {
    std::string out = "x";
    for (unsigned char b : {0x00, 0x0A, 0x25, 0xFF}) text::AppendPercentEscape(out, b);
    EXPECT_EQ(out, "x%00%0A%25%FF");
}

}  // namespace
