// The small text helpers: no-case comparison and lower-casing, %XX, byte
// replacement, quoting, the UTF-8 walk and the JSON writers.
#include "modules/text/text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modules/text/json-writer.hpp"
#include "modules/text/quote.hpp"
#include "modules/text/utf8.hpp"

namespace {

// Checks the text helpers and the JSON writers by comparing their output with literal expected
// text. Most tests walk a table or list of inputs and stream the input or its index into the
// failure message, so that a failing row names itself. The UTF-8 tests work in both directions:
// one splits a mixed string into units, the other appends a code point and reads it back through
// the same NextUnit. The tests share no state and can run in any order.
TEST(Json, WritersJoinTheirPartsInOrderWithCommas) {
    using text::json::ArrayWriter;
    using text::json::ObjectWriter;
    EXPECT_EQ(ArrayWriter().Finish(), "[]");
    EXPECT_EQ(ObjectWriter().Finish(), "{}");
    EXPECT_EQ(ArrayWriter().String("a").String("<\"\n").String("").Finish(),
              R"(["a","\u003c\"\n",""])");
    // Finish returns complete JSON text, which Raw below inserts as it stands. Passed to String
    // instead, its quotes would be escaped and the object would arrive as a string.
    const std::string inner = ObjectWriter().String("room", "!r:x").Raw("n", "1").Finish();
    EXPECT_EQ(inner, R"({"room":"!r:x","n":1})");
    EXPECT_EQ(ArrayWriter().Raw(inner).Raw("null").Finish(), R"([{"room":"!r:x","n":1},null])");
    EXPECT_EQ(ObjectWriter().Raw("list", ArrayWriter().String("x").Finish()).Finish(),
              R"({"list":["x"]})");
}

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
        // The second string is the prefix: "Location: /x" starts with "location:", while "http" is
        // shorter than "https" and cannot start with it.
        EXPECT_EQ(text::StartsWithNoCase(c.a, c.b), c.starts) << c.a << " " << c.b;
    }
}

TEST(Text, LowerCasesOnlyAsciiLetters) {
    // Every byte: A-Z become a-z, the rest (the neighbours of A and Z, a-z,
    // bytes of UTF-8 sequences, NUL) stay.
    std::string all;
    // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would
    // not end.
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    const std::string lower = text::AsciiLower(all);
    // Ends the test on a wrong size, because the loop below indexes lower up to 255.
    ASSERT_EQ(lower.size(), all.size());
    for (int b = 0; b < 256; ++b) {
        // In ASCII each capital lies 32 below its small letter: A is 65 and a is 97.
        const char want = b >= 'A' && b <= 'Z' ? static_cast<char>(b + 32) : static_cast<char>(b);
        EXPECT_EQ(lower[b], want) << b;
        EXPECT_EQ(text::AsciiLower(static_cast<char>(b)), want) << b;
    }
    EXPECT_EQ(text::AsciiLower("Text/HTML \xC3\x84"), "text/html \xC3\x84");
}

TEST(Text, PercentEscapesAByteWithUpperCaseHex) {
    // Starts with a byte already in the string, so that overwriting it instead of appending would
    // show.
    std::string out = "x";
    // Each escape has two digits, so 0x0A must give %0A and not %A.
    for (unsigned char b : {0x00, 0x0A, 0x25, 0xFF}) text::AppendPercentEscape(out, b);
    EXPECT_EQ(out, "x%00%0A%25%FF");
}

TEST(Text, ReplacesEveryCopyOfOneByte) {
    struct Case {
        std::string text;
        char byte;
        std::string replacement, want;
    };
    // The rows include replacements longer than the byte, so the text grows: "a\nb\n" goes from 4
    // to 10 characters. The text with a NUL inside needs an explicit length, or the string would
    // end after x.
    const Case cases[] = {
        {"a\nb\n", '\n', "<br>", "a<br>b<br>"},
        {"\t\t", '\t', "    ", "        "},
        {std::string("x\0y", 3), '\0', "\xEF\xBF\xBD", "x\xEF\xBF\xBDy"},
        {"it's", '\'', "%27", "it%27s"},
        {"none here", '\'', "%27", "none here"},
        {"aaa", 'a', "", ""},
        {"", 'a', "b", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text::ReplaceByte(c.text, c.byte, c.replacement), c.want) << c.text;
}

TEST(Text, QuoteEscapes) {
    // Control bytes without a short escape and bytes that are not valid UTF-8 become \x with two
    // lower-case hex digits, while valid multi-byte characters stay readable.
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "\"plain\""},
        {"say \"hi\" \\ bye", R"("say \"hi\" \\ bye")"},
        {"a\nb\tc\rd", R"("a\nb\tc\rd")"},
        {std::string("\x01\x7f", 2), R"("\x01\x7f")"},
        {"Grüße €", "\"Grüße €\""},
        {"bad \xff byte", R"("bad \xff byte")"},
        {"", "\"\""},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(text::Quote(in), want) << in;
}

// The walk reads each valid sequence whole and every other byte alone, so
// that the walk's pieces put together give the text back.
TEST(Utf8, WalkReadsValidSequencesWholeAndInvalidBytesAlone) {
    struct Piece {
        std::string bytes;
        char32_t cp;
        bool valid;
    };
    // Holds valid sequences of one to four bytes, then a bare 0xFF, a lead byte followed by (
    // instead of a continuation byte, the surrogate U+D800 as ED A0 80, and the slash in the
    // overlong form C0 AF.
    const std::string text = "a\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80\xFF\xC3(\xED\xA0\x80\xC0\xAF";
    const std::vector<Piece> want = {
        {"a", U'a', true},
        {"\xC3\xA4", U'\u00E4', true},
        {"\xE2\x82\xAC", U'\u20AC', true},
        {"\xF0\x9F\x98\x80", U'\U0001F600', true},
        {"\xFF", 0xFF, false},
        {"\xC3", 0xC3, false},  // a lead byte cut short
        {"(", U'(', true},
        {"\xED", 0xED, false},  // a surrogate's lead byte
        {"\xA0", 0xA0, false},
        {"\x80", 0x80, false},
        {"\xC0", 0xC0, false},
        {"\xAF", 0xAF, false},  // an overlong form
    };
    std::vector<Piece> got;
    std::string_view rest = text;
    while (!rest.empty()) {
        const text::utf8::Unit unit = text::utf8::NextUnit(rest);
        got.push_back({std::string(unit.bytes), unit.cp, unit.valid});
        // Moves on by exactly what the unit covered, so the walk ends only if each unit holds at
        // least one byte.
        rest.remove_prefix(unit.bytes.size());
    }
    // Must come before the loop, which indexes got by the size of want.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].bytes, want[i].bytes) << i;
        EXPECT_EQ(got[i].cp, want[i].cp) << i;
        EXPECT_EQ(got[i].valid, want[i].valid) << i;
    }
}

TEST(Utf8, AppendsEachLengthAndDecodesBack) {
    // The code points sit at the edges of the encoded lengths: one byte up to U+007F, two up to
    // U+07FF, three up to U+FFFF and four up to U+10FFFF.
    for (char32_t cp :
         {U'\0', U'\x7F', U'\x80', U'\u07FF', U'\u0800', U'\uFFFD', U'\U00010000', U'\U0010FFFF'}) {
        std::string out = "x";
        text::utf8::AppendUtf8(out, cp);
        const text::utf8::Unit unit = text::utf8::NextUnit(std::string_view(out).substr(1));
        EXPECT_TRUE(unit.valid) << static_cast<unsigned>(cp);
        EXPECT_EQ(unit.cp, cp);
        // The leading x is not part of the unit: for U+0800, out has 4 bytes and the unit 3.
        EXPECT_EQ(unit.bytes.size(), out.size() - 1);
    }
}

}  // namespace
