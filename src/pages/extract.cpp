#include "pages/extract.hpp"

#include <array>
#include <vector>

namespace pages {

html::Selection SchoolEntries(const html::Document& page) {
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

namespace {

// Compiled once: a page has many items.
const std::array<html::Selector, 4>& TownItemSelectors() {
    static const std::array<html::Selector, 4> selectors = {
        html::Selector::Parse(".date_label"), html::Selector::Parse(".post-title"),
        html::Selector::Parse(".post-title a"), html::Selector::Parse(".post-excerpt")};
    return selectors;
}

}  // namespace

TownItem ReadTownItem(const html::Selection& item) { return TownItemReader().Read(item); }

TownItemReader::TownItemReader() {
    const auto& selectors = TownItemSelectors();
    matchers_.reserve(selectors.size());
    for (const html::Selector& selector : selectors) matchers_.emplace_back(selector);
}

TownItem TownItemReader::Read(const html::Selection& item) {
    // One walk over the item finds all four.
    std::vector<html::Selection> found = item.FindEachWith(matchers_);
    TownItem out;
    out.date = found[0].Text();
    out.title = found[1].Text();
    out.href = found[2].Attr("href");
    out.excerpt = found[3].Text();
    return out;
}

}  // namespace pages
