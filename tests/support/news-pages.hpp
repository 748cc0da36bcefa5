#pragma once
// The one builder of the two news pages' HTML for tests: the town's list of
// news items and the school's home page with its teaser lists, in the markup
// the sites use.

#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

// One item of the town's news page.
struct NewsItem {
    std::string title;                  // no .post-title element when "-"
    std::string href = "/aktuelles/x";  // no link when "-"
    std::string date = "01.02.2024";    // no .date_label element when "-"
    std::string excerpt = "Text";
};

// The town's news page with `items` in page order, behind a script and a
// header that hold look-alikes of the item markup that must not count.
std::string TownPage(const std::vector<NewsItem>& items);

// A teaser list entry of the school's home page.
std::string SchoolEntry(std::string_view title, std::string_view summary, std::string_view href);

// The school's home page with one teaser list per entry; each list gets a
// second, older entry that must never be read, and a menu above holds a
// look-alike list item.
std::string SchoolPage(const std::vector<std::string>& firstEntries);

}  // namespace testing_support
