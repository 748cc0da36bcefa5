#pragma once
// The selector work of the two page checks: which elements of a page are the
// news items, and which texts and links they carry. Texts come out exactly as
// the page holds them (character references decoded, nothing trimmed).

#include <string>
#include <vector>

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

// Reads the items of one page in turn, as ReadTownItem does, keeping what its
// selectors learnt of the page between items (which ancestors of a link are
// no title), so that reading every item costs time linear in the page. One
// reader per page: the page must outlive it, and it must read items of that
// page only.
class TownItemReader {
  public:
    TownItemReader();
    TownItem Read(const html::Selection& item);

  private:
    std::vector<html::Matcher> matchers_;
};

}  // namespace pages
