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
    TownItem out;
    out.date = item.Find(".date_label").Text();
    out.title = item.Find(".post-title").Text();
    out.href = item.Find(".post-title a").Attr("href");
    out.excerpt = item.Find(".post-excerpt").Text();
    return out;
}

}  // namespace pages
