// Selection: finding with selectors below a list of nodes, in document order
// and without repeats, and reading text and attributes within a byte ceiling.
#include "modules/selector/selection.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "modules/selector/element-facts.hpp"
#include "modules/selector/node-access.hpp"
#include "modules/text/text.hpp"

namespace selector {

using html::Document;
using html::Node;
namespace {

// The node after `node` in document order within the subtree of `scope`
// (which `node` lies inside), or no node. Iterative, so depth costs no stack.
Node NextWithin(Node node, Node scope) {
    if (Node child = access::FirstChild(node)) return child;
    while (node && node != scope) {
        if (Node sibling = access::NextSibling(node)) return sibling;
        node = access::Parent(node);
    }
    return {};
}

constexpr std::size_t kLongestUtf8Sequence = 4;

// The length of the well-formed UTF-8 sequence (RFC 3629) that starts at
// `at` in `text`, or 0 when none does (an ASCII byte counts as none too).
std::size_t ValidSequenceAt(std::string_view text, std::size_t at) {
    auto byte = [&](std::size_t i) {
        return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0u;
    };
    auto in = [](unsigned b, unsigned low, unsigned high) { return b >= low && b <= high; };
    unsigned lead = byte(0);
    std::size_t length = 0;
    unsigned low = 0x80, high = 0xBF;  // the range of the second byte
    if (in(lead, 0xC2, 0xDF)) {
        length = 2;
    } else if (in(lead, 0xE0, 0xEF)) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (in(lead, 0xF0, 0xF4)) {
        length = 4;
        if (lead == 0xF0) low = 0x90;   // no overlong forms
        if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    if (!in(byte(1), low, high)) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (!in(byte(i), 0x80, 0xBF)) return 0;
    return length;
}

// `text` cut to `ceiling` bytes, or fewer so as not to split a valid UTF-8
// sequence; unchanged when it is not longer.
std::string CutAtCeiling(std::string text, std::size_t ceiling) {
    if (text.size() <= ceiling) return text;
    std::size_t cut = ceiling;
    // A sequence that the cut would split starts at most three bytes before it.
    for (std::size_t back = 1; back < kLongestUtf8Sequence && back <= ceiling; ++back) {
        std::size_t start = ceiling - back;
        if (std::size_t length = ValidSequenceAt(text, start); length > back) {
            cut = start;
            break;
        }
    }
    text.resize(cut);
    return text;
}

// Calls `visit` for every element among the descendants of `scopes` (a list
// in document order without repeats), in document order, each once. A scope
// that lies inside an earlier scope's subtree is met while walking that
// subtree and skipped as a scope of its own.
template <typename Visit>
void VisitDescendantElements(const std::vector<Node>& scopes, Visit visit) {
    std::size_t next = 0;
    const std::size_t count = scopes.size();
    while (next < count) {
        Node scope = scopes[next++];
        for (Node node = access::FirstChild(scope); node; node = NextWithin(node, scope)) {
            if (next < count && node == scopes[next]) ++next;
            if (access::IsElement(node)) visit(node);
        }
    }
}

// The text nodes under a selection's nodes, read once: `runs` holds every
// non-empty text node among the descendants of the outermost nodes in
// document order, and each node's text is the runs of its range. A node
// nested in another's subtree has a range inside that one's, so nested
// matches share their runs instead of walking their subtrees again.
struct TextRuns {
    struct Run {
        const char* data;
        std::size_t end;  // the bytes of all runs up to and including this one
    };
    struct Range {
        std::size_t first = 0, last = 0;  // runs [first, last)
    };
    std::vector<Run> runs;
    std::vector<Range> ranges;  // one per node, in the nodes' order

    std::size_t BytesBefore(std::size_t run) const { return run == 0 ? 0 : runs[run - 1].end; }
    std::string_view Data(std::size_t run) const {
        return std::string_view(runs[run].data, runs[run].end - BytesBefore(run));
    }
};

// Reads the runs of `nodes` (in document order, without repeats) until they
// hold at least `wantedBytes`. Nothing past that point can reach the first
// `wantedBytes` of the joined text: every run read so far is part of the text
// of an outermost node, so the nodes' texts up to there already hold that
// many bytes, in their final order. Ranges still open there end there.
TextRuns CollectTextRuns(const std::vector<Node>& nodes, std::size_t wantedBytes) {
    TextRuns out;
    out.ranges.resize(nodes.size());
    std::vector<std::size_t> open;  // indices into `nodes` whose subtree the walk is in
    std::size_t bytes = 0;
    std::size_t next = 0;
    const std::size_t count = nodes.size();
    auto full = [&] { return bytes >= wantedBytes; };
    while (next < count && !full()) {
        const std::size_t outer = next++;
        const Node scope = nodes[outer];
        out.ranges[outer].first = out.runs.size();
        Node node = access::FirstChild(scope);
        while (node && !full()) {
            if (access::IsText(node)) {
                std::string_view data = access::TextData(node);
                if (!data.empty()) {
                    bytes += data.size();
                    out.runs.push_back({data.data(), bytes});
                }
            }
            // A node's range holds its descendants' runs only.
            if (next < count && node == nodes[next]) {
                out.ranges[next].first = out.runs.size();
                open.push_back(next++);
            }
            if (Node child = access::FirstChild(node)) {
                node = child;
                continue;
            }
            // Leave the node and every ancestor whose last descendant it is,
            // closing the ranges of those that are selected.
            while (node) {
                if (!open.empty() && nodes[open.back()] == node) {
                    out.ranges[open.back()].last = out.runs.size();
                    open.pop_back();
                }
                if (Node sibling = access::NextSibling(node)) {
                    node = sibling;
                    break;
                }
                node = access::Parent(node);
                if (node == scope) node = {};
            }
        }
        for (std::size_t index : open) out.ranges[index].last = out.runs.size();
        open.clear();
        out.ranges[outer].last = out.runs.size();
    }
    // Nodes never reached (the text was long enough before them) have
    // empty ranges.
    return out;
}

// The text of the one node `scope`: its descendant text nodes' data in
// document order, read until it holds `wantedBytes`. What Text gives for a
// selection of one node, without the runs and ranges that nested nodes need.
// The size is counted first, so that the text is allocated once rather than
// grown piece by piece.
std::string TextOfOneNode(Node scope, std::size_t wantedBytes) {
    std::size_t size = 0;
    for (Node node = access::FirstChild(scope); node && size < wantedBytes;
         node = NextWithin(node, scope))
        if (access::IsText(node)) size += access::TextData(node).size();
    std::string text;
    text.reserve(std::min(size, wantedBytes));
    for (Node node = access::FirstChild(scope); node; node = NextWithin(node, scope)) {
        if (!access::IsText(node)) continue;
        std::string_view data = access::TextData(node);
        text.append(data.substr(0, wantedBytes - text.size()));
        if (text.size() == wantedBytes) break;
    }
    return text;
}

}  // namespace

Selection Selection::Root(const Document& document) {
    Selection root(std::vector<Node>{document.Root()});
    root.document_ = &document;
    return root;
}

Selection Selection::Find(std::string_view selector) const {
    // Every element of the page that the selector matches, noted while parsing.
    if (document_)
        if (const std::vector<Node>* noted = document_->Noted(selector)) return Selection(*noted);
    if (nodes_.empty()) {
        Selector::Parse(selector);  // a bad selector is reported all the same
        return {};
    }
    return Find(Selector::Parse(selector));
}

Selection Selection::Find(const Selector& selector) const {
    Matcher matcher(selector);
    std::vector<Node> found;
    VisitDescendantElements(nodes_, [&](Node element) {
        detail::ElementFacts facts(element);
        if (matcher.Matches(facts)) found.push_back(element);
    });
    return Selection(std::move(found));
}

std::vector<Selection> Selection::FindEach(std::span<const Selector> selectors) const {
    std::vector<Matcher> matchers;
    matchers.reserve(selectors.size());
    for (const Selector& selector : selectors) matchers.emplace_back(selector);
    return FindEachWith(matchers);
}

std::vector<Selection> Selection::FindEachWith(std::span<Matcher> matchers) const {
    std::vector<Selection> found;
    FindEachWith(matchers, found);
    return found;
}

void Selection::FindEachWith(std::span<Matcher> matchers, std::vector<Selection>& found) const {
    found.resize(matchers.size());
    for (Selection& one : found) {
        one.nodes_.clear();
        one.document_ = nullptr;  // a find result, whatever the list held before
    }
    VisitDescendantElements(nodes_, [&](Node element) {
        detail::ElementFacts facts(element);  // shared by the matchers
        for (std::size_t i = 0; i < matchers.size(); ++i)
            if (matchers[i].Matches(facts)) found[i].nodes_.push_back(element);
    });
}

std::string Selection::Text(std::size_t ceilingBytes) const {
    // Up to three bytes beyond the ceiling tell whether the cut splits a
    // valid sequence; the reading stops once they are known.
    constexpr std::size_t lookahead = kLongestUtf8Sequence - 1;
    const std::size_t wanted =
        ceilingBytes <= SIZE_MAX - lookahead ? ceilingBytes + lookahead : SIZE_MAX;
    // A page's items mostly hold one date, title and excerpt each.
    if (nodes_.size() == 1) return CutAtCeiling(TextOfOneNode(nodes_[0], wanted), ceilingBytes);
    TextRuns runs = CollectTextRuns(nodes_, wanted);
    std::size_t size = 0;
    for (const TextRuns::Range& range : runs.ranges) {
        size += runs.BytesBefore(range.last) - runs.BytesBefore(range.first);
        if (size >= wanted) break;
    }
    std::string text;
    text.reserve(std::min(size, wanted));
    // Each run appended adds at least one byte, so this stops within the
    // ceiling however many matches repeat the same runs.
    for (const TextRuns::Range& range : runs.ranges) {
        for (std::size_t run = range.first; run < range.last; ++run) {
            text.append(runs.Data(run).substr(0, wanted - text.size()));
            if (text.size() == wanted) return CutAtCeiling(std::move(text), ceilingBytes);
        }
    }
    return CutAtCeiling(std::move(text), ceilingBytes);
}

std::string Selection::Attr(std::string_view name, std::size_t ceilingBytes) const {
    if (nodes_.empty()) return {};
    Node first = nodes_.front();
    std::optional<std::string_view> value;
    bool lower =
        std::none_of(name.begin(), name.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
    if (name.empty()) {
        value = first.Attr(name);  // which skips attributes without a name
    } else if (lower || !first.IsHtmlElement()) {
        value = access::Attr(first, name);
    } else {
        std::string key(name);
        for (char& c : key) c = text::AsciiLower(c);
        value = access::Attr(first, key);
    }
    if (!value) return {};
    // As for texts: the bytes up to the ceiling, and what tells whether the
    // cut splits a valid sequence.
    constexpr std::size_t lookahead = kLongestUtf8Sequence - 1;
    const std::size_t wanted =
        ceilingBytes <= SIZE_MAX - lookahead ? ceilingBytes + lookahead : SIZE_MAX;
    return CutAtCeiling(std::string(value->substr(0, wanted)), ceilingBytes);
}

void Selection::Each(const std::function<void(int index, const Selection& one)>& step) const {
    // One list for all the steps: each sees its own node alone, and a copy it
    // keeps is its own.
    Selection one(std::vector<Node>(1));
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
        one.nodes_[0] = nodes_[i];
        step(static_cast<int>(i), one);
    }
}

}  // namespace selector
