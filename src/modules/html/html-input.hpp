#pragma once
// Byte-level work on an HTML document's input before and after the parser
// sees it: line ends, the points where the input may be split into chunks,
// and the extent of raw text.

#include <cstddef>
#include <string>
#include <string_view>

namespace html {

// The input stream's preprocessing (WHATWG HTML): every CR LF pair and every
// lone CR becomes one LF. Nothing else changes. Without a CR in `bytes`,
// `bytes` itself comes back and `storage` is left alone; otherwise the text
// is written to `storage` and a view of it comes back.
std::string_view NormaliseLineEnds(std::string_view bytes, std::string& storage);

// How far past the least chunk size a chunk looks for a cut point before it
// settles for a lesser one (see NextChunkEnd).
inline constexpr std::size_t kCutPointSearchBytes = 2048;

// The end of the chunk that begins at `begin`: the first cut point at or
// after begin + minBytes, or input.size() when there is none. A cut point is
// a "<" that starts a tag, an end tag or a markup declaration, or an "&"
// right after a ">", where the parser carries the token it is in across the
// cut as it would in one piece: none comes right after a character reference
// that the cut would end ("&" and then only letters, digits and "#"), within
// 16 bytes after a "<!" that does not begin a comment, inside a DOCTYPE or
// within 8 bytes after the ">" that ends one. The tree then does not depend
// on where the input is cut.
//
// A page can be made to have no cut points (an "&amp" or a "<!x>" after
// every start tag). To keep every chunk short, a chunk that has found none
// within searchBytes past its least size ends before the next start tag
// ("<" and a letter) that only ends a character reference, and after twice
// searchBytes before any start tag. Markup that holds no "<", ">" or "&" for
// four times searchBytes past the least size (a tag of millions of
// attributes, a long text) is cut before a blank there. Only at such a cut
// can the tree differ from the one-piece tree: a reference the cut ends may
// be read as text, a markup declaration the cut splits may run on to the next
// ">", and a DOCTYPE longer than a chunk may lose its identifiers.
std::size_t NextChunkEnd(std::string_view input, std::size_t begin, std::size_t minBytes,
                         std::size_t searchBytes = kCutPointSearchBytes);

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
