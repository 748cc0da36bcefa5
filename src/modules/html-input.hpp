#pragma once
// Byte-level work on an HTML document's input before and after the parser
// sees it: line ends, the points where the input may be split into chunks,
// and the extent of raw text.

#include <cstddef>
#include <string>
#include <string_view>

namespace html {

// The input stream's preprocessing (WHATWG HTML): every CR LF pair and every
// lone CR becomes one LF. Nothing else changes.
std::string NormaliseLineEnds(std::string_view bytes);

// The end of the chunk that begins at `begin`: the first cut point at or
// after begin + minBytes, or input.size() when there is none. A cut point
// is a "<" followed by a letter or "/" that comes straight after at least 16
// bytes of plain tags ("<name ...>" or "</name ...>" holding no "<", "&" or
// "!", and quotes only in pairs), or after plain tags back to the start.
// There the parser's tokenizer carries nothing across the cut that it
// mishandles across chunks: no character reference, no tag name, no
// multi-byte character, no look-ahead of a markup declaration or DOCTYPE.
std::size_t NextChunkEnd(std::string_view input, std::size_t begin, std::size_t minBytes);

// The end (one past the ">") of the start tag whose name ends just before
// `nameEnd`, by the tokenizer's attribute states, or npos when the input
// ends first.
std::size_t StartTagEnd(std::string_view input, std::size_t nameEnd);

// The end of the raw text of an element named `name` (lower-case ASCII)
// whose content starts at `begin`: the first "</" + name (ASCII case
// insensitive) followed by a tab, LF, FF, space, "/" or ">", or the end
// of the input. Expects line ends already normalised.
std::size_t RawTextEnd(std::string_view input, std::size_t begin, std::string_view name);

// Raw text as the tokenizer emits it: each NUL byte becomes U+FFFD.
std::string RawTextCharacters(std::string_view raw);

}  // namespace html
