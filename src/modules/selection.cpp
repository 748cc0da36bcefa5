#include "modules/selection.hpp"

#include <utility>

#include "modules/node-access.hpp"

namespace html {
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

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

Selection Selection::Root(const Document& document) {
    return Selection(std::vector<Node>{document.Root()});
}

Selection Selection::Find(std::string_view selector) const {
    if (nodes_.empty()) {
        Selector::Parse(selector);  // a bad selector is reported all the same
        return {};
    }
    return Find(Selector::Parse(selector));
}

Selection Selection::Find(const Selector& selector) const {
    Matcher matcher(selector);
    std::vector<Node> found;
    // Nodes are in document order, so a node that lies inside an earlier
    // node's subtree is met while walking that subtree and skipped as a scope
    // of its own: every element is visited once.
    std::size_t next = 0;
    const std::size_t count = nodes_.size();
    while (next < count) {
        Node scope = nodes_[next++];
        for (Node node = access::FirstChild(scope); node; node = NextWithin(node, scope)) {
            if (next < count && node == nodes_[next]) ++next;
            if (access::IsElement(node) && matcher.Matches(node)) found.push_back(node);
        }
    }
    return Selection(std::move(found));
}

std::string Selection::Text() const {
    std::string text;
    for (Node scope : nodes_) {
        for (Node node = access::FirstChild(scope); node; node = NextWithin(node, scope))
            if (access::IsText(node)) text += node.Data();
    }
    return text;
}

std::string Selection::Attr(std::string_view name) const {
    if (nodes_.empty()) return {};
    Node first = nodes_.front();
    std::string key(name);
    if (first.IsHtmlElement())
        for (char& c : key) c = AsciiLower(c);
    auto value = first.Attr(key);
    return value ? std::string(*value) : std::string();
}

void Selection::Each(const std::function<void(int index, const Selection& one)>& step) const {
    for (std::size_t i = 0; i < nodes_.size(); ++i)
        step(static_cast<int>(i), Selection(std::vector<Node>{nodes_[i]}));
}

}  // namespace html
