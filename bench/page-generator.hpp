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

// The town's news page shaped like a real news site: about 20 KB of inline
// CSS in the head, and about 1,100 items per 2 MB, each an
// `article.post-item` with a date span, an `h3.post-title > a` and an
// excerpt of nested inline markup, comments and character references, among
// decoy classes that the selectors must not match.
std::string TownNewsSitePage(std::size_t bytes);

// The school's home page: about `bytes` long, with two ".news-teaser ul"
// lists of `entries` items each, and menus, sections and lists elsewhere.
std::string SchoolPage(std::size_t bytes, std::size_t entries = 8);

}  // namespace bench
