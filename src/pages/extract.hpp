#pragma once
// The selector work of the two page checks: which elements of a page are the
// news items, and which texts and links they carry. Texts come out exactly as
// the page holds them (character references decoded, nothing trimmed).

#include <string>
#include <string_view>
#include <vector>

#include "modules/html/html.hpp"
#include "modules/selector/selection.hpp"

namespace pages {

// School home page: the first entry of each news teaser list.
selector::Selection SchoolEntries(const html::Document& page);
std::string SchoolTitle(const selector::Selection& entries);    // "a h4"
std::string SchoolSummary(const selector::Selection& entries);  // "a .news-summary"
std::string SchoolHref(const selector::Selection& entries);     // href of the first "a"

// Town news page: the news items in page order, and what one item carries.
// The items' selector, which the check has the parse note the matches of.
inline constexpr std::string_view kTalbrunnItemSelector = ".post-item";
selector::Selection TalbrunnItems(const html::Document& page);
struct TalbrunnItem {
    std::string date;     // ".date_label"
    std::string title;    // ".post-title"
    std::string href;     // href of the first ".post-title a"
    std::string excerpt;  // ".post-excerpt"
};
TalbrunnItem ReadTalbrunnItem(const selector::Selection& item);

// Reads the items of one page in turn, as ReadTalbrunnItem does, keeping what its
// selectors learnt of the page between items (which ancestors of a link are
// no title), so that reading every item costs time linear in the page. One
// reader per page: the page must outlive it, and it must read items of that
// page only.
class TalbrunnItemReader {
  public:
    TalbrunnItemReader();
    TalbrunnItem Read(const selector::Selection& item);

  private:
    std::vector<selector::Matcher> matchers_;
    std::vector<selector::Selection> found_;  // what the matchers found in the last item
};

}  // namespace pages
