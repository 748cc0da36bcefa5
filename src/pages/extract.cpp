/*
 * Runs fixed CSS selectors over a parsed page and returns the raw texts and links. A caller first
 * selects the entries or items of the page, then passes that selection, or one item of it, to the
 * readers.
 */
#include "pages/extract.hpp"

#include <array>
#include <vector>

namespace pages {

html::Selection SchoolEntries(const html::Document& page) {
    // One li per matching list, so a page with several teaser lists gives a selection of several
    // entries.
    return html::Selection::Root(page).Find(".news-teaser ul li:first-of-type");
}

std::string SchoolTitle(const html::Selection& entries) { return entries.Find("a h4").Text(); }

std::string SchoolSummary(const html::Selection& entries) {
    return entries.Find("a .news-summary").Text();
}

std::string SchoolHref(const html::Selection& entries) { return entries.Find("a").Attr("href"); }

html::Selection TownItems(const html::Document& page) {
    return html::Selection::Root(page).Find(".post-item");
}

TownItem ReadTownItem(const html::Selection& item) {
    // Compiled once: a page has many items. One walk over the item finds all
    // four.
    static const std::array<html::Selector, 4> selectors = {
        html::Selector::Parse(".date_label"), html::Selector::Parse(".post-title"),
        html::Selector::Parse(".post-title a"), html::Selector::Parse(".post-excerpt")};
    // The results follow the order of the selectors, so the indexes below must change with the
    // array above.
    std::vector<html::Selection> found = item.FindEach(selectors);
    TownItem out;
    out.date = found[0].Text();
    out.title = found[1].Text();
    out.href = found[2].Attr("href");
    out.excerpt = found[3].Text();
    return out;
}

}  // namespace pages
