#pragma once
// The plain-text rendering of a message's HTML form, for Matrix clients that
// do not show formatted messages.

#include <string>
#include <string_view>

namespace message {

// Renders HTML as plain text with light Markdown-like marks. Tabs become
// four blanks; then the text is parsed as a whole document (WHATWG HTML,
// scripting enabled, bytes read as UTF-8 unchanged, CR LF and CR read as
// LF, raw-text elements such as noscript taken as written) and its nodes are
// rendered:
// - Text: its text without line feeds (inside "pre" they remain). Comments
//   and document types: nothing.
// - Siblings form a trimmed run: their renderings joined, with a line feed
//   before and after each of p, h1-h6, ol, ul, pre, blockquote, div, hr and
//   table, and Unicode White_Space removed from both ends. An element's
//   "content" below is the trimmed run of its children.
// - br: a line feed; hr: "\n---\n"; h1-h6: "#" times the level, a blank and
//   the children joined as they are (no line feeds added, nothing trimmed);
//   b/strong "**x**", i/em "_x_", s/strike/del "~~x~~", code/tt "`x`".
// - a: the link text; with an href that differs from it, "text (href)";
//   links to Matrix users, rooms and events as Matrix clients show them.
// - blockquote: every line of the content behind "> ".
// - ul: items "* x"; ol: items "N. x", numbered from the "start" attribute,
//   W the digits (sign left out) of start + child nodes - 1, each "N. "
//   followed by as many blanks as W exceeds the digits of N; continuation
//   lines of an item are indented by W + 2 blanks; items joined by line feeds.
// - pre: a fenced code block, "```" with the language of a leading
//   <code class="language-...">, the code ending with a line feed, "```".
// - template: nothing (its parsed content is not part of the document).
// - Any other element (u, ins, p, div, span, li, td, ...): its content.
// Deeply nested documents are rendered without recursion, in time linear in
// the size of the output. Never fails on any input.
std::string RenderPlainText(std::string_view html);

}  // namespace message
