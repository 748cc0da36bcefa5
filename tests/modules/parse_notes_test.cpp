// Matches noted while parsing: finding from the root reads them, and gives
// what testing every element gives, however the tree builder moved elements.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modules/html/html.hpp"
#include "modules/selector/parse-notes.hpp"
#include "modules/selector/selection.hpp"

namespace {

// Note() is dereferenced unchecked, so the notes must come from a selector that can be noted. The
// parse result is dereferenced as well, so the page must stay within the default limits.
html::Document ParseNoting(const std::string& page, const selector::ParseNotes& notes) {
    return std::move(*html::Document::ParseWithin(page, html::ParseLimits{}, *notes.Note()));
}

// What testing every element finds (the Selector overload reads no notes).
std::vector<html::Node> TestingEvery(const html::Document& page, const std::string& text) {
    return selector::Selection::Root(page).Find(selector::Selector::Parse(text)).Nodes();
}

struct Case {
    const char* what;
    std::string page;
    bool notesHold;  // the parse's notes are read, not every element
};

TEST(ParseNotes, FindFromTheRootGivesWhatTestingEveryElementGives) {
    const std::string item = ".post-item";
    // The pages differ in whether elements end up in the order their tags were read. In the foster
    // parenting case the tags come as 1, 2, 3, 4, but the i element is moved before the table, so
    // document order is 1, 3, 2, 4 and the notes are not used.
    const std::vector<Case> cases = {
        {"ordinary items", "<div class=post-item>a</div><p><span class='x post-item'>b</span>",
         true},
        {"none", "<p class=post-items>a</p><p class=item>b</p>", true},
        {"in head and after it", "<head><meta class=post-item></head><p class=post-item>", true},
        {"moved before a table (foster parenting)",
         "<div class=post-item>1</div><table><tr><td><b class=post-item>2</b></td></tr>"
         "<i class=post-item>3</i><tr><td>x</td></tr></table><p class=post-item>4",
         false},
        {"reopened formatting element (adoption agency)",
         "<b class=post-item>1<p class=post-item>2</b>3<i class=post-item>4</p>5", false},
        {"attributes added to the body by a second start tag",
         "<p class=post-item>1</p><body class=post-item><p>2", false},
        {"attributes added to the html element", "<p class=post-item>1</p><html class=post-item>",
         false},
        {"body replaced by a frameset", "<body class=post-item><frameset class=post-item>", true},
        {"template and select",
         "<template><p class=post-item>1</template>"
         "<select><option class=post-item>2</select>",
         true},
        {"SVG and MathML",
         "<svg><g class=post-item/><foreignObject><p class=post-item>"
         "</foreignObject></svg><math><mi class=post-item></math>",
         true},
        {"class and id lists", "<p class='  post-item\tx'>1</p><p class=post-item id=post-item>2",
         true},
    };
    // One object serves the parses of all pages in turn, so matches noted for one page must not
    // show up in the next.
    const selector::ParseNotes notes(item);
    ASSERT_NE(notes.Note(), nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        html::Document page = ParseNoting(c.page, notes);
        // Find with the selector's text may read the notes. The node lists are compared whole, so
        // a wrong order or a repeated element fails as well as a missing one.
        EXPECT_EQ(selector::Selection::Root(page).Find(item).Nodes(), TestingEvery(page, item));
        // The comparison above also holds when the notes are dropped, so this check is what shows
        // which of the two ways was taken.
        EXPECT_EQ(page.Noted(item) != nullptr, c.notesHold);
        // Another selector's text reads no notes.
        EXPECT_EQ(page.Noted(".post-title"), nullptr);
    }
}

// Name, class and id can be judged from the element alone, also inside :not(). Ancestors,
// siblings, positions and emptiness cannot, and an attribute selector is not noted either. One
// such part rules out the whole list, as in ".a, p:empty".
TEST(ParseNotes, OnlySelectorsOfAnElementsOwnNameClassAndIdAreNoted) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {".post-item", true},
        {"article.post-item", true},
        {"#main", true},
        {"div, .a:not(.b)", true},
        {"*", true},
        {".a .b", false},
        {"li:first-of-type", false},
        {"[href]", false},
        {"div > p", false},
        {".a, p:empty", false},
    };
    for (const auto& [text, notable] : cases)
        EXPECT_EQ(selector::ParseNotes(text).Note() != nullptr, notable) << text;
}

// A page whose noted elements lie deeper than checking their order may walk
// is read by testing every element, with the same result.
TEST(ParseNotes, NotesTooCostlyToCheckAreNotRead) {
    // The div elements are never closed, so each lies inside the one before it. The depth is a
    // multiple of the constant, so the page grows with it: at 4 times the constant, the average
    // depth is about twice the constant.
    std::string page;
    for (std::size_t i = 0; i < 4 * html::kNoteCheckStepsPerElement; ++i)
        page += "<div class=post-item>";
    const selector::ParseNotes notes(".post-item");
    html::Document parsed = ParseNoting(page, notes);
    EXPECT_EQ(parsed.Noted(".post-item"), nullptr);
    // With the notes refused, the search must still find every nested div.
    EXPECT_EQ(selector::Selection::Root(parsed).Find(".post-item").Size(),
              4 * html::kNoteCheckStepsPerElement);
}

}  // namespace
