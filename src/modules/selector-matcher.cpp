#include <algorithm>
#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "modules/selector-program.hpp"
#include "modules/selector.hpp"

namespace html {
namespace selector_detail {

// Partial results of matching one selector in one document, keyed by node.
struct Caches {
    // For a descendant combinator, keyed by the subject's parent: whether that
    // element or one of its ancestors matches the selector's left-hand part.
    // For a general sibling combinator, the same along earlier siblings.
    std::vector<std::unordered_map<const myhtml_tree_node*, bool>> slots;
    // 1-based positions among element siblings (all, or of the same type),
    // counted from the start or from the end.
    std::unordered_map<const myhtml_tree_node*, std::int64_t> childFromStart, childFromEnd,
        typeFromStart, typeFromEnd;
};

namespace {

Node ParentElement(Node node) {
    Node parent = node.Parent();
    return parent && parent.IsElement() ? parent : Node();
}
Node PrevElement(Node node) {
    for (Node s = node.PrevSibling(); s; s = s.PrevSibling())
        if (s.IsElement()) return s;
    return {};
}
Node NextElement(Node node) {
    for (Node s = node.NextSibling(); s; s = s.NextSibling())
        if (s.IsElement()) return s;
    return {};
}
Node PrevOfType(Node node) {
    for (Node s = node.PrevSibling(); s; s = s.PrevSibling())
        if (s.SameType(node)) return s;
    return {};
}
Node NextOfType(Node node) {
    for (Node s = node.NextSibling(); s; s = s.NextSibling())
        if (s.SameType(node)) return s;
    return {};
}

// 1-based position of `node` along `step` (previous or next siblings of some
// kind). Fills the cache for every node it passes, so that counting all
// children of a parent costs time linear in their number.
std::int64_t Position(Node node, Node (*step)(Node),
                      std::unordered_map<const myhtml_tree_node*, std::int64_t>& cache) {
    std::vector<Node> chain;
    std::int64_t position = 0;
    for (Node cur = node; cur; cur = step(cur)) {
        if (auto it = cache.find(cur.Raw()); it != cache.end()) {
            position = it->second;
            break;
        }
        chain.push_back(cur);
    }
    for (std::size_t i = chain.size(); i-- > 0;) cache.emplace(chain[i].Raw(), ++position);
    return position;
}

// Whether some n >= 0 gives a * n + b == position.
bool NthMatches(std::int64_t a, std::int64_t b, std::int64_t position) {
    // Also keeps the remainder and division below from dividing by zero.
    if (a == 0) return position == b;
    std::int64_t diff = position - b;
    // For 2n+1 and position 5, diff is 4 and n is 2, a match. For -n+3, position 2 gives n = 1, a
    // match, but position 4 gives n = -1 and fails.
    return diff % a == 0 && diff / a >= 0;
}

bool HasWhitespace(std::string_view s) { return std::any_of(s.begin(), s.end(), IsWhitespace); }

bool ValueMatches(AttrOp op, std::string_view actual, std::string_view wanted) {
    switch (op) {
        case AttrOp::Exists:
            return true;
        case AttrOp::Equals:
            return actual == wanted;
        case AttrOp::Includes: {
            if (wanted.empty() || HasWhitespace(wanted)) return false;
            std::size_t i = 0;
            while (i < actual.size()) {
                while (i < actual.size() && IsWhitespace(actual[i])) ++i;
                std::size_t start = i;
                while (i < actual.size() && !IsWhitespace(actual[i])) ++i;
                if (i > start && actual.substr(start, i - start) == wanted) return true;
            }
            return false;
        }
        case AttrOp::DashMatch:
            return actual == wanted ||
                   (actual.starts_with(wanted) && actual.size() > wanted.size() &&
                    actual[wanted.size()] == '-');
        case AttrOp::Prefix:
            return !wanted.empty() && actual.starts_with(wanted);
        case AttrOp::Suffix:
            return !wanted.empty() && actual.ends_with(wanted);
        case AttrOp::Substring:
            return !wanted.empty() && actual.find(wanted) != std::string_view::npos;
    }
    return false;
}

bool IsEmpty(Node element) {
    for (Node child = element.FirstChild(); child; child = child.NextSibling()) {
        NodeKind kind = child.Kind();
        if (kind == NodeKind::Element) return false;
        if (kind == NodeKind::Text && !child.Data().empty()) return false;
    }
    return true;
}

bool PseudoMatches(const Simple& simple, Node element, Caches& caches) {
    switch (simple.pseudo) {
        case Pseudo::FirstChild:
            return !PrevElement(element);
        case Pseudo::LastChild:
            return !NextElement(element);
        case Pseudo::OnlyChild:
            return !PrevElement(element) && !NextElement(element);
        case Pseudo::FirstOfType:
            return !PrevOfType(element);
        case Pseudo::LastOfType:
            return !NextOfType(element);
        case Pseudo::OnlyOfType:
            return !PrevOfType(element) && !NextOfType(element);
        case Pseudo::NthChild:
            return NthMatches(simple.a, simple.b,
                              Position(element, PrevElement, caches.childFromStart));
        case Pseudo::NthLastChild:
            return NthMatches(simple.a, simple.b,
                              Position(element, NextElement, caches.childFromEnd));
        case Pseudo::NthOfType:
            return NthMatches(simple.a, simple.b,
                              Position(element, PrevOfType, caches.typeFromStart));
        case Pseudo::NthLastOfType:
            return NthMatches(simple.a, simple.b,
                              Position(element, NextOfType, caches.typeFromEnd));
        case Pseudo::Empty:
            return IsEmpty(element);
        case Pseudo::Root: {
            Node parent = element.Parent();
            return parent && parent.Kind() == NodeKind::Document;
        }
    }
    return false;
}

bool SimpleMatches(const Simple& simple, Node element, bool isHtml, Caches& caches) {
    bool result = false;
    switch (simple.kind) {
        case Simple::Kind::Universal:
            result = true;
            break;
        case Simple::Kind::Type:
            result = element.Name() == (isHtml ? simple.lowerName : simple.name);
            break;
        case Simple::Kind::Attribute: {
            auto value = element.Attr(isHtml ? simple.lowerName : simple.name);
            result = value && ValueMatches(simple.op, *value, simple.value);
            break;
        }
        case Simple::Kind::Pseudo:
            result = PseudoMatches(simple, element, caches);
            break;
    }
    return result != simple.negated;
}

bool CompoundMatches(const Compound& compound, Node element, Caches& caches) {
    bool isHtml = element.IsHtmlElement();
    for (const Simple& simple : compound)
        if (!SimpleMatches(simple, element, isHtml, caches)) return false;
    return true;
}

bool MatchesFrom(const Complex& complex, std::size_t index, Node element, Caches& caches);

// Whether `start` or an element reached from it by `step` matches the part of
// `complex` left of combinator `index`. Every node passed gets its answer
// cached, so each element is tried at most once per combinator.
bool AnyAlong(const Complex& complex, std::size_t index, Node start, Node (*step)(Node),
              Caches& caches) {
    auto& memo = caches.slots[static_cast<std::size_t>(complex.memoSlots[index])];
    std::vector<Node> chain;
    bool found = false;
    for (Node cur = start; cur; cur = step(cur)) {
        if (auto it = memo.find(cur.Raw()); it != memo.end()) {
            found = it->second;
            break;
        }
        chain.push_back(cur);
    }
    // From the farthest node back to `start`: once one matches, all nearer
    // nodes have a match along their way too.
    for (std::size_t i = chain.size(); i-- > 0;) {
        if (!found) found = MatchesFrom(complex, index + 1, chain[i], caches);
        memo.emplace(chain[i].Raw(), found);
    }
    return found;
}

// Whether `element` matches compounds[index] and, through the combinators,
// everything left of it. Recurses only once per compound of the selector.
bool MatchesFrom(const Complex& complex, std::size_t index, Node element, Caches& caches) {
    if (!CompoundMatches(complex.compounds[index], element, caches)) return false;
    if (index + 1 == complex.compounds.size()) return true;
    switch (complex.combinators[index]) {
        case Combinator::Child: {
            Node parent = ParentElement(element);
            return parent && MatchesFrom(complex, index + 1, parent, caches);
        }
        case Combinator::Adjacent: {
            Node previous = PrevElement(element);
            return previous && MatchesFrom(complex, index + 1, previous, caches);
        }
        case Combinator::Descendant:
            return AnyAlong(complex, index, ParentElement(element), ParentElement, caches);
        case Combinator::Sibling:
            return AnyAlong(complex, index, PrevElement(element), PrevElement, caches);
    }
    return false;
}

}  // namespace
}  // namespace selector_detail

// Builds a Matcher, and so empty caches, for each call; for many elements, one kept Matcher reuses
// its answers.
bool Selector::Matches(Node element) const { return Matcher(*this).Matches(element); }

Matcher::Matcher(const Selector& selector)
    : program_(selector.program_), caches_(std::make_unique<selector_detail::Caches>()) {
    caches_->slots.resize(static_cast<std::size_t>(program_->slotCount));
}

Matcher::~Matcher() = default;

bool Matcher::Matches(Node element) {
    if (!element || !element.IsElement()) return false;
    for (const selector_detail::Complex& complex : program_->list)
        if (selector_detail::MatchesFrom(complex, 0, element, *caches_)) return true;
    return false;
}

}  // namespace html
