#pragma once
// Generated pages shaped like the two watched sites, for benchmarks: full
// HTML5 documents with scripts, styles, menus and filler around the news.
// The same arguments always give the same page.

#include <cstddef>
#include <string>

namespace bench {

// The town's news page: about `bytes` long (a little more), with as many
// `article.post-item` items as fit, each with a ".date_label", a
// ".post-title a[href]" and a ".post-excerpt".
std::string TownPage(std::size_t bytes);

// The school's home page: about `bytes` long, with two ".news-teaser ul"
// lists of `entries` items each, and menus, sections and lists elsewhere.
std::string SchoolPage(std::size_t bytes, std::size_t entries = 8);

}  // namespace bench
