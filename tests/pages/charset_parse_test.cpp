// The parse of a fetched page after its decoding: the page's own character
// set converted to UTF-8, and the decoding counted against the parse's limits.
#include <gtest/gtest.h>

#include <string>

#include "modules/selector/selection.hpp"
#include "pages/plan.hpp"

namespace {

std::string LogOf(const pages::Plan& plan) {
    std::string out;
    for (const pages::Step& step : plan.steps) out += step.text + "|";
    return out;
}

TEST(CharsetParse, ParsesThePageInItsDeclaredEncoding) {
    const std::string page =
        "<meta charset=windows-1252><h4>\x84Gr\xFC\xDF"
        "e\x93 \x80</h4>";
    for (const std::string_view contentType : {"", "text/html"}) {
        pages::Plan plan;
        auto document = pages::ParsePage(page, contentType, "page", {}, plan.Sink());
        ASSERT_TRUE(document);
        EXPECT_EQ(html::Selection::Root(*document).Find("h4").Text(), "„Grüße“ €");
        EXPECT_TRUE(plan.steps.empty());
    }
    // The header beats the meta.
    pages::Plan plan;
    auto document =
        pages::ParsePage(page, "text/html; charset=iso-8859-2", "page", {}, plan.Sink());
    ASSERT_TRUE(document);
    EXPECT_EQ(html::Selection::Root(*document).Find("h4").Text(),
              "\u0084Gr\u00FC\u00DFe\u0093 \u0080");
}

TEST(CharsetParse, DecodingCountsAgainstTheParseLimits) {
    const std::string page = "<meta charset=latin1><p>" + std::string(200'000, '\xE4');
    pages::Plan large;
    EXPECT_FALSE(
        pages::ParsePage(page, "", "the page", {std::chrono::hours(1), 100'000}, large.Sink()));
    EXPECT_EQ(LogOf(large), "page too large to parse within 100000 bytes: the page|");

    pages::Plan slow;
    EXPECT_FALSE(pages::ParsePage(page, "", "the page", {std::chrono::nanoseconds(0), 1u << 30},
                                  slow.Sink()));
    EXPECT_EQ(LogOf(slow), "page too complex to parse within 0 s: the page|");

    // Within them the page is parsed.
    pages::Plan enough;
    EXPECT_TRUE(
        pages::ParsePage(page, "", "the page", {std::chrono::hours(1), 64u << 20}, enough.Sink()));
    EXPECT_EQ(LogOf(enough), "");
}

}  // namespace
