#include "modules/url.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using testing::HasSubstr;

struct ResolveCase {
    const char* ref;
    const char* expected;
};

// RFC 3986 section 5.4: every example, against its base URI.
constexpr const char* kBase = "http://a/b/c/d;p?q";

constexpr ResolveCase kNormalExamples[] = {
    {"g:h", "g:h"},
    {"g", "http://a/b/c/g"},
    {"./g", "http://a/b/c/g"},
    {"g/", "http://a/b/c/g/"},
    {"/g", "http://a/g"},
    {"//g", "http://g"},
    {"?y", "http://a/b/c/d;p?y"},
    {"g?y", "http://a/b/c/g?y"},
    {"#s", "http://a/b/c/d;p?q#s"},
    {"g#s", "http://a/b/c/g#s"},
    {"g?y#s", "http://a/b/c/g?y#s"},
    {";x", "http://a/b/c/;x"},
    {"g;x", "http://a/b/c/g;x"},
    {"g;x?y#s", "http://a/b/c/g;x?y#s"},
    {"", "http://a/b/c/d;p?q"},
    {".", "http://a/b/c/"},
    {"./", "http://a/b/c/"},
    {"..", "http://a/b/"},
    {"../", "http://a/b/"},
    {"../g", "http://a/b/g"},
    {"../..", "http://a/"},
    {"../../", "http://a/"},
    {"../../g", "http://a/g"},
};

constexpr ResolveCase kAbnormalExamples[] = {
    {"../../../g", "http://a/g"},
    {"../../../../g", "http://a/g"},
    {"/./g", "http://a/g"},
    {"/../g", "http://a/g"},
    {"g.", "http://a/b/c/g."},
    {".g", "http://a/b/c/.g"},
    {"g..", "http://a/b/c/g.."},
    {"..g", "http://a/b/c/..g"},
    {"./../g", "http://a/b/g"},
    {"./g/.", "http://a/b/c/g/"},
    {"g/./h", "http://a/b/c/g/h"},
    {"g/../h", "http://a/b/c/h"},
    {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
    {"g;x=1/../y", "http://a/b/c/y"},
    {"g?y/./x", "http://a/b/c/g?y/./x"},
    {"g?y/../x", "http://a/b/c/g?y/../x"},
    {"g#s/./x", "http://a/b/c/g#s/./x"},
    {"g#s/../x", "http://a/b/c/g#s/../x"},
    {"http:g", "http:g"},  // strict parser
};

TEST(UrlResolve, NormalExamplesOfRfc3986) {
    for (const auto& c : kNormalExamples) {
        EXPECT_EQ(url::Resolve(kBase, c.ref), std::optional<std::string>(c.expected))
            << "ref " << c.ref;
    }
}

TEST(UrlResolve, AbnormalExamplesOfRfc3986) {
    for (const auto& c : kAbnormalExamples) {
        EXPECT_EQ(url::Resolve(kBase, c.ref), std::optional<std::string>(c.expected))
            << "ref " << c.ref;
    }
}

TEST(UrlResolve, BaseWithAuthorityAndEmptyPathMergesBelowRoot) {
    EXPECT_EQ(url::Resolve("https://example.org", "news/1.html"),
              std::optional<std::string>("https://example.org/news/1.html"));
    EXPECT_EQ(url::Resolve("https://example.org?x", "?y"),
              std::optional<std::string>("https://example.org?y"));
}

TEST(UrlResolve, FailsWithoutAbsoluteBaseOrOnBadInput) {
    EXPECT_EQ(url::Resolve("/relative/base", "g"), std::nullopt);
    EXPECT_EQ(url::Resolve("http://a/b", "%zz"), std::nullopt);
    EXPECT_EQ(url::Resolve("http://a:8x/b", "g"), std::nullopt);
}

TEST(UrlRemoveDotSegments, ExamplesOfSection524) {
    EXPECT_EQ(url::RemoveDotSegments("/a/b/c/./../../g"), "/a/g");
    EXPECT_EQ(url::RemoveDotSegments("mid/content=5/../6"), "mid/6");
    EXPECT_EQ(url::RemoveDotSegments("/.."), "/");
    EXPECT_EQ(url::RemoveDotSegments("../a/./b/.."), "a/");
    EXPECT_EQ(url::RemoveDotSegments(""), "");
}

TEST(UrlParse, Components) {
    struct Case {
        const char* text;
        url::Url expected;
    };
    const Case cases[] = {
        {"https://user:pw@example.org:8448/a/b?x=1&y#frag",
         {"https", url::Authority{"user:pw", "example.org", "8448"}, "/a/b", "x=1&y", "frag"}},
        {"https://example.org", {"https", url::Authority{{}, "example.org", {}}, "", {}, {}}},
        {"https://example.org:", {"https", url::Authority{{}, "example.org", ""}, "", {}, {}}},
        {"https://example.org/?", {"https", url::Authority{{}, "example.org", {}}, "/", "", {}}},
        {"http://[::1]:8008/x", {"http", url::Authority{{}, "[::1]", "8008"}, "/x", {}, {}}},
        {"http://[2001:db8::7]/", {"http", url::Authority{{}, "[2001:db8::7]", {}}, "/", {}, {}}},
        {"http://[::ffff:192.0.2.1]",
         {"http", url::Authority{{}, "[::ffff:192.0.2.1]", {}}, "", {}, {}}},
        {"http://[v7.fe:x]", {"http", url::Authority{{}, "[v7.fe:x]", {}}, "", {}, {}}},
        {"http://127.0.0.1:8008", {"http", url::Authority{{}, "127.0.0.1", "8008"}, "", {}, {}}},
        {"matrix.example.org", {{}, {}, "matrix.example.org", {}, {}}},
        // A host name beginning with a letter reads as the scheme.
        {"example.org:8448", {"example.org", {}, "8448", {}, {}}},
        {"mailto:a@b", {"mailto", {}, "a@b", {}, {}}},
        {"//host/p", {{}, url::Authority{{}, "host", {}}, "/p", {}, {}}},
        {"a/b:c", {{}, {}, "a/b:c", {}, {}}},
        {"", {{}, {}, "", {}, {}}},
        {"/%21room%3Aexample", {{}, {}, "/%21room%3Aexample", {}, {}}},
        {"?q", {{}, {}, "", "q", {}}},
        {"#", {{}, {}, "", {}, ""}},
    };
    for (const auto& c : cases) {
        url::ParseResult r = url::Parse(c.text);
        ASSERT_TRUE(r.url) << c.text << ": " << r.error;
        EXPECT_EQ(*r.url, c.expected) << c.text;
        EXPECT_EQ(url::Serialize(*r.url), c.text) << "round trip";
    }
}

TEST(UrlParse, RejectsWhatTheGrammarRejects) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"%", "invalid percent-escape \"%\""},
        {"https://example.org/a%2", "invalid percent-escape \"%2\""},
        {"https://example.org/%zz", "invalid percent-escape \"%zz\""},
        {"https://ex%g1ample.org", "invalid percent-escape \"%g1\""},
        {"https://example.org?a=%", "invalid percent-escape"},
        {"https://example.org#%x", "invalid percent-escape"},
        {"https://example.org:8448x", "invalid port \"8448x\""},
        {"https://example.org:-1", "invalid port"},
        {"https://example.org:80:90", "invalid port"},
        {"127.0.0.1:8008", "first path segment contains \":\""},
        {":8008", "first path segment contains \":\""},
        {"1http://example.org", "first path segment contains \":\""},
        {"ht_tp://example.org", "invalid scheme \"ht_tp\""},
        {"https://exa mple.org", "invalid character \" \" in host"},
        {"https://example.org/a b", "invalid character \" \" in path"},
        {"https://example.org/\xc3\xa9", "in path"},
        {"https://example.org/<x>", "in path"},
        {"https://example.org?a=<", "in query"},
        {"https://us[er@example.org", "in user information"},
        {"https://[::1", "missing \"]\""},
        {"https://[1:2:3]", "invalid IP literal"},
        {"https://[::1::2]", "invalid IP literal"},
        {"https://[1:2:3:4:5:6:7:8:9]", "invalid IP literal"},
        {"https://[::256.1.1.1]", "invalid IP literal"},
        {"https://[::1]x", "after host"},
    };
    for (const auto& c : cases) {
        url::ParseResult r = url::Parse(c.text);
        EXPECT_FALSE(r.url) << c.text;
        EXPECT_THAT(r.error, HasSubstr(c.error)) << c.text;
        EXPECT_THAT(r.error, HasSubstr("invalid URL")) << c.text;
    }
}

TEST(UrlEscapePathSegment, KeepsExactlyItsSet) {
    EXPECT_EQ(url::EscapePathSegment("!room:example.org"), "%21room:example.org");
    EXPECT_EQ(url::EscapePathSegment("azAZ09-._~$&+:=@"), "azAZ09-._~$&+:=@");
    EXPECT_EQ(url::EscapePathSegment("/;,?!#% '()*[]\"<>\\^`{|}"),
              "%2F%3B%2C%3F%21%23%25%20%27%28%29%2A%5B%5D%22%3C%3E%5C%5E%60%7B%7C%7D");
    EXPECT_EQ(url::EscapePathSegment("\xc3\xa9\x01\x7f\xff"), "%C3%A9%01%7F%FF");
    EXPECT_EQ(url::EscapePathSegment(""), "");
}

TEST(UrlPercentDecode, DecodesAndRejectsBadEscapes) {
    EXPECT_EQ(url::PercentDecode("%21room%3a%2F+x"), std::optional<std::string>("!room:/+x"));
    EXPECT_EQ(url::PercentDecode("%"), std::nullopt);
    EXPECT_EQ(url::PercentDecode("a%4"), std::nullopt);
    EXPECT_EQ(url::PercentDecode("%G0"), std::nullopt);
}

TEST(UrlQuery, FormEncodingSortsByNameAndReencodes) {
    struct Case {
        const char* query;
        const char* expected;
    };
    const Case cases[] = {
        {"b=2&a=1", "a=1&b=2"},
        {"a=2&b=x&a=1", "a=2&a=1&b=x"},  // values of one name keep their order
        {"flag&x=", "flag=&x="},
        {"q=a+b%20c", "q=a+b+c"},
        {"k=%2f%26%3D~-._", "k=%2F%26%3D~-._"},
        {"user_id=@bot:example.org", "user_id=%40bot%3Aexample.org"},
        {"x=%zz&y=1", "y=1"},  // a pair with a bad escape is dropped
        {"&&a=1&", "a=1"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(url::EncodeQuery(url::ParseQuery(c.query)), c.expected) << c.query;
    }
}

}  // namespace
