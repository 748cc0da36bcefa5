#pragma once
// The selector work of the two page checks: which elements of a page are the
// news items, and which texts and links they carry. Texts come out exactly as
// the page holds them (character references decoded, nothing trimmed).

#include <string>

#include "modules/html/html.hpp"
#include "modules/selector/selection.hpp"

namespace pages {

// School home page: the first entry of each news teaser list.
html::Selection SchoolEntries(const html::Document& page);
std::string SchoolTitle(const html::Selection& entries);    // "a h4"
std::string SchoolSummary(const html::Selection& entries);  // "a .news-summary"
std::string SchoolHref(const html::Selection& entries);     // href of the first "a"

// Town news page: the news items in page order, and what one item carries.
html::Selection TownItems(const html::Document& page);
struct TownItem {
    std::string date;     // ".date_label"
    std::string title;    // ".post-title"
    std::string href;     // href of the first ".post-title a"
    std::string excerpt;  // ".post-excerpt"
};
TownItem ReadTownItem(const html::Selection& item);

}  // namespace pages
