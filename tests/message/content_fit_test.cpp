// Messages cut to fit a homeserver's event limit.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "message/content.hpp"
#include "modules/text/utf8.hpp"

namespace {

using message::ComposeMessage;
using message::ComposeUncut;
using message::ContentJson;
using message::kCutMark;

// The topic and the link are part of every size that JsonSize measures, so a longer value here
// leaves fewer bytes for title and text under the same limit.
constexpr std::string_view kTopic = "Talbrunn - Aktuelles";
constexpr std::string_view kUrl = "https://www.talbrunn.de/aktuelles/neues-rathaus";

// The piece is added by its length, not up to a NUL, so the case built from U+2028 and NUL keeps
// its zero bytes. Zero times gives an empty string.
std::string Repeat(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// Measures the JSON, not the raw text: title and content each stand in it twice, in body and
// formatted_body, and grow there by escaping. ComposeUncut takes no limit, so the size is that of
// the text exactly as given.
std::size_t JsonSize(std::string_view header, std::string_view content) {
    return ContentJson(ComposeUncut(kTopic, header, content, kUrl)).size();
}

// The longest prefix of `text`, cut at a character boundary, for which `fits`
// holds with the mark after it, found by trying every one; nullopt when none.
template <typename Fits>
std::optional<std::string> LongestFittingPrefix(std::string_view text, const Fits& fits) {
    // Overwritten by each later candidate that fits, so the longest wins. The loop goes on after a
    // candidate that is too long and thus doesn't assume that the size grows with each character.
    std::optional<std::string> best;
    std::size_t at = 0;
    while (true) {
        std::string candidate = std::string(text.substr(0, at)) + std::string(kCutMark);
        // The first candidate is the mark alone, the last one the whole text with the mark after
        // it.
        if (fits(candidate)) best = candidate;
        if (at == text.size()) break;
        char32_t cp = 0;
        std::size_t n = text::utf8::DecodeOne(text.substr(at), cp);
        // A decoded length of 0 still moves on by one byte; without that step the loop would stay
        // at the same place for ever.
        at += n == 0 ? 1 : n;
    }
    return best;
}

TEST(ContentFit, ContentIsCutToItsLongestFittingPrefix) {
    constexpr std::size_t kLimit = 600;
    struct Case {
        const char* name;
        std::string content;
    };
    const Case cases[] = {
        {"plain letters", Repeat("abcdefghij", 80)},
        {"two-byte characters", Repeat("\u00e4\u00f6\u00fc", 150)},
        {"three- and four-byte characters", Repeat("\u20ac\U0001F600x", 120)},
        {"quotes and backslashes grow in JSON", Repeat("\"\\a", 200)},
        {"control characters grow sixfold", Repeat("\x01\x1f", 200)},
        {"'<', '>' and '&' grow in both forms", Repeat("<b>&", 150)},
        {"line ends turn into <br>", Repeat("Zeile\r\n", 100)},
        {"lone line feeds", Repeat("\n", 400)},
        {"tabs grow in the rendering", Repeat("\tx", 300)},
        {"bytes that are no UTF-8 become \\ufffd", Repeat("\xff\xc3", 200)},
        {"a multi-byte character cut off at the end", Repeat("a", 700) + "\xe2\x82"},
        {"U+2028 and NUL", Repeat(std::string("\u2028\0", 4), 100)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The text has to be too long uncut: one that fits is sent without the mark, while the
        // expected prefix below carries it.
        ASSERT_GT(JsonSize("Titel", c.content), kLimit);
        auto expected = LongestFittingPrefix(
            c.content, [&](const std::string& text) { return JsonSize("Titel", text) <= kLimit; });
        ASSERT_TRUE(expected);
        std::string json = ContentJson(ComposeMessage(kTopic, "Titel", c.content, kUrl, kLimit));
        // The slow search and the real cut must agree to the byte. Comparing whole messages also
        // shows that title, topic and link are untouched.
        EXPECT_EQ(json, ContentJson(ComposeUncut(kTopic, "Titel", *expected, kUrl)));
        EXPECT_LE(json.size(), kLimit);
    }
}

TEST(ContentFit, MessageThatFitsIsUnchanged) {
    const std::string content = Repeat("\u00e4<\"", 30);
    const std::size_t size = JsonSize("Titel", content);
    // A message of exactly the limit still fits, hence the limit equal to the size.
    for (std::size_t limit : {size, size + 1, message::kEventContentMaxBytes}) {
        EXPECT_EQ(ContentJson(ComposeMessage(kTopic, "Titel", content, kUrl, limit)),
                  ContentJson(ComposeUncut(kTopic, "Titel", content, kUrl)));
    }
    // One byte less, and the text is cut, never inside the "ä".
    std::string cut = ComposeMessage(kTopic, "Titel", content, kUrl, size - 1).formattedBody;
    // Dropping only the final quote saves 4 bytes of JSON, but the two marks add 6. Dropping the
    // '<' before it as well saves 19, so the text ends in "ä" and the mark.
    EXPECT_NE(cut.find("&lt;\"\u00e4\u2026<br>"), std::string::npos) << cut;
}

TEST(ContentFit, ExactBytesOfACutMessage) {
    // 189 bytes: the whole text gives 208, "Ein l" with the mark 186 and
    // "Ein lä" with the mark 190.
    const std::string json =
        ContentJson(ComposeMessage("T", "Titel", "Ein l\u00e4ngerer Text.", "/a", 189));
    EXPECT_EQ(
        json,
        R"({"msgtype":"m.text","body":"Thema: T \n#### Titel\nEin l)"
        "\u2026"
        R"(\n/a","format":"org.matrix.custom.html","formatted_body":"Thema: T \u003ch4\u003eTitel\u003c/h4\u003eEin l)"
        "\u2026"
        R"(\u003cbr\u003e/a"})");
    EXPECT_EQ(ContentJson(ComposeUncut("T", "Titel", "Ein l\u00e4ngerer Text.", "/a")).size(),
              208u);
}

TEST(ContentFit, TitleIsCutWhenNoContentFits) {
    constexpr std::size_t kLimit = 600;
    const std::string header = Repeat("Titel & \u00e4 ", 80);
    auto expected = LongestFittingPrefix(
        header, [&](const std::string& text) { return JsonSize(text, "") <= kLimit; });
    ASSERT_TRUE(expected);
    const std::string json =
        ContentJson(ComposeMessage(kTopic, header, Repeat("Text ", 200), kUrl, kLimit));
    EXPECT_EQ(json, ContentJson(ComposeUncut(kTopic, *expected, "", kUrl)));
    EXPECT_LE(json.size(), kLimit);

    // With a short content that does not fit beside the title, the same.
    EXPECT_EQ(ContentJson(ComposeMessage(kTopic, header, "x", kUrl, kLimit)), json);
}

TEST(ContentFit, LinkIsNeverCut) {
    const std::string url = "https://www.talbrunn.de/" + Repeat("abc/", 100);
    // The short title leaves room for a part of the text; the long one, 1200 bytes in each form,
    // has to be cut itself.
    for (const std::string& header : {std::string("Titel"), Repeat("Titel ", 200)}) {
        message::MessageContent message =
            ComposeMessage(kTopic, header, Repeat("Text ", 400), url, 1500);
        EXPECT_TRUE(message.formattedBody.ends_with("<br>" + url));
        EXPECT_TRUE(message.body.ends_with("\n" + url));
        EXPECT_LE(ContentJson(message).size(), 1500u);
    }
    // Even a link that leaves no room for any title is sent whole, with the
    // mark alone as title.
    message::MessageContent message = ComposeMessage(kTopic, "Titel", "Text", url, 400);
    // The link has 424 bytes and appears twice, so 848 bytes are needed for it alone. The result
    // is therefore longer than the limit of 400, which a caller can't take as a guarantee.
    EXPECT_EQ(ContentJson(message), ContentJson(ComposeUncut(kTopic, kCutMark, "", url)));
}

TEST(ContentFit, LongestScrapedTextsFitTheDefaultLimit) {
    constexpr std::size_t kMiB = 1024 * 1024;
    EXPECT_EQ(message::kEventContentMaxBytes, 60'000u);
    struct Case {
        const char* name;
        std::string header;
        std::string content;
    };
    const Case cases[] = {
        {"letters", "Titel", std::string(kMiB, 'a')},
        {"escapes in both forms", "Titel", std::string(kMiB, '<')},
        {"control characters", "Titel", std::string(kMiB, '\x01')},
        {"a long title", std::string(kMiB, '&'), std::string(kMiB, 'a')},
    };
    for (const Case& c : cases) {
        // No limit is passed, so the default one applies. Texts of this length are checked by
        // bounds on the size, without the search over every prefix.
        std::string json = ContentJson(ComposeMessage(kTopic, c.header, c.content, kUrl));
        EXPECT_LE(json.size(), 60'000u) << c.name;
        // Close to the limit: one more character would not have fitted.
        EXPECT_GT(json.size(), 60'000u - 20) << c.name;
    }
}

}  // namespace
