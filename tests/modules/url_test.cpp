// URLs: RFC 3986 parsing, dot segments and resolution, percent escapes, the
// form query, and hrefs read and resolved as a browser does.
#include "modules/url/url.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

#include "browser-url-cases.hpp"

namespace {

using namespace std::string_view_literals;
using testing::HasSubstr;

// Checks URL parsing, resolution, escaping, form queries and href clean-up against tables of
// inputs and expected results. Parse and Resolve are strict: bad input gives an error message from
// the one and std::nullopt from the other. CleanHref instead rewrites loosely written hrefs into
// text that Parse takes, unless the authority is broken, and ResolveHref is measured against the
// browser results listed in browser_urls. Several tests feed a result back in, by serializing what
// was parsed or by cleaning or resolving twice, to show that it stays the same. The tests share
// only constants.
struct ResolveCase {
    const char* ref;
    const char* expected;
};

// RFC 3986 section 5.4: every example, against its base URI.
constexpr const char* kBase = "http://a/b/c/d;p?q";

// For "../g" the base path /b/c/d;p is cut after its last slash, the reference is joined to give
// /b/c/../g, and removing the dot segments leaves /b/g. A reference without a path, such as "?y",
// is not merged and so keeps d;p.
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

// Climbing stops at the root: /b/c/../../../g leaves /g. Dots act only as a whole path segment, so
// "g.." stays, and so do the dots in a query or fragment. In "g;x=1/../y" the .. removes the whole
// segment g;x=1, parameters included.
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
        // The expected text is wrapped in an optional, so that a failed resolution is reported as
        // a mismatch and nothing has to be dereferenced.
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
    // An empty base path has no last slash to cut at, so merging must add one; otherwise the
    // reference would run into the host as example.orgnews/1.html.
    EXPECT_EQ(url::Resolve("https://example.org", "news/1.html"),
              std::optional<std::string>("https://example.org/news/1.html"));
    // A reference with only a query takes over the base path unchanged, here an empty one, so no
    // slash appears before the ?.
    EXPECT_EQ(url::Resolve("https://example.org?x", "?y"),
              std::optional<std::string>("https://example.org?y"));
}

TEST(UrlResolve, FailsWithoutAbsoluteBaseOrOnBadInput) {
    // A base without a scheme, a broken escape in the reference and a base port with a letter in
    // it all give the same std::nullopt, so a caller cannot tell from it which side was bad.
    EXPECT_EQ(url::Resolve("/relative/base", "g"), std::nullopt);
    EXPECT_EQ(url::Resolve("http://a/b", "%zz"), std::nullopt);
    EXPECT_EQ(url::Resolve("http://a:8x/b", "g"), std::nullopt);
}

TEST(UrlResolve, PathBeginningWithTwoSlashesStaysAPath) {
    EXPECT_EQ(url::Resolve("https://a/b", "https:/.//x@y/z"),
              std::optional<std::string>("https:/.//x@y/z"));
    // Merging gives /a/..//c, which shrinks to //c. As there is no authority, the result is
    // written with /. in front, so that c is not read as a host.
    EXPECT_EQ(url::Resolve("foo:/a/b", "..//c"), std::optional<std::string>("foo:/.//c"));
    const auto r = url::Parse(*url::Resolve("foo:/a/b", "..//c"));
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->authority);
    // The /. only protects the written form; removing the dot segments brings back the real path.
    EXPECT_EQ(url::RemoveDotSegments(r->path), "//c");
}

TEST(UrlRemoveDotSegments, ExamplesOfSection524) {
    // The single dot vanishes and the two .. take away c and b.
    EXPECT_EQ(url::RemoveDotSegments("/a/b/c/./../../g"), "/a/g");
    EXPECT_EQ(url::RemoveDotSegments("mid/content=5/../6"), "mid/6");
    EXPECT_EQ(url::RemoveDotSegments("/.."), "/");
    // The leading .. has nothing to remove and is dropped. The last one removes b but keeps the
    // slash before it, leaving a/.
    EXPECT_EQ(url::RemoveDotSegments("../a/./b/.."), "a/");
    EXPECT_EQ(url::RemoveDotSegments(""), "");
}

TEST(UrlParse, Components) {
    struct Case {
        const char* text;
        // Filled in the order scheme, authority (user information, host, port), path, query,
        // fragment.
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
        const auto r = url::Parse(c.text);
        // Ends the test on a failed parse, because the next lines dereference r. The streamed
        // error() is evaluated only on failure, when there is an error to read.
        ASSERT_TRUE(r) << c.text << ": " << r.error();
        EXPECT_EQ(*r, c.expected) << c.text;
        EXPECT_EQ(url::Serialize(*r), c.text) << "round trip";
    }
}

TEST(UrlParse, RejectsWhatTheGrammarRejects) {
    struct Case {
        const char* text;
        // Only a part of the message, so a row can leave out the details it does not pin down.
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
        const auto r = url::Parse(c.text);
        EXPECT_FALSE(r) << c.text;
        EXPECT_THAT(r.error(), HasSubstr(c.error)) << c.text;
        EXPECT_THAT(r.error(), HasSubstr("invalid URL")) << c.text;
    }
}

TEST(UrlEscapePathSegment, KeepsExactlyItsSet) {
    EXPECT_EQ(url::EscapePathSegment("!room:example.org"), "%21room:example.org");
    // These characters all stay as they are. The colon and the at sign are among them, so IDs such
    // as !room:example.org change only in the exclamation mark.
    EXPECT_EQ(url::EscapePathSegment("azAZ09-._~$&+:=@"), "azAZ09-._~$&+:=@");
    // A raw / would split the segment in two, ? or # would end the path, and % would read as the
    // start of an escape.
    EXPECT_EQ(url::EscapePathSegment("/;,?!#% '()*[]\"<>\\^`{|}"),
              "%2F%3B%2C%3F%21%23%25%20%27%28%29%2A%5B%5D%22%3C%3E%5C%5E%60%7B%7C%7D");
    // Escaping goes byte by byte: é is the two bytes C3 A9 and gives two escapes, and 0xFF is
    // escaped although it is not valid UTF-8.
    EXPECT_EQ(url::EscapePathSegment("\xc3\xa9\x01\x7f\xff"), "%C3%A9%01%7F%FF");
    EXPECT_EQ(url::EscapePathSegment(""), "");
}

TEST(UrlPercentDecode, DecodesAndRejectsBadEscapes) {
    // Hex digits are read in either case, and + stays a plus sign here; only the form query below
    // reads it as a space.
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
    // Writing gives one fixed form whatever the spelling of the input: + and %20 both read as a
    // space and return as +, %2f returns as %2F, a name without = gains one, and empty pieces
    // between & signs vanish.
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

TEST(UrlCleanHref, ReadsHrefsAsBrowsersDo) {
    struct Case {
        const char* name;
        // A view with its own length, because one row holds a NUL byte, at which a C string would
        // end; that row uses the sv suffix to keep it.
        std::string_view href;
        const char* cleaned;
    };
    // A backslash turns into a slash only in the path and before the authority, and only without a
    // scheme like mailto; elsewhere it becomes %5C. A percent sign without two hex digits becomes
    // %25, so "/%zz" gives "/%25zz". A colon in the first segment that does not end a valid scheme
    // gets ./ in front, which keeps "1abc:x" a path. A non-ASCII host takes its IDNA form, or is
    // percent-encoded if it has none.
    const Case cases[] = {
        // White space and controls.
        {"template white space", " \n\t /aktuelles/x \r\n", "/aktuelles/x"},
        {"C0 controls and spaces at the ends", "\x01\x1f /a\x00\x02 "sv, "/a"},
        {"tab, LF and CR inside", "/ak\ttu\nel\rles", "/aktuelles"},
        {"inner space and control", "/a b\001c", "/a%20b%01c"},
        {"DEL", "/a\x7f", "/a%7F"},
        {"only white space", " \t\n ", ""},
        {"empty", "", ""},
        // Backslashes.
        {"backslash before the query", "\\a\\b?c\\d#e\\f", "/a/b?c%5Cd#e%5Cf"},
        {"backslashes as slashes of an authority", "https:\\\\example.org\\x",
         "https://example.org/x"},
        {"scheme-relative with backslashes", "\\\\example.org\\x", "//example.org/x"},
        {"backslash in another scheme", "mailto:a\\b", "mailto:a%5Cb"},
        // Percent-encoding, component by component.
        {"non-ASCII in the path", "/sch\u00fcler/stra\u00dfe", "/sch%C3%BCler/stra%C3%9Fe"},
        {"the characters no component allows", "/\"<>^`{|}[]", "/%22%3C%3E%5E%60%7B%7C%7D%5B%5D"},
        {"what a path allows stays", "/a-._~!$&'()*+,;=:@/%7e", "/a-._~!$&'()*+,;=:@/%7e"},
        {"invalid percent-escapes", "/100%/%zz/%4/%", "/100%25/%25zz/%254/%25"},
        {"valid escapes keep their case", "/%c3%bc%C3%BC", "/%c3%bc%C3%BC"},
        {"query", "/s?q=gr\u00fcn weiß&x=<1>?/", "/s?q=gr%C3%BCn%20wei%C3%9F&x=%3C1%3E?/"},
        {"fragment with a second hash", "/s#a b#c?/", "/s#a%20b%23c?/"},
        {"user information, last at sign", "https://a@b c:d@example.org/",
         "https://a%40b%20c:d@example.org/"},
        {"reg-name characters", "//ex\"ample.org/", "//ex%22ample.org/"},
        // Host names.
        {"IDNA host", "https://www.b\u00fccher.de/x", "https://www.xn--bcher-kva.de/x"},
        {"IDNA keeps sharp s and lowers case", "//STRA\u00dfE.de:8080/",
         "//xn--strae-oqa.de:8080/"},
        {"host without IDNA form is encoded", "https://\u2603.com/", "https://%E2%98%83.com/"},
        {"host with a blank and an umlaut", "https://a b.\u00fc.de/", "https://a%20b.%C3%BC.de/"},
        {"invalid UTF-8 in the host", "https://\xff.de/", "https://%FF.de/"},
        {"ASCII host stays as written", "HTTPS://Example.ORG/", "HTTPS://Example.ORG/"},
        {"IPv6 literal", "http://[2001:db8::7]:8008/a b", "http://[2001:db8::7]:8008/a%20b"},
        // Schemes.
        {"mailto", " mailto:info@talbrunn.de?subject=Stra\u00dfenfest 2024",
         "mailto:info@talbrunn.de?subject=Stra%C3%9Fenfest%202024"},
        {"javascript", "javascript:void(0)", "javascript:void(0)"},
        {"javascript with quotes", "javascript:alert(\"x y\")", "javascript:alert(%22x%20y%22)"},
        {"no valid scheme: a path with a colon", "\u00fc:x/y", "./%C3%BC:x/y"},
        {"digit first: a path", "1abc:x", "./1abc:x"},
        {"empty scheme: a path", ":x", "./:x"},
        {"colon after the first segment", "a/b:c", "a/b:c"},
        // What stays invalid: the authority.
        {"bad port", "https://example.org:80 80/a b", "https://example.org:80%2080/a%20b"},
        {"bad IP literal", "//[::g]/", "//[::g]/"},
        {"unclosed IP literal", "//[::1/x", "//[::1/x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string cleaned = url::CleanHref(c.href);
        EXPECT_EQ(cleaned, c.cleaned);
        // Cleaning must recognize its own escapes: if the percent sign of %20 were encoded again,
        // each pass would lengthen the link, first to %2520.
        EXPECT_EQ(url::CleanHref(cleaned), cleaned) << "cleaning again changes nothing";
    }
}

TEST(UrlCleanHref, GivesWhatTheParserTakesUnlessTheAuthorityIsBroken) {
    const std::string_view parseable[] = {
        " /aktuelles/sch\u00fclerzeitung neu ",
        "a\\b|c?d\\e#f#g",
        "%",
        "\u00fc:x",
        "//\u00fc\u00fc.de:/x",
        "https://u@v@w/",
        "mailto:a b",
        "//[v7.fe:x]/",
        "\x7f\x80\xff",
    };
    for (std::string_view href : parseable) {
        const auto r = url::Parse(url::CleanHref(href));
        EXPECT_TRUE(r) << r.error();
    }
    // CleanHref does not repair a bad port or IP literal. It leaves them in the text, so that
    // Parse still names the cause.
    EXPECT_THAT(url::Parse(url::CleanHref("//example.org:8x/")).error(), HasSubstr("invalid port"));
    EXPECT_THAT(url::Parse(url::CleanHref("//[1:2:3]/")).error(), HasSubstr("invalid IP literal"));
}

TEST(UrlResolveHref, OpensWhatABrowserOpens) {
    int asBrowser = 0;
    int total = 0;
    for (const browser_urls::Case& c : browser_urls::kCases) {
        ++total;
        const std::optional<std::string> ours = url::ResolveHref(c.base, c.input);
        // A null c.ours means that ResolveHref must refuse the link, the marker compared with here
        // means that the browser's result is wanted, and other text is an intended difference.
        // Null is tested first, because a string_view must not be built from it.
        const bool deliberate = c.ours == nullptr || std::string_view(c.ours) != "";
        const char* expected = deliberate ? c.ours : c.browser;
        // The refusal needs its own branch, because a std::string must not be built from a null
        // pointer.
        if (expected == nullptr)
            EXPECT_EQ(ours, std::nullopt) << c.input;
        else
            EXPECT_EQ(ours, std::optional<std::string>(expected)) << c.input;
        // Compares with the browser and not with the expected result, so a row with an intended
        // difference can pass its check and still not be counted. If the browser has no result
        // either, a refusal counts as a match.
        const bool matches = c.browser == nullptr ? !ours : ours == c.browser;
        if (matches) ++asBrowser;
        // Whatever is posted parses again as RFC 3986 says, to itself.
        if (ours) {
            const auto parsed = url::Parse(*ours);
            // A failure here leaves the whole test at once, so the counts below are then neither
            // recorded nor printed.
            ASSERT_TRUE(parsed) << *ours << ": " << parsed.error();
            EXPECT_EQ(url::Serialize(*parsed), *ours);
            EXPECT_EQ(url::ResolveHref(c.base, *ours), ours) << "resolving again changes nothing";
        }
    }
    // The counts are only reported, once as test properties and once on standard output. No check
    // depends on them, so a lower share of matches does not fail the test by itself.
    RecordProperty("as_browser", asBrowser);
    RecordProperty("cases", total);
    std::printf("links as a browser opens them: %d of %d\n", asBrowser, total);
}

}  // namespace
