// Links as the checks post them: resolved as a browser follows them, and the
// page's address instead of a link over the limit.
#include "pages/site.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

// This base has an empty path and the town's has one. A relative href replaces the last path
// segment, so "n2" against "/aktuelles" gives "/n2", not "/aktuelles/n2".
constexpr std::string_view kSchoolBase = "https://www.nordwald-schule.de";
constexpr std::string_view kTownBase = "https://www.talbrunn.de/aktuelles";

TEST(ResolveLink, PostsHrefsAsBrowsersFollowThem) {
    struct Case {
        const char* name;
        std::string_view base;
        std::string_view href;
        const char* posted;
    };
    // Resolving takes several steps, and the rows combine them. For "../a/./b/../c d" against
    // "/aktuelles", the first ".." stays at the root, "." drops out, "b" is undone by the ".."
    // after it, and the blank is encoded, which leaves "/a/c%20d". Backslashes turn into slashes
    // in the path but become "%5C" after the "?". A "%" is encoded as "%25" just where no valid
    // escape follows, so "%C3" is not encoded twice.
    const Case cases[] = {
        {"umlaut and blanks", kSchoolBase, " /aktuelles/sch\u00fclerzeitung neu ",
         "https://www.nordwald-schule.de/aktuelles/sch%C3%BClerzeitung%20neu"},
        {"absolute with an umlaut is not joined to the base", kSchoolBase,
         "https://www.nordwald-schule.de/sch\u00fcler/news",
         "https://www.nordwald-schule.de/sch%C3%BCler/news"},
        {"relative to the news page", kTownBase,
         "  veranstaltungen/stra\u00df"
         "enfest 2024",
         "https://www.talbrunn.de/veranstaltungen/stra%C3%9Fenfest%202024"},
        {"template line breaks", kTownBase, "\n\t\t/aktuelles/fest\n\t",
         "https://www.talbrunn.de/aktuelles/fest"},
        {"line break inside", kSchoolBase, "/aktu\nelles/x",
         "https://www.nordwald-schule.de/aktuelles/x"},
        {"backslashes", kSchoolBase, "\\aktuelles\\x?a\\b",
         "https://www.nordwald-schule.de/aktuelles/x?a%5Cb"},
        {"scheme-relative with an IDNA host", kTownBase,
         "//www.b\u00fc"
         "cher.de/a b",
         "https://www.xn--bcher-kva.de/a%20b"},
        {"scheme-relative written with backslashes", kTownBase, "\\\\example.org\\x",
         "https://example.org/x"},
        {"stray percent", kTownBase, "/50%-rabatt", "https://www.talbrunn.de/50%25-rabatt"},
        {"valid escapes stay", kTownBase, "/sch%C3%BCler", "https://www.talbrunn.de/sch%C3%BCler"},
        {"dot segments", kTownBase, "../a/./b/../c d", "https://www.talbrunn.de/a/c%20d"},
        {"query and fragment", kSchoolBase, "?seite=2&q=gr\u00fcn#teil 2",
         "https://www.nordwald-schule.de/?seite=2&q=gr%C3%BCn#teil%202"},
        {"fragment only", kTownBase, "#top", "https://www.talbrunn.de/aktuelles#top"},
        {"a colon after no valid scheme is a path", kTownBase, "2024:termine",
         "https://www.talbrunn.de/2024:termine"},
        {"a colon after a valid scheme is one", kTownBase, "termine:2024", "termine:2024"},
        {"IPv6 literal", kSchoolBase, "http://[2001:db8::1]:8080/a", "http://[2001:db8::1]:8080/a"},
        {"mailto stays, cleaned", kTownBase, " mailto:rathaus@talbrunn.de?subject=Fest 2024 ",
         "mailto:rathaus@talbrunn.de?subject=Fest%202024"},
        {"javascript stays", kSchoolBase, "javascript:void(0)", "javascript:void(0)"},
        {"only white space is the base", kTownBase, " \n ", "https://www.talbrunn.de/aktuelles"},
        {"empty is the base, with its empty path as \"/\"", kSchoolBase, "",
         "https://www.nordwald-schule.de/"},
        {"the base's scheme without \"//\" is relative", kTownBase, "https:neues-rathaus",
         "https://www.talbrunn.de/neues-rathaus"},
        {"the same with an absolute path", kTownBase, "https:/aktuelles/markt",
         "https://www.talbrunn.de/aktuelles/markt"},
        {"extra slashes open the host", kTownBase, "https:///x", "https://x/"},
        {"extra slashes without a scheme", kTownBase, "///x", "https://x/"},
        {"another scheme without \"//\" names a host", kTownBase, "http:x", "http://x/"},
        {"host case, default port, empty path", kTownBase, "HTTPS://WWW.Talbrunn.DE:443",
         "https://www.talbrunn.de/"},
        // Not resolvable: posted as the cleaned href.
        {"bad port", kSchoolBase, " https://www.nordwald-schule.de:80a/sch\u00fcler ",
         "https://www.nordwald-schule.de:80a/sch%C3%BCler"},
        {"bad IP literal", kTownBase, "//[::1::2]/a b", "//[::1::2]/a%20b"},
        {"base that is no absolute URI", "/aktuelles", "x y", "x%20y"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Called without a limit, so the default applies; every link in the table is far too short
        // to reach it.
        EXPECT_EQ(pages::ResolveLink(c.base, c.href), c.posted);
    }
}

TEST(ResolveLink, LinksOverTheLimitGiveThePagesAddress) {
    // Pins the constant, because the lengths below are worked out for 8192 and would no longer sit
    // on the boundary with another value.
    EXPECT_EQ(pages::kLinkMaxBytes, 8192u);
    // The base has 30 bytes, the slash makes 31, and 8160 letters bring the link to 8191, one
    // below the limit.
    const std::string path = "/" + std::string(8191 - 31, 'a');  // 31: the base and "/"
    // Checked first, since the two boundary rows mean nothing if this length is off.
    ASSERT_EQ(pages::ResolveLink(kSchoolBase, path).size(), 8191u);
    struct Case {
        std::string_view base;
        // An owning string, because several rows build the href from temporaries that a view would
        // outlive.
        std::string href;
        std::size_t maxBytes;
        std::string posted;
    };
    // The limit itself is still allowed: with "b" the link has 8192 bytes and is posted, with "bc"
    // it has 8193 and the base is given instead. In the town rows "/x y" becomes "/x%20y", 23 + 6
    // = 29 bytes, while a second blank makes 32. The address given in its place has 33 bytes, more
    // than the 29 allowed, so the limit is not applied to it.
    const Case cases[] = {
        {kSchoolBase, path + "b", pages::kLinkMaxBytes,
         "https://www.nordwald-schule.de" + path + "b"},
        {kSchoolBase, path + "bc", pages::kLinkMaxBytes, pages::ResolveLink(kSchoolBase, "")},
        // The limit is on the link as posted: blanks grow as they are encoded.
        {kTownBase, "/x y", 29, "https://www.talbrunn.de/x%20y"},
        {kTownBase, "/x  y", 29, "https://www.talbrunn.de/aktuelles"},
        {kTownBase, "https://elsewhere.example/" + std::string(40, 'z'), 40,
         "https://www.talbrunn.de/aktuelles"},
        // An href that does not resolve is measured as cleaned.
        {kTownBase, "//[::1::2]/" + std::string(40, 'z'), 40, "https://www.talbrunn.de/aktuelles"},
    };
    for (const Case& c : cases) {
        // The rows have no names, so the length of the href tells which one failed.
        EXPECT_EQ(pages::ResolveLink(c.base, c.href, c.maxBytes), c.posted) << c.href.size();
    }
}

}  // namespace
