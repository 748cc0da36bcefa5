// Selection: finding with selectors in document order, text and attributes
// within their ceilings, and pages shaped like the two watched sites.
#include "modules/selector/selection.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "modules/html/html.hpp"
#include "modules/selector/parse-notes.hpp"
#include "support/fixtures.hpp"

namespace {

using html::Document;
using selector::Selection;

using testing_support::ReadHtmlFixture;

// The ids of a selection's elements, joined by blanks.
std::string Ids(const Selection& selection) {
    std::string ids;
    for (html::Node node : selection.Nodes()) {
        if (!ids.empty()) ids += ' ';
        ids += node.Attr("id").value_or("?");
    }
    return ids;
}

TEST(Selection, RootHoldsTheDocumentAndFindsAllElements) {
    Document doc = Document::Parse("<p id=a><b id=b></b></p><p id=c></p>");
    Selection root = Selection::Root(doc);
    ASSERT_EQ(root.Size(), 1u);
    EXPECT_EQ(root.Nodes()[0].Kind(), html::NodeKind::Document);
    EXPECT_EQ(root.Find("html").Size(), 1u);
    EXPECT_EQ(Ids(root.Find("p, b")), "a b c");
}

TEST(Selection, FindLooksAtDescendantsOnly) {
    Document doc =
        Document::Parse("<div id=o><div id=i1><div id=i2></div></div></div><div id=t></div>");
    Selection outer = Selection::Root(doc).Find("#o");
    EXPECT_EQ(Ids(outer.Find("div")), "i1 i2");
    EXPECT_TRUE(outer.Find("#o").Empty());
    EXPECT_TRUE(Selection::Root(doc).Find("#t").Find("div").Empty());
}

TEST(Selection, SelectorMayNameAncestorsOutsideTheSelection) {
    Document doc = Document::Parse(
        "<div class=box><h4 id=h></h4><p id=p><span id=s1></span></p></div>"
        "<p id=q><span id=s2></span></p>");
    Selection paragraphs = Selection::Root(doc).Find("p");
    EXPECT_EQ(Ids(paragraphs.Find(".box span")), "s1");
    EXPECT_EQ(Ids(paragraphs.Find(".box > p > span")), "s1");
    EXPECT_EQ(Ids(paragraphs.Find("h4 + p span")), "s1");
    EXPECT_EQ(Ids(paragraphs.Find("p span")), "s1 s2");
    // The selection's own elements may be the ancestors a selector names.
    EXPECT_EQ(Ids(paragraphs.Find("#q > span")), "s2");
}

TEST(Selection, NestedElementsYieldEachMatchOnceInDocumentOrder) {
    Document doc = Document::Parse(
        "<div id=o><div id=i><span id=s1></span></div><span id=s2></span></div>"
        "<div id=t><span id=s3></span></div>");
    Selection divs = Selection::Root(doc).Find("div");
    ASSERT_EQ(Ids(divs), "o i t");
    EXPECT_EQ(Ids(divs.Find("span")), "s1 s2 s3");
    EXPECT_EQ(Ids(divs.Find("div")), "i");
    EXPECT_EQ(Ids(divs.Find("*")), "i s1 s2 s3");
}

TEST(Selection, FindEachGivesWhatFindGivesForEverySelector) {
    // Nested scopes, nested matches, ancestors and siblings outside the
    // selection, positions and a selector that matches nothing.
    const std::string page =
        "<div class=box id=o><div id=i class='a b'><span id=s1 class=b></span></div>"
        "<h4 id=h></h4><span id=s2 class=b></span><p id=p><b id=b1></b></p></div>"
        "<div id=t class=a><span id=s3></span><b id=b2 class=b></b></div>";
    Document doc = Document::Parse(page);
    Selection divs = Selection::Root(doc).Find("div");
    const std::vector<selector::Selector> selectors = {
        selector::Selector::Parse(".b"),        selector::Selector::Parse(".box span"),
        selector::Selector::Parse("h4 ~ span"), selector::Selector::Parse("div > *:first-child"),
        selector::Selector::Parse(".missing"),  selector::Selector::Parse("span, b"),
        selector::Selector::Parse(".a .b"),     selector::Selector::Parse("*")};
    for (const Selection& scope : {divs, Selection::Root(doc), Selection()}) {
        std::vector<Selection> found = scope.FindEach(selectors);
        ASSERT_EQ(found.size(), selectors.size());
        for (std::size_t i = 0; i < selectors.size(); ++i)
            EXPECT_EQ(Ids(found[i]), Ids(scope.Find(selectors[i]))) << selectors[i].Source();
    }
    EXPECT_TRUE(divs.FindEach({}).empty());

    // Into lists kept from call to call: what each call leaves holds that
    // call's finds alone, whatever the lists held before (more lists than
    // matchers, stale nodes, a root selection).
    std::vector<selector::Matcher> matchers;
    for (const selector::Selector& selector : selectors) matchers.emplace_back(selector);
    // A root selection of a page whose parse noted the matches of ".b" finds
    // those: a list it leaves behind must find below its new nodes alone.
    const selector::ParseNotes notes(".b");
    Document noting = std::move(*Document::ParseWithin(page, html::ParseLimits{}, *notes.Note()));
    std::vector<Selection> reused(selectors.size() + 2, Selection::Root(doc).Find("*"));
    reused[1] = Selection::Root(noting);
    divs = Selection::Root(noting).Find("div");
    for (const Selection& scope :
         {divs, Selection::Root(noting).Find("#i"), Selection(), Selection::Root(noting)}) {
        scope.FindEachWith(matchers, reused);
        ASSERT_EQ(reused.size(), selectors.size());
        for (std::size_t i = 0; i < selectors.size(); ++i) {
            EXPECT_EQ(Ids(reused[i]), Ids(scope.Find(selectors[i]))) << selectors[i].Source();
            EXPECT_EQ(Ids(reused[i].Find(".b")),
                      Ids(scope.Find(selectors[i]).Find(selector::Selector::Parse(".b"))))
                << selectors[i].Source();
        }
    }
}

// The elements among the descendants of `scope` that `selector` matches,
// found by testing every one of them: what Find must give, however it finds
// its candidates.
std::string IdsByTestingEvery(const Selection& scope, const selector::Selector& selector) {
    std::vector<html::Node> all = scope.Find("*").Nodes();
    std::string ids;
    for (html::Node node : all) {
        if (!selector.Matches(node)) continue;
        if (!ids.empty()) ids += ' ';
        ids += node.Attr("id").value_or("?");
    }
    return ids;
}

TEST(Selection, ClassAndIdSelectorsFindWhatTestingEveryElementFinds) {
    // Class lists with every kind of white space and a repeated word, an
    // empty id, two elements with one id, SVG elements, nested scopes, and
    // lists that mix selectors the page's index serves with others.
    Document doc = Document::Parse(
        "<div id=o class='box  a\tb'><p id=p1 class=\"a\ta\"><b id=b1 class='b\fc'></b></p>"
        "<p id=p2 class='\na\r'></p><span id=dup class=c></span></div>"
        "<div id=t class=a><span id=dup class='a c'><i id=''></i></span>"
        "<svg id=sv class=a><rect id=r class='a b' ID=x></rect></svg></div><b id=b2 class=bb></b>");
    const char* selectors[] = {".a",       ".b",       ".c",     "#dup",  "[id='']", "#r",
                               ".missing", ".a.b",     ".a .b",  "p.a",   ".a, .b",  ".a, p",
                               "p, #dup",  ":not(.a)", ".a > *", "#o .c", ".bb",     "[class~=a]",
                               "div.a",    ".b:empty", "#x",     ".A"};
    Selection root = Selection::Root(doc);
    Selection divs = root.Find("div");
    Selection items = root.Find(".a");
    std::vector<selector::Selector> all;
    for (const char* text : selectors) all.push_back(selector::Selector::Parse(text));
    for (const Selection& scope : {root, divs, items, root.Find("#t"), root.Find(".missing")}) {
        // All at once too: the selectors share what they read of each element.
        std::vector<Selection> together = scope.FindEach(all);
        for (std::size_t i = 0; i < all.size(); ++i) {
            const selector::Selector& selector = all[i];
            const std::string expected = IdsByTestingEvery(scope, selector);
            EXPECT_EQ(Ids(scope.Find(selector)), expected) << selector.Source();
            EXPECT_EQ(Ids(scope.FindEach(std::vector{selector})[0]), expected) << selector.Source();
            EXPECT_EQ(Ids(together[i]), expected) << selector.Source();
        }
    }
    // The subject's class decides; an ancestor's does not make its children
    // candidates.
    EXPECT_EQ(Ids(root.Find(".a")), "o p1 p2 t dup sv r");
    EXPECT_EQ(Ids(root.Find("#dup")), "dup dup");
    EXPECT_EQ(Ids(divs.Find(".a")), "p1 p2 dup sv r");
}

TEST(Selection, EmptySelections) {
    Document doc = Document::Parse("<a id=x href=h>text</a>");
    Selection none = Selection::Root(doc).Find(".missing");
    EXPECT_TRUE(none.Empty());
    EXPECT_EQ(none.Size(), 0u);
    EXPECT_TRUE(none.Find("a").Empty());
    EXPECT_TRUE(Selection().Find("*").Empty());
    EXPECT_EQ(none.Text(), "");
    EXPECT_EQ(none.Attr("href"), "");
    int calls = 0;
    none.Each([&](int, const Selection&) { ++calls; });
    EXPECT_EQ(calls, 0);
}

TEST(Selection, BadSelectorThrowsEvenOnAnEmptySelection) {
    Document doc = Document::Parse("<p></p>");
    EXPECT_THROW(Selection::Root(doc).Find("p >"), std::invalid_argument);
    EXPECT_THROW(Selection().Find("p >"), std::invalid_argument);
}

TEST(Selection, TextKeepsEveryByteOfTheTextNodes) {
    Document doc = Document::Parse(
        "<div id=d>  a\n\t b <!-- not text --><b>x</b>&amp;&lt;&quot;&nbsp;&#x41;&eacute;\r\n"
        "<br>\xff\xfe<i></i>end  </div><p>after</p>");
    Selection d = Selection::Root(doc).Find("#d");
    // The parser turns CR LF into LF and decodes character references.
    EXPECT_EQ(d.Text(),
              "  a\n\t b x&<\"\xc2\xa0"
              "A\xc3\xa9\n\xff\xfe"
              "end  ");
    EXPECT_EQ(Selection::Root(doc).Find("p").Text(), "after");
}

TEST(Selection, TextJoinsTheElementsWithNothingBetween) {
    Document doc = Document::Parse("<ul><li>one </li><li>two<span>2</span></li><li></li></ul>");
    EXPECT_EQ(Selection::Root(doc).Find("li").Text(), "one two2");
    // Each element contributes its whole text, even when another contains it.
    EXPECT_EQ(Selection::Root(doc).Find("li, span").Text(), "one two22");
}

TEST(Selection, AttrComesFromTheFirstElement) {
    Document doc = Document::Parse(
        "<a id=a1 href=\"/first?x=1&amp;y=2\" href=/dup>1</a><a id=a2 href=/second>2</a>"
        "<a id=a3>3</a><a id=a4 href>4</a>");
    Selection links = Selection::Root(doc).Find("a");
    EXPECT_EQ(links.Attr("href"), "/first?x=1&y=2");
    EXPECT_EQ(links.Attr("HREF"), "/first?x=1&y=2");
    EXPECT_EQ(links.Attr("id"), "a1");
    EXPECT_EQ(links.Attr("title"), "");
    // First in document order, not in the order of the selector list.
    EXPECT_EQ(Selection::Root(doc).Find("#a3, #a2").Attr("href"), "/second");
    EXPECT_EQ(Selection::Root(doc).Find("#a3, #a4").Attr("href"), "");
    EXPECT_EQ(Selection::Root(doc).Find("#a4").Attr("href"), "");
}

TEST(Selection, EachVisitsEveryElementWithItsIndex) {
    Document doc = Document::Parse(
        "<div class=item id=i0><b>x</b></div><div class=item id=i1></div>"
        "<div class=item id=i2><b>y</b><b>z</b></div>");
    std::vector<std::string> seen;
    std::vector<Selection> kept;  // copies outlive their step and keep their own node
    Selection::Root(doc).Find(".item").Each([&](int index, const Selection& one) {
        EXPECT_EQ(one.Size(), 1u);
        seen.push_back(std::to_string(index) + ":" + one.Attr("id") + ":" + one.Find("b").Text());
        kept.push_back(one);
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"0:i0:x", "1:i1:", "2:i2:yz"}));
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(Ids(kept[0]) + " " + Ids(kept[1]) + " " + Ids(kept[2]), "i0 i1 i2");
}

// Nested matches repeat each other's text, which grows with the square of the
// nesting (here 5 GB in all): the text stops at the ceiling, and so does the
// walk.
TEST(Selection, TextOfNestedMatchesStopsAtTheCeiling) {
    constexpr int depth = 32000;
    std::string page = "<div class=post-item>";
    for (int i = 0; i < depth; ++i) page += "<span class=\"post-excerpt\">xxxxxxxxxx";
    Document doc = Document::Parse(page);
    Selection excerpts = Selection::Root(doc).Find(".post-item").Find(".post-excerpt");
    ASSERT_EQ(excerpts.Size(), static_cast<std::size_t>(depth));
    std::string text = excerpts.Text();
    EXPECT_EQ(selector::kTextCeilingBytes, 1'048'576u);
    EXPECT_EQ(text, std::string(selector::kTextCeilingBytes, 'x'));
    // Below the ceiling nothing changes.
    EXPECT_EQ(Selection::Root(doc).Find(".post-item").Text(), std::string(10 * depth, 'x'));
    EXPECT_EQ(excerpts.Text(25), std::string(25, 'x'));
}

// Each node's text, walked on its own, joined: what Text gives below the
// ceiling, read by the plainest walk.
std::string TextOneByOne(const Selection& selection) {
    std::string text;
    for (html::Node scope : selection.Nodes()) {
        std::vector<html::Node> stack;
        for (html::Node child = scope.LastChild(); child; child = child.PrevSibling())
            stack.push_back(child);
        while (!stack.empty()) {
            html::Node node = stack.back();
            stack.pop_back();
            if (node.Kind() == html::NodeKind::Text) text += node.Data();
            for (html::Node child = node.LastChild(); child; child = child.PrevSibling())
                stack.push_back(child);
        }
    }
    return text;
}

// Nested, sibling and partly nested matches, text before, between and after
// them, empty matches: the text read once per page is each match's own text
// in document order, and a ceiling cuts that same text.
TEST(Selection, TextOfNestedMatchesIsEachMatchInTurn) {
    struct Case {
        const char* page;
        const char* selector;
        std::string want;
    };
    const Case cases[] = {
        {"<i>a<i>b<i>c</i>d</i>e</i>", "i",
         "abcde"
         "bcd"
         "c"},
        {"<i>a</i><i>b<i></i></i><b>c</b><i>d<i>e</i><i>f</i>g</i>", "i",
         "a"
         "b"
         ""
         "defg"
         "e"
         "f"},
        {"<p>x<b>y<!--z--><i>w</i></b>v</p><p>u</p>", "p, b, i",
         "xywv"
         "yw"
         "w"
         "u"},
        {"<div><i></i><i><i></i></i>t</div>", "i", ""},
        {"<b>1<b>2<b>3<b>4</b></b></b></b><b>5</b>", "b b",
         "234"
         "34"
         "4"},
        {"<table><tr><td>a<td>b</table>", "tr, td",
         "ab"
         "a"
         "b"},
    };
    for (const Case& c : cases) {
        Document doc = Document::Parse(c.page);
        Selection found = Selection::Root(doc).Find(c.selector);
        EXPECT_EQ(found.Text(), c.want) << c.page << " " << c.selector;
        EXPECT_EQ(TextOneByOne(found), c.want) << c.page << " " << c.selector;
        for (std::size_t ceiling = 0; ceiling <= c.want.size(); ++ceiling)
            EXPECT_EQ(found.Text(ceiling), c.want.substr(0, ceiling))
                << c.page << " " << c.selector << " ceiling " << ceiling;
    }
    // Matches inside matches inside the selection's own nodes.
    Document doc = Document::Parse(
        "<div class=item>a<span class=x>b<span class=x>c</span></span>"
        "<span class=x>d</span></div><div class=item><span class=x>e</span></div>");
    Selection items = Selection::Root(doc).Find(".item");
    EXPECT_EQ(items.Find(".x").Text(),
              "bc"
              "c"
              "d"
              "e");
    EXPECT_EQ(items.Find(".x").Text(), TextOneByOne(items.Find(".x")));
}

// Many nested matches with one letter at the bottom: each match's text is
// that letter, and reading them all is one walk, not one per match.
TEST(Selection, TextOfDeeplyNestedMatchesWithLittleText) {
    constexpr int depth = 60000;
    std::string page = "<div class=post-item>";
    for (int i = 0; i < depth; ++i) page += "<span class=\"post-excerpt\">";
    page += "x";
    Document doc = Document::Parse(page);
    Selection item = Selection::Root(doc).Find(".post-item");
    Selection excerpts = item.Find(".post-excerpt");
    ASSERT_EQ(excerpts.Size(), static_cast<std::size_t>(depth));
    EXPECT_EQ(excerpts.Text(), std::string(depth, 'x'));
    EXPECT_EQ(excerpts.Text(100), std::string(100, 'x'));
}

// Attribute values stop at the same ceiling as texts, never inside a valid
// UTF-8 sequence.
TEST(Selection, AttrStopsAtTheCeiling) {
    struct Case {
        std::string href;
        std::size_t ceiling;
        std::string want;
    };
    const Case cases[] = {
        {"/abc", 4, "/abc"},
        {"/abc", 3, "/ab"},
        {"/\xc3\xa9", 2, "/"},
        {"/\xc3\xa9x", 3, "/\xc3\xa9"},
        {"/\xe2\x82\xacx", 3, "/"},
        {"/\xff\xfe", 2, "/\xff"},
        {"/abc", 0, ""},
    };
    for (const Case& c : cases) {
        Document doc = Document::Parse("<a href=\"" + c.href + "\">t</a>");
        EXPECT_EQ(Selection::Root(doc).Find("a").Attr("href", c.ceiling), c.want)
            << ::testing::PrintToString(c.href) << " ceiling " << c.ceiling;
    }
    std::string longHref(selector::kTextCeilingBytes + 10, 'h');
    longHref[selector::kTextCeilingBytes - 1] = '\xc3';
    longHref[selector::kTextCeilingBytes] = '\xa9';
    Document doc = Document::Parse("<a href=" + longHref + ">t</a>");
    EXPECT_EQ(Selection::Root(doc).Find("a").Attr("href"),
              std::string(selector::kTextCeilingBytes - 1, 'h'));
}

// The cut keeps whole the valid UTF-8 sequences it would split, also across
// text nodes (the text is what the nodes give joined); other bytes are cut as
// they are.
TEST(Selection, TextCeilingDoesNotSplitAValidUtf8Sequence) {
    struct Case {
        const char* body;
        std::size_t ceiling;
        std::string want;
    };
    const Case cases[] = {
        {"ab\xc3\xa9z", 3, "ab"},           // two bytes, cut after the first
        {"ab\xc3\xa9z", 4, "ab\xc3\xa9"},   // cut just after it
        {"ab\xc3\xa9z", 5, "ab\xc3\xa9z"},  // not longer: unchanged
        {"a\xe2\x82\xac", 2, "a"},          // three bytes
        {"a\xe2\x82\xac", 3, "a"},
        {"a\xf0\x9f\x98\x80z", 4, "a"},  // four bytes, cut before the last
        {"a\xf0\x9f\x98\x80z", 5, "a\xf0\x9f\x98\x80"},
        {"ab\xc3<!-- -->\xa9z", 3, "ab"},  // split over two text nodes
        {"<b>ab\xc3</b><i>\xa9</i>", 3, "ab"},
        {"ab\xc3\x41", 3, "ab\xc3"},        // lead byte without its follower
        {"ab\xa9\xa9\xa9", 3, "ab\xa9"},    // continuation bytes alone
        {"a\xe0\x80\x80", 2, "a\xe0"},      // overlong form: not valid
        {"a\xed\xa0\x80", 2, "a\xed"},      // surrogate: not valid
        {"a\xf4\x90\x80\x80", 2, "a\xf4"},  // above U+10FFFF: not valid
        {"\xc3\xa9", 1, ""},
        {"abc", 0, ""},
    };
    for (const Case& c : cases) {
        Document doc = Document::Parse(std::string("<p>") + c.body + "</p>");
        EXPECT_EQ(Selection::Root(doc).Find("p").Text(c.ceiling), c.want)
            << "body " << ::testing::PrintToString(std::string(c.body)) << " ceiling " << c.ceiling;
    }
}

// The entry selectors of the school check over a page with two teaser lists:
// the texts are concatenated over both first entries, the link is the first.
TEST(Selection, SchoolTeaserPage) {
    Document doc = Document::Parse(ReadHtmlFixture("school.html"));
    Selection firstListItem = Selection::Root(doc).Find(".news-teaser ul li:first-of-type");
    ASSERT_EQ(firstListItem.Size(), 2u);
    EXPECT_EQ(firstListItem.Find("a h4").Text(),
              "Sommerfest & Tag\n der offenen T\xc3\xbcr Herbstferien");
    EXPECT_EQ(firstListItem.Find("a .news-summary").Text(),
              "Am Samstag feiern wir \"50 Jahre\".Ab Montag frei.");
    EXPECT_EQ(firstListItem.Find("a").Attr("href"), "/aktuelles/sommerfest-2024");
    EXPECT_EQ(firstListItem.Find("a").Size(), 2u);
}

// The item selectors of the town check: every item is read on its own, and
// matches elsewhere on the page do not leak in.
TEST(Selection, TownPostsPage) {
    struct Item {
        std::string date, title, url, excerpt;
        bool operator==(const Item&) const = default;
    };
    Document doc = Document::Parse(ReadHtmlFixture("town.html"));
    std::vector<Item> items;
    Selection::Root(doc).Find(".post-item").Each([&](int index, const Selection& item) {
        EXPECT_EQ(index, static_cast<int>(items.size()));
        items.push_back({item.Find(".date_label").Text(), item.Find(".post-title").Text(),
                         item.Find(".post-title a").Attr("href"),
                         item.Find(".post-excerpt").Text()});
    });
    const std::vector<Item> want = {
        {"12.06.2024", "Stadtfest \xe2\x80\x9eTalbrunn\xe2\x80\x9c",
         "https://www.talbrunn.de/aktuelles/stadtfest", "Das Stadtfest beginnt\nam Freitag."},
        {"10.06.2024", "Wasserleitung  gesperrt", "", "Kein Link hier."},
        {"01.06.2024", "Relativer Link", "aktuelles/relativ", ""},
    };
    ASSERT_EQ(items.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(items[i].date, want[i].date) << "item " << i;
        EXPECT_EQ(items[i].title, want[i].title) << "item " << i;
        EXPECT_EQ(items[i].url, want[i].url) << "item " << i;
        EXPECT_EQ(items[i].excerpt, want[i].excerpt) << "item " << i;
    }
}

// Very deep trees must not exhaust the stack. Inline elements keep the
// parser's own work linear; the depth is what matters here.
TEST(Selection, DeepNestingNeedsNoDeepStack) {
    constexpr int depth = 100000;
    std::string page = "<div class=top>";
    for (int i = 0; i < depth; ++i) page += "<span>";
    page += "<b id=leaf>deep</b>";
    Document doc = Document::Parse(page);
    Selection root = Selection::Root(doc);

    Selection spans = root.Find("span");
    EXPECT_EQ(spans.Size(), static_cast<std::size_t>(depth));
    EXPECT_EQ(Ids(spans.Find("b")), "leaf");
    EXPECT_EQ(Ids(root.Find(".top span > b")), "leaf");
    EXPECT_EQ(Ids(root.Find("span:only-child > b:first-of-type")), "leaf");
    EXPECT_TRUE(root.Find("p span").Empty());
    EXPECT_TRUE(root.Find("p ~ span b").Empty());
    EXPECT_EQ(root.Find(".top").Text(), "deep");
    EXPECT_EQ(spans.Find("b").Text(), "deep");
}

// Many links below ancestors whose class takes long to read (many attributes
// before it, or a long list that holds the word's last byte everywhere): each
// ancestor is tested once, not once per link below it, which would take hours.
TEST(Selection, CostlyAncestorsAreTestedOncePerSelector) {
    constexpr int links = 20000;
    std::string attributes;
    for (int i = 0; i < 5000; ++i) attributes += " a" + std::to_string(i);
    std::string longList;
    for (int i = 0; i < 200000; ++i) longList += "xy ";
    std::string page = "<div id=many" + attributes + " class=box><p class='" + longList + "'>";
    for (int i = 0; i < links; ++i) page += "<span><a></a></span>";
    page += "</p></div>";
    Document doc = Document::Parse(page);
    Selection root = Selection::Root(doc);
    EXPECT_EQ(root.Find(".box a").Size(), static_cast<std::size_t>(links));
    EXPECT_TRUE(root.Find(".y a").Empty());
    EXPECT_TRUE(root.Find(".xyz span ~ a").Empty());
    EXPECT_EQ(root.Find("div span").Size(), static_cast<std::size_t>(links));
}

// Many siblings: positions and sibling combinators are worked out once per
// element, not once per pair.
TEST(Selection, WideListsMatchEveryPosition) {
    constexpr int width = 20000;
    std::string page = "<ul>";
    for (int i = 0; i < width; ++i) page += "<li>";
    Document doc = Document::Parse(page);
    Selection root = Selection::Root(doc);
    EXPECT_EQ(root.Find("li:nth-child(2n)").Size(), static_cast<std::size_t>(width / 2));
    EXPECT_EQ(root.Find("li:nth-last-of-type(-n+3)").Size(), 3u);
    EXPECT_EQ(root.Find("li:first-child ~ li").Size(), static_cast<std::size_t>(width - 1));
    EXPECT_TRUE(root.Find("p ~ li").Empty());
}

}  // namespace
