#include "pages/extract.hpp"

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

TownItem ReadTownItem(const html::Selection& item) {
    // Compiled once: a page has many items.
    static const html::Selector date = html::Selector::Parse(".date_label");
    static const html::Selector title = html::Selector::Parse(".post-title");
    static const html::Selector link = html::Selector::Parse(".post-title a");
    static const html::Selector excerpt = html::Selector::Parse(".post-excerpt");
    TownItem out;
    out.date = item.Find(date).Text();
    out.title = item.Find(title).Text();
    out.href = item.Find(link).Attr("href");
    out.excerpt = item.Find(excerpt).Text();
    return out;
}

}  // namespace pages
