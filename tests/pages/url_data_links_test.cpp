// The links the checks post, measured against the web platform tests' URL
// data: its cases with an http(s) base whose result is an http(s) URL or a
// failure (fixtures/url/browser-links.json; fixtures/url/README.md says how
// they were chosen).

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "modules/url/url.hpp"
#include "pages/site.hpp"

namespace {

nlohmann::json LoadCases() {
    std::ifstream in(std::string(NEWSBOT_FIXTURES) + "/url/browser-links.json");
    return nlohmann::json::parse(in);
}

// Where the posted link differs from the browser's on purpose: every posted
// link is a valid RFC 3986 URI, so what the grammar does not allow where it
// stands is percent-encoded (the browser opens the same resource).
struct Deliberate {
    const char* input;
    const char* posted;
    const char* reason;
};

constexpr Deliberate kDeliberate[] = {
    {"#\\", "http://example.org/foo/bar#%5C", "RFC 3986 allows no \"\\\" in a fragment"},
    {"http://foo/path;a??e#f#g", "http://foo/path;a??e#f%23g",
     "RFC 3986 allows no second \"#\" in a fragment"},
    {"[61:24:74]:98", "http://example.org/foo/%5B61:24:74%5D:98",
     "RFC 3986 allows \"[\" and \"]\" only around an IP literal host, not in a path"},
    {"http:[61:27]/:foo", "http://example.org/foo/%5B61:27%5D/:foo",
     "RFC 3986 allows \"[\" and \"]\" only around an IP literal host, not in a path"},
    {"http://`{}:`{}@h/`{}?`{}", "http://%60%7B%7D:%60%7B%7D@h/%60%7B%7D?%60%7B%7D",
     "RFC 3986 allows no \"`\", \"{\" or \"}\" in a query"},
};

const Deliberate* FindDeliberate(std::string_view input) {
    for (const Deliberate& d : kDeliberate)
        if (input == d.input) return &d;
    return nullptr;
}

TEST(UrlBrowserData, FixtureHoldsTheSelectedCases) {
    const nlohmann::json cases = LoadCases();
    ASSERT_TRUE(cases.is_array());
    EXPECT_EQ(cases.size(), 150u);
    for (const nlohmann::json& c : cases) {
        const std::string base = c.at("base");
        EXPECT_TRUE(base.starts_with("http:") || base.starts_with("https:")) << base;
        if (!c.contains("failure")) {
            const std::string href = c.at("href");
            EXPECT_TRUE(href.starts_with("http:") || href.starts_with("https:")) << href;
        }
    }
}

TEST(UrlBrowserData, PostsTheLinkABrowserOpensSaveDeliberateEncodings) {
    const nlohmann::json cases = LoadCases();
    int exact = 0;
    int deliberate = 0;
    for (const nlohmann::json& c : cases) {
        const std::string base = c.at("base");
        const std::string input = c.at("input");
        SCOPED_TRACE("base " + base + ", href " + nlohmann::json(input).dump());
        const std::string posted = pages::ResolveLink(base, input);
        if (c.contains("failure")) {
            // A browser opens nothing: no link is made up, the href is posted
            // as cleaned.
            EXPECT_EQ(url::ResolveHref(base, input), std::nullopt);
            EXPECT_EQ(posted, url::CleanHref(input));
            ++exact;
            continue;
        }
        const std::string href = c.at("href");
        if (const Deliberate* d = FindDeliberate(input)) {
            EXPECT_NE(href, d->posted) << "no longer a difference: " << d->reason;
            EXPECT_EQ(posted, d->posted) << d->reason;
            EXPECT_TRUE(url::Parse(posted).has_value()) << posted;
            ++deliberate;
        } else {
            EXPECT_EQ(posted, href);
            ++exact;
        }
    }
    // Every listed difference is one of the data's cases.
    EXPECT_EQ(deliberate, static_cast<int>(std::size(kDeliberate)));
    RecordProperty("as_browser", exact);
    RecordProperty("deliberate", deliberate);
    std::printf("URL data: %d of %zu as a browser, %d differ on purpose\n", exact, cases.size(),
                deliberate);
}

}  // namespace
