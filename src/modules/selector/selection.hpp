#pragma once
// A list of nodes of one parsed Document, queried with CSS selectors.

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "modules/html/html.hpp"
#include "modules/selector/selector.hpp"

namespace selector {

using html::Document;
using html::Node;

// The most bytes the text or an attribute value of a selection holds: 1 MiB,
// far beyond what one message can carry. Without it, the text of nested
// matches (each repeating the text of the matches inside it) could grow with
// the square of the nesting, and a page could hand over an href of millions
// of bytes.
inline constexpr std::size_t kTextCeilingBytes = 1'048'576;

// Non-owning: the Document must outlive every Selection made from it.
// The nodes are always in document order and distinct: a Selection comes only
// from Root, Find or Each, which keep that order.
class Selection {
  public:
    Selection() = default;  // empty

    // The root selection of `document`: it holds the document node. Finding
    // from it with the text of a selector the parse noted the matches of
    // (ParseNotes) gives those.
    static Selection Root(const Document& document);

    // All elements among the descendants of this selection's nodes (not the
    // nodes themselves) that match `selector`, in document order, each once.
    // The selector is matched against the whole document, so an ancestor or
    // sibling that it names may lie outside this selection. Empty when
    // nothing matches or this selection is empty. The text form throws
    // std::invalid_argument for a bad selector (see Selector::Parse).
    Selection Find(std::string_view selector) const;
    Selection Find(const Selector& selector) const;

    // What Find gives for each of `selectors`, in the same order, found in
    // one walk over the descendants instead of one walk per selector.
    std::vector<Selection> FindEach(std::span<const Selector> selectors) const;
    // As FindEach, with matchers that the caller keeps, one per selector: what
    // they remember of the document serves every later call, so that
    // searching many selections of one page costs time linear in the page,
    // not in the selections times the page's depth. Every matcher must have
    // been used on this selection's document only.
    std::vector<Selection> FindEachWith(std::span<Matcher> matchers) const;
    // As FindEachWith, into `found` (made one selection per matcher, in the
    // same order), whose lists keep their memory from call to call: reading
    // many small selections with one `found` allocates nothing once its
    // lists have grown to the largest.
    void FindEachWith(std::span<Matcher> matchers, std::vector<Selection>& found) const;

    // For each node in turn, the data of every text node among its
    // descendants in document order, joined with nothing between. Comments
    // and markup add nothing; the bytes are not trimmed, folded or checked.
    // At most the first kTextCeilingBytes of that text (or `ceilingBytes`):
    // when it is longer, it is cut there, or just before a valid UTF-8
    // sequence that the cut would split, and the walk stops at the ceiling.
    // Each text node is visited once, however deeply the nodes nest, so the
    // time is linear in the page.
    std::string Text() const { return Text(kTextCeilingBytes); }
    std::string Text(std::size_t ceilingBytes) const;

    // The value of attribute `name` on the first node; empty text when the
    // selection is empty or that node lacks the attribute. HTML elements
    // match `name` ASCII case-insensitively. Cut at kTextCeilingBytes (or
    // `ceilingBytes`) as Text is.
    std::string Attr(std::string_view name) const { return Attr(name, kTextCeilingBytes); }
    std::string Attr(std::string_view name, std::size_t ceilingBytes) const;

    // Calls `step` for every node in order, with its 0-based index and a
    // selection that holds just that node.
    void Each(const std::function<void(int index, const Selection& one)>& step) const;

    std::size_t Size() const { return nodes_.size(); }
    bool Empty() const { return nodes_.empty(); }
    // The nodes themselves, for walking the tree from them. A temporary
    // selection hands its list over, so `for (Node n : x.Find(s).Nodes())`
    // is safe.
    const std::vector<Node>& Nodes() const& { return nodes_; }
    std::vector<Node> Nodes() && { return std::move(nodes_); }

  private:
    explicit Selection(std::vector<Node> nodes) : nodes_(std::move(nodes)) {}
    std::vector<Node> nodes_;
    const Document* document_ = nullptr;  // set in a root selection only
};

}  // namespace selector
