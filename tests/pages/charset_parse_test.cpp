// The parse of a fetched page after its decoding: the page's own character
// set converted to UTF-8, and the decoding counted against the parse's limits.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "modules/selector/selection.hpp"
#include "pages/check.hpp"
#include "support/intent-plan.hpp"

namespace {

using testing_support::Plan;

// ParsePage with the encoding sniffed as the run sniffs it.
std::optional<html::Document> Parse(std::string_view page, std::string_view contentType,
                                    std::string_view pageName, const html::ParseLimits& limits,
                                    Plan& plan) {
    return pages::ParsePage(page, charset::Sniff(page, contentType), pageName, limits, plan);
}

// The plan's log lines, each followed by "|"; its End, when there is one, as
// its line, "end" and whether the parse ran out of memory.
std::string LogOf(const Plan& plan) {
    std::string out;
    for (const pages::Intent& intent : plan.intents) {
        if (const auto* log = std::get_if<pages::Log>(&intent)) out += log->line + "|";
        if (const auto* end = std::get_if<pages::End>(&intent)) {
            EXPECT_EQ(end->reason, pages::End::Reason::Unparsed);
            if (end->line) out += *end->line + "|";
            out += end->gaveUp == html::ParseGaveUp::Memory ? "end: memory|" : "end: time|";
        }
    }
    return out;
}

TEST(CharsetParse, ParsesThePageInItsDeclaredEncoding) {
    const std::string page =
        "<meta charset=windows-1252><h4>\x84Gr\xFC\xDF"
        "e\x93 \x80</h4>";
    for (const std::string_view contentType : {"", "text/html"}) {
        Plan plan;
        auto document = Parse(page, contentType, "page", {}, plan);
        ASSERT_TRUE(document);
        EXPECT_EQ(selector::Selection::Root(*document).Find("h4").Text(), "„Grüße“ €");
        EXPECT_TRUE(plan.intents.empty());
    }
    // The header beats the meta.
    Plan plan;
    auto document = Parse(page, "text/html; charset=iso-8859-2", "page", {}, plan);
    ASSERT_TRUE(document);
    EXPECT_EQ(selector::Selection::Root(*document).Find("h4").Text(),
              "\u0084Gr\u00FC\u00DFe\u0093 \u0080");
}

TEST(CharsetParse, DecodingCountsAgainstTheParseLimits) {
    const std::string page = "<meta charset=latin1><p>" + std::string(200'000, '\xE4');
    Plan large;
    EXPECT_FALSE(Parse(page, "", "the page", {std::chrono::hours(1), 100'000}, large));
    EXPECT_EQ(LogOf(large), "page too large to parse within 100000 bytes: the page|end: memory|");

    Plan slow;
    EXPECT_FALSE(Parse(page, "", "the page", {std::chrono::nanoseconds(0), 1u << 30}, slow));
    EXPECT_EQ(LogOf(slow), "page too complex to parse within 0 s: the page|end: time|");

    // Within them the page is parsed.
    Plan enough;
    EXPECT_TRUE(Parse(page, "", "the page", {std::chrono::hours(1), 64u << 20}, enough));
    EXPECT_EQ(LogOf(enough), "");
}

}  // namespace
