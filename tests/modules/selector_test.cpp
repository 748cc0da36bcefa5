// The selector engine: what each selector matches, class words, and the
// errors of selectors it refuses.
#include "modules/selector/selector.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "modules/html/html.hpp"
#include "modules/selector/selection.hpp"

namespace {

// The matches of `selector` in the whole document, each shown by its id, or
// by its name when it has none, joined by blanks.
std::string Matches(const char* page, const char* selector) {
    // The document is a local and the result is a string built before it goes out of scope, so no
    // node leaves this function. Each call parses the page afresh, which keeps the rows of a table
    // independent of one another.
    html::Document doc = html::Document::Parse(page);
    // The search starts above the html element, so that element can itself be a match, as the row
    // for :root shows.
    selector::Selection found = selector::Selection::Root(doc).Find(selector);
    std::string shown;
    // Nodes are shown in the order the selection holds them, so an expected string checks order as
    // well as membership: "p, h4" must give h before p1, because h stands first in the page.
    for (html::Node node : found.Nodes()) {
        // The blank goes before each entry but the first. With no match the string stays empty,
        // which is why an expected "" means that nothing matched.
        if (!shown.empty()) shown += ' ';
        auto id = node.Attr("id");
        // An element without an id appears as its element name, such as html for :root. Giving ids
        // to the elements of a new page keeps its expected strings unambiguous.
        shown += id ? *id : node.Name();
    }
    return shown;
}

// One row of a table. The pointers are borrowed, so they must point to text that outlives the
// loop, as the literals and constant arrays used here do.
struct MatchCase {
    // The pages are bare fragments: the html element that :root finds is supplied by the parser.
    const char* page;
    const char* selector;
    // Compared as text with the string from Matches, so ids must be separated by exactly one
    // blank, with none at either end.
    const char* want;
};

// The odd spellings are deliberate: two blanks, a tab and a newline between class words, an
// attribute name in capitals, a repeated href of which the first counts, and quotes inside a
// title. The id 123 starts with a digit, so one row writes it as an escape: \31 is the character
// 1, the blank ends the escape, and 23 follows.
const char kAttrs[] =
    "<div id=d class=\"x  y\" lang=en-US data-v=\"abc def\" title=\"hello world\"></div>"
    "<p id=p class=\"x\" lang=en DATA-K=v></p>"
    "<a id=a href=first href=second></a>"
    "<i id=i class=\"\tx\ny \"></i>"
    "<b id=e class=\"a:b\" title='say \"hi\"'></b>"
    "<u id=123></u>";

// Repeated and empty classes and ids, and attributes of SVG elements, whose
// names the parser lowers as on HTML elements (but for the few it spells in
// mixed case) while selectors name them as written.
const char kFirstAttrs[] =
    "<s id=s1 id=s2 class=\"\" class=x></s><p id=p class=x></p>"
    "<svg id=g ID=h Class=x><rect id=r CLASS=\"\" viewBox=\"0 0 1 1\"></rect></svg>";

// The blanks and the comment between the siblings matter: p1 and p2 must still count as adjacent,
// so "p + p" finds p2. The span parts p2 from p3, which therefore matches "span ~ p" but not "p +
// p". p4 lies outside the section, so that "div > p" and "div p" differ.
const char kTree[] =
    "<div id=outer class=box>"
    "  <section id=sec>"
    "    <h4 id=h>T</h4>"
    "    <p id=p1>one</p>"
    "    <!-- between -->"
    "    <p id=p2 class=x>two <b id=b>bold</b></p>"
    "    <span id=s></span>"
    "    <p id=p3></p>"
    "  </section>"
    "  <p id=p4 class=x>four</p>"
    "</div>";

// The children of u are l1, l2, l3, q, l4 and l5, at positions 1 to 6, as the comment is not
// counted. The p makes the position among children differ from that among elements of one type: l4
// is the fifth child but the fourth li. In the second list m1 is first, last and only child at
// once, so it turns up in many of the results. Moving or adding an element changes most of the
// numbers expected below.
const char kList[] =
    "<ul id=u><li id=l1>a</li><li id=l2>b</li><!--x--><li id=l3>c</li><p id=q>p</p>"
    "<li id=l4>d</li><li id=l5>e</li></ul>"
    "<ol id=o><li id=m1>only</li></ol>";

// Each div tests one kind of content: none, a comment, a single blank, an element. A comment
// leaves an element empty, but a blank or a child does not, so :empty finds e1, e2 and e5.
const char kEmpty[] =
    "<div id=e1></div><div id=e2><!-- only a comment --></div><div id=e3> </div>"
    "<div id=e4><span id=e5></span></div>";

// An HTML name in capitals is found by its lower-case form, while clipPath and viewBox keep their
// mixed case and must be written that way: "clippath" finds nothing.
const char kForeign[] = "<DIV id=c1><svg id=sv viewBox=\"0 0 1 1\"><clipPath id=cp /></svg></DIV>";

// Shapes of the two news pages, with decoys beside the real entries.
const char kSchool[] =
    "<ul id=nav><li id=n1><a id=na><h4 id=nh></h4></a></li></ul>"
    "<div class=news-teaser id=t1><h2 id=th></h2><ul id=u1>"
    "<li id=f1><a id=a1><h4 id=h1></h4><p class=news-summary id=s1></p></a></li>"
    "<li id=g1><a id=a2><h4 id=h2></h4></a></li></ul></div>"
    "<div class=news-teaser id=t2><ul id=u2><!--c--><li id=f2><span id=x2><a id=a3>"
    "<div id=w3><h4 id=h3></h4></div><p id=s3 class='lead news-summary'></p></a></span></li>"
    "</ul></div>"
    "<h4 id=loose></h4><p class=news-summary id=sl></p>";

// The decoys guard against loose matching. dx has a class that merely begins with date_label, and
// l2 is a link in an item but not in its title. l3 sits one span deeper than l1, so ".post-title
// a" must look at descendants, not just children.
const char kTown[] =
    "<div class=post-item id=i1><span class=date_label id=d1></span>"
    "<h2 class=post-title id=t1><a id=l1></a></h2><div class='post-excerpt' id=e1></div></div>"
    "<div class='post-item featured' id=i2><h2 class='post-title big' id=t2>x</h2>"
    "<p class=post-excerpt id=e2><a id=l2></a></p></div>"
    "<h3 class=post-title id=t3><span><a id=l3></a></span></h3>"
    "<span class=date_label_x id=dx></span>";

TEST(Selector, MatchesTheTable) {
    // For the an+b forms n runs from 0 and positions count from 1. "3n - 1" gives -1, 2, 5, so l2
    // and l4 match; "-2n+5" gives 5, 3, 1 and then nothing positive, so l4, l3 and l1 match, shown
    // in document order and followed by m1. The number of twenty nines is too big for 64 bits; it
    // must be accepted and match nothing. An empty value matches nothing with ~=, ^=, $= and *=,
    // but "[class='']" does match an empty class.
    const MatchCase cases[] = {
        // the selectors of the page checks
        {kSchool, ".news-teaser ul li:first-of-type", "f1 f2"},
        {kSchool, "a h4", "nh h1 h2 h3"},
        {kSchool, "a .news-summary", "s1 s3"},
        {kSchool, "a", "na a1 a2 a3"},
        {kTown, ".post-item", "i1 i2"},
        {kTown, ".date_label", "d1"},
        {kTown, ".post-title", "t1 t2 t3"},
        {kTown, ".post-title a", "l1 l3"},
        {kTown, ".post-excerpt", "e1 e2"},
        // type, universal, case of element names
        {kTree, "p", "p1 p2 p3 p4"},
        {kTree, "P", "p1 p2 p3 p4"},
        {kTree, "section *", "h p1 p2 b s p3"},
        {kForeign, "div", "c1"},
        {kForeign, "clipPath", "cp"},
        {kForeign, "clippath", ""},
        {kForeign, "[viewBox]", "sv"},
        // class and id, case-sensitive values
        {kAttrs, ".x", "d p i"},
        {kAttrs, ".x.y", "d i"},
        {kAttrs, ".X", ""},
        {kAttrs, "#p", "p"},
        {kAttrs, "#P", ""},
        {kAttrs, "p#p.x", "p"},
        {kAttrs, ".a\\:b", "e"},
        {kAttrs, "#\\31 23", "123"},
        {kAttrs, "#123", "123"},
        // attribute forms
        {kAttrs, "[title]", "d e"},
        {kAttrs, "[TITLE]", "d e"},
        {kAttrs, "[data-k]", "p"},
        {kAttrs, "[title='hello world']", "d"},
        {kAttrs, "[title=\"hello world\"]", "d"},
        {kAttrs, "[ title = 'hello world' ]", "d"},
        {kAttrs, "[title=hello]", ""},
        {kAttrs, "[title='say \\\"hi\\\"']", "e"},
        {kAttrs, "[class=x]", "p"},
        {kAttrs, "[title~=world]", "d"},
        {kAttrs, "[title~=wor]", ""},
        {kAttrs, "[title~='hello world']", ""},
        {kAttrs, "[class~='']", ""},
        {kAttrs, "[lang|=en]", "d p"},
        {kAttrs, "[lang|=en-US]", "d"},
        {kAttrs, "[lang|=e]", ""},
        {kAttrs, "[data-v^=ab]", "d"},
        {kAttrs, "[data-v$=def]", "d"},
        {kAttrs, "[data-v*='c d']", "d"},
        {kAttrs, "[data-v^='']", ""},
        {kAttrs, "[data-v$='']", ""},
        {kAttrs, "[data-v*='']", ""},
        {kAttrs, "[href=first]", "a"},
        {kAttrs, "[href=second]", ""},
        // the first class and id count, however many there are, an empty one too
        {kFirstAttrs, "#s1", "s1"},
        {kFirstAttrs, "#s2, #h", ""},
        {kFirstAttrs, "[class='']", "s1 r"},
        {kFirstAttrs, "[class]:not(.x)", "s1 r"},
        {kFirstAttrs, "s.x, s[class~=x]", ""},
        {kFirstAttrs, ".x", "p g"},
        {kFirstAttrs, "[ID=p], [ID=s1]", "s1 p"},
        {kFirstAttrs, "[ID=g], [ID=r]", ""},
        {kFirstAttrs, "[CLASS~=x]", "p"},
        {kFirstAttrs, "svg [id=r]:not(.x)", "r"},
        {kFirstAttrs, "[viewBox]", "r"},
        {kFirstAttrs, "[viewbox]", ""},
        // combinators; comments and text between siblings do not count
        {kTree, "div p", "p1 p2 p3 p4"},
        {kTree, "div > p", "p4"},
        {kTree, "section>p", "p1 p2 p3"},
        {kTree, "div > section > p > b", "b"},
        {kTree, "div b", "b"},
        {kTree, "b p", ""},
        {kTree, "h4 + p", "p1"},
        {kTree, "p + p", "p2"},
        {kTree, "p+span", "s"},
        {kTree, "h4 ~ p", "p1 p2 p3"},
        {kTree, "span ~ p", "p3"},
        {kTree, "section ~ p", "p4"},
        {kTree, "h4 ~ p + span", "s"},
        {kTree, "div section h4 + p ~ p", "p2 p3"},
        {kTree, ".box .x", "p2 p4"},
        {kTree, ".box > .x", "p4"},
        {kTree, "#outer p.x", "p2 p4"},
        {kTree, "#sec p ~ .x", "p2"},
        // selector lists: document order, each element once
        {kTree, "p, h4", "h p1 p2 p3 p4"},
        {kTree, "p, .x", "p1 p2 p3 p4"},
        {kTree, " h4 ,span ", "h s"},
        // structural pseudo-classes
        {kList, "li:first-child", "l1 m1"},
        {kList, "li:last-child", "l5 m1"},
        {kList, "li:only-child", "m1"},
        {kList, "#u > :first-of-type", "l1 q"},
        {kList, "#u > :last-of-type", "q l5"},
        {kList, "#u > :only-of-type", "q"},
        {kList, "li:nth-child(2)", "l2"},
        {kList, "li:NTH-CHILD(2)", "l2"},
        {kList, "li:nth-child(odd)", "l1 l3 l4 m1"},
        {kList, "li:nth-child(2n+1)", "l1 l3 l4 m1"},
        {kList, "li:nth-child(even)", "l2 l5"},
        {kList, "li:nth-child(-n+2)", "l1 l2 m1"},
        {kList, "li:nth-child(n+5)", "l4 l5"},
        {kList, "li:nth-child( 3n - 1 )", "l2 l4"},
        {kList, "li:nth-child(-2n+5)", "l1 l3 l4 m1"},
        {kList, "#u > :nth-child(0n+4)", "q"},
        {kList, "li:nth-child(n)", "l1 l2 l3 l4 l5 m1"},
        {kList, "li:nth-child(99999999999999999999)", ""},
        {kList, "li:nth-last-child(1)", "l5 m1"},
        {kList, "li:nth-last-child(2)", "l4"},
        {kList, "li:nth-of-type(4)", "l4"},
        {kList, "li:nth-of-type(2n)", "l2 l4"},
        {kList, "li:nth-last-of-type(2)", "l4"},
        {kList, "li:nth-last-of-type(-n+1)", "l5 m1"},
        {kList, ":root", "html"},
        {kList, "#u > :not(li)", "q"},
        {kList, "li:not(:first-child)", "l2 l3 l4 l5"},
        {kList, "li:not(#l2):not(#l3)", "l1 l4 l5 m1"},
        {kList, "li:not( [id^=l] )", "m1"},
        {kList, "li:not(*)", ""},
        {kEmpty, "div:empty, span:empty", "e1 e2 e5"},
        {kEmpty, "div:not(:empty)", "e3 e4"},
    };
    // EXPECT_EQ lets the loop go on after a mismatch, so one run reports all wrong rows, each with
    // its selector.
    for (const auto& c : cases)
        EXPECT_EQ(Matches(c.page, c.selector), c.want) << "selector " << c.selector;
}

// Class lists that a word test can get wrong: words of 1 to 3, 4 to 8 and
// more bytes, decoys that share the word's first or last bytes or hold it
// inside a longer word, every kind of white space between words, the word at
// either end, class names in other case, and a class attribute in another
// namespace. Names are compared case-sensitively in quirks mode too.
const char kClassLists[] =
    "<div id=c1 class=\"ab abc\"></div>"
    "<div id=c2 class=\"abcd abcdefgh\"></div>"
    "<div id=c3 class=\"post-title-sep post-titles xpost-title\"></div>"
    "<div id=c4 class=\"post-tit post-titlf post-title\"></div>"
    "<div id=c5 class=\"\tpost-title\fpost-item\r\nabcde\"></div>"
    "<div id=c6 class=\"pppp ppppp p\"></div>"
    "<div id=c7 class=\"POST-TITLE Post-Item\"></div>"
    "<div id=c8 class=\"post-title\" class=\"post-item\"></div>"
    "<svg id=c9 class=\"post-item\"><a id=c10 xlink:class=\"post-item\"></a></svg>"
    "<div id=c11 class=\"post_title abcdefghijklmnoq abcdefghijklmnopqr\"></div>";

TEST(Selector, ClassWordsMatchAsWholeWords) {
    // Without a doctype the page is read in quirks mode; with one, not.
    const std::string noQuirks = std::string("<!DOCTYPE html>") + kClassLists;
    // The near misses carry the test. ".abcde" must find c5 alone, although abcdefgh in c2 begins
    // with it, and ".ppp" must find nothing among pppp, ppppp and p. For ".post-item", c8 is left
    // out because its second class attribute is dropped, c7 because of its capitals, and c10
    // because xlink:class is not the class attribute.
    const MatchCase cases[] = {
        {kClassLists, ".ab", "c1"},
        {kClassLists, ".abc", "c1"},
        {kClassLists, ".a", ""},
        {kClassLists, ".abcd", "c2"},
        {kClassLists, ".abcdefgh", "c2"},
        {kClassLists, ".abcdefg", ""},
        {kClassLists, ".abcde", "c5"},
        {kClassLists, ".post-title", "c4 c5 c8"},
        {kClassLists, ".post-item", "c5 c9"},
        {kClassLists, ".post-title-sep", "c3"},
        {kClassLists, ".post-tit", "c4"},
        {kClassLists, ".p", "c6"},
        {kClassLists, ".pppp", "c6"},
        {kClassLists, ".ppppp", "c6"},
        {kClassLists, ".ppp", ""},
        {kClassLists, ".POST-TITLE", "c7"},
        {kClassLists, ".post-item.post-title", "c5"},
        {kClassLists, ".Post-Item", "c7"},
        {kClassLists, "[class~=post-item]", "c5 c9"},
        {kClassLists, "[CLASS~=post-item]", "c5"},  // as written on SVG elements
        // 9 to 16 bytes, decoys that differ in one byte at the start, middle or end
        {kClassLists, ".post_title", "c11"},
        {kClassLists, ".abcdefghijklmnoq", "c11"},
        {kClassLists, ".abcdefghijklmnop", ""},
        {kClassLists, ".abcdefgh-jklmnoq", ""},
        {kClassLists, ".bbcdefghijklmnoq", ""},
        {kClassLists, ".abcdefghijklmnopqr", "c11"},
        {kClassLists, ".abcdefghijklmnopq", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Matches(c.page, c.selector), c.want) << "selector " << c.selector;
        // The expected ids hold for both modes, as the doctype adds no element. This check ignores
        // the page of the row and uses the kClassLists text, so a row with another page would not
        // fit in this table.
        EXPECT_EQ(Matches(noQuirks.c_str(), c.selector), c.want) << "no quirks: " << c.selector;
    }
}

TEST(Selector, RejectsBadSelectors) {
    // Several entries sit close to forms the tables above accept. "[x=]" lacks a value where
    // "[class='']" has an empty one; ".1a" is refused though "#123" is not; "+ 2" has a blank
    // after a leading sign, while "3n - 1" may have blanks around its operator. :not takes a
    // single simple selector, so ".a.b" inside it is refused, whereas chaining two :not parts is
    // allowed.
    const char* bad[] = {
        "",
        "   ",
        "a,",
        ",a",
        "a,,b",
        "a >",
        "> a",
        "a > > b",
        "a ~",
        ".",
        "#",
        ".1a",
        "a.",
        "a*",
        "a)",
        "a{",
        "a\\",
        "[",
        "[x",
        "[x=]",
        "[x=y",
        "[x~y]",
        "[x='abc]",
        "[x=\"a\nb\"]",
        "[x=y i]",
        "[1x]",
        "svg|a",
        "*|a",
        "|a",
        "[ns|x]",
        "a:hover",
        "a:lang(en)",
        "a::before",
        "a:before",
        ":nth-child",
        ":nth-child()",
        ":nth-child(n+)",
        ":nth-child(+ 2)",
        ":nth-child(2n 1)",
        ":nth-child(n5)",
        ":nth-child(foo)",
        ":nth-child(2",
        ":not",
        ":not()",
        ":not(a b)",
        ":not(.a.b)",
        ":not(:not(a))",
        ":not(a",
    };
    // Parsing alone must refuse the text, before any document is involved. An exception of an
    // unrelated type would fail the check as well.
    for (const char* selector : bad)
        EXPECT_THROW(selector::Selector::Parse(selector), std::invalid_argument)
            << "selector \"" << selector << "\"";
}

TEST(Selector, ErrorNamesTheSelectorAndThePlace) {
    try {
        // Counting from 0, the colon of ":hover" is at offset 7: "ul > " takes 0 to 4 and "li"
        // takes 5 and 6.
        selector::Selector::Parse("ul > li:hover");
        // Reached only when Parse returns normally; without it a selector wrongly accepted would
        // let the test pass with nothing checked.
        FAIL() << "no exception";
    } catch (const std::invalid_argument& e) {
        // what() returns a C string, so the text is compared with EXPECT_STREQ; EXPECT_EQ would
        // compare the two pointers. The whole message is fixed here, so rewording it means
        // changing this test.
        EXPECT_STREQ(e.what(),
                     "invalid CSS selector \"ul > li:hover\": unsupported pseudo-class :hover at "
                     "offset 7");
    }
}

TEST(Selector, MatchesSingleElementsAgainstTheWholeDocument) {
    html::Document doc = html::Document::Parse("<div class=a><p><b id=x></b></p></div>");
    html::Node b = selector::Selection::Root(doc).Find("#x").Nodes().at(0);
    // The match is asked of b alone, yet the selector needs an ancestor two levels up, so matching
    // has to climb from the element through its parents.
    EXPECT_TRUE(selector::Selector::Parse(".a b").Matches(b));
    EXPECT_TRUE(selector::Selector::Parse("div > p > b:only-child").Matches(b));
    // The p stands between the div and b, so the child combinator must fail where the descendant
    // one above succeeds.
    EXPECT_FALSE(selector::Selector::Parse(".a > b").Matches(b));
    // Only elements match, even the universal selector.
    EXPECT_FALSE(selector::Selector::Parse("*").Matches(doc.Root()));
    // A default-constructed node stands for no element; matching it must give false rather than
    // fail.
    EXPECT_FALSE(selector::Selector::Parse("*").Matches(html::Node()));
    // Source gives back the text exactly as passed in, outer and doubled blanks included, although
    // they make no difference to what is matched.
    EXPECT_EQ(selector::Selector::Parse(" .a  b ").Source(), " .a  b ");
}

}  // namespace
