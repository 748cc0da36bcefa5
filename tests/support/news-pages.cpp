// The test builder of the two news pages' HTML.

#include "support/news-pages.hpp"

namespace testing_support {

// Builds the two pages by plain concatenation. Nothing is escaped, so callers pass text that is
// already valid HTML, and can pass markup on purpose. A field set to "-" drops its element from a
// town item, while an empty string still writes an empty one. School pages take ready-made
// entries, normally from SchoolEntry.
std::string TownPage(const std::vector<NewsItem>& items) {
    std::string html =
        "<!DOCTYPE html><html><head><script>var x = '<div class=\"post-item\">';</script></head>"
        "<body><header><a class=\"post-title\" href=\"/menu\">Menu</a></header><main>";
    for (const auto& item : items) {
        html += "<article class=\"post-item\">";
        if (item.date != "-") html += "<span class=\"date_label\">" + item.date + "</span>";
        if (item.title != "-") {
            html += "<h2 class=\"post-title\">";
            // An href of "-" leaves the bare title inside the heading, so a title without a link
            // can be tested.
            html += item.href == "-" ? item.title
                                     : "<a href=\"" + item.href + "\">" + item.title + "</a>";
            html += "</h2>";
        }
        html += "<div class=\"post-excerpt\">" + item.excerpt + "</div></article>";
    }
    return html + "</main></body></html>";
}

std::string SchoolEntry(std::string_view title, std::string_view summary, std::string_view href) {
    return "<li><a href=\"" + std::string(href) + "\"><h4>" + std::string(title) +
           "</h4><div class=\"news-summary\">" + std::string(summary) + "</div></a></li>";
}

std::string SchoolPage(const std::vector<std::string>& firstEntries) {
    std::string html = "<!DOCTYPE html><html><head><title>Schule</title></head><body>";
    html += "<nav><ul><li><a href=\"/\"><h4>Menu</h4></a></li></ul></nav>";
    // Each entry gets a section of its own, so two entries give two lists of two items.
    for (const auto& entry : firstEntries)
        html += "<section class=\"news-teaser\"><ul>" + entry +
                SchoolEntry("Older", "old", "/old") + "</ul></section>";
    return html + "</body></html>";
}

}  // namespace testing_support
