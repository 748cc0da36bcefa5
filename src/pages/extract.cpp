// The selectors of the two checks applied to a parsed page: the school's
// first teaser entry and the talbrunn news items with their texts.
#include "pages/extract.hpp"

#include <array>
#include <vector>

namespace pages {

selector::Selection SchoolEntries(const html::Document& page) {
    return selector::Selection::Root(page).Find(".news-teaser ul li:first-of-type");
}

std::string SchoolTitle(const selector::Selection& entries) { return entries.Find("a h4").Text(); }

std::string SchoolSummary(const selector::Selection& entries) {
    return entries.Find("a .news-summary").Text();
}

std::string SchoolHref(const selector::Selection& entries) {
    return entries.Find("a").Attr("href");
}

selector::Selection TalbrunnItems(const html::Document& page) {
    return selector::Selection::Root(page).Find(kTalbrunnItemSelector);
}

namespace {

// Compiled once: a page has many items.
const std::array<selector::Selector, 4>& TalbrunnItemSelectors() {
    static const std::array<selector::Selector, 4> selectors = {
        selector::Selector::Parse(".date_label"), selector::Selector::Parse(".post-title"),
        selector::Selector::Parse(".post-title a"), selector::Selector::Parse(".post-excerpt")};
    return selectors;
}

}  // namespace

TalbrunnItem ReadTalbrunnItem(const selector::Selection& item) {
    return TalbrunnItemReader().Read(item);
}

TalbrunnItemReader::TalbrunnItemReader() {
    const auto& selectors = TalbrunnItemSelectors();
    matchers_.reserve(selectors.size());
    for (const selector::Selector& selector : selectors) matchers_.emplace_back(selector);
}

TalbrunnItem TalbrunnItemReader::Read(const selector::Selection& item) {
    // One walk over the item finds all four, into the lists of the last.
    item.FindEachWith(matchers_, found_);
    TalbrunnItem out;
    out.date = found_[0].Text();
    out.title = found_[1].Text();
    out.href = found_[2].Attr("href");
    out.excerpt = found_[3].Text();
    return out;
}

}  // namespace pages
