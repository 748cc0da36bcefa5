#pragma once
// Generated texts and markup for the message and rendering benchmarks. The
// same arguments always give the same text.

#include <cstddef>
#include <string>
#include <string_view>

namespace bench {

// Scraped text as a page check hands it over: words in German, umlauts,
// line feeds and tabs of the page's indentation, now and then "&", "<"
// and quotes. About `bytes` long.
std::string ScrapedText(std::size_t bytes);

// `depth` copies of `open`, "x", then `depth` copies of `close`: for example
// ("<span>", "</span>") nests that many elements, each inside the one before.
std::string Nested(std::string_view open, std::string_view close, std::size_t depth);

// About `bytes` of random markup: start and end tags of the elements the
// rendering knows (and some it does not), attributes, text, character
// references and comments, nested and misnested at random.
std::string RandomTags(std::size_t bytes);

}  // namespace bench
