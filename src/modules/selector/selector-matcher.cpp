// The matcher: runs a compiled selector against one element, right to left
// through the combinators, with caches so that each element is tried once.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "modules/selector/element-facts.hpp"
#include "modules/selector/node-access.hpp"
#include "modules/selector/node-map.hpp"
#include "modules/selector/selector-program.hpp"
#include "modules/selector/selector.hpp"

namespace selector {

using html::Node;
namespace detail {

namespace {

Node ParentElement(Node node) {
    Node parent = access::Parent(node);
    return parent && access::IsElement(parent) ? parent : Node();
}
Node PrevElement(Node node) {
    for (Node s = access::PrevSibling(node); s; s = access::PrevSibling(s))
        if (access::IsElement(s)) return s;
    return {};
}
Node NextElement(Node node) {
    for (Node s = access::NextSibling(node); s; s = access::NextSibling(s))
        if (access::IsElement(s)) return s;
    return {};
}
// `node` is an element in the four below.
Node PrevOfType(Node node) {
    for (Node s = access::PrevSibling(node); s; s = access::PrevSibling(s))
        if (access::IsElement(s) && access::SameTypeOfElements(s, node)) return s;
    return {};
}
Node NextOfType(Node node) {
    for (Node s = access::NextSibling(node); s; s = access::NextSibling(s))
        if (access::IsElement(s) && access::SameTypeOfElements(s, node)) return s;
    return {};
}

// 1-based position of `node` along `step` (previous or next siblings of some
// kind). Fills the cache for every node it passes, so that counting all
// children of a parent costs time linear in their number.
std::int64_t Position(Node node, Node (*step)(Node), NodeMap<std::int64_t>& cache,
                      std::vector<Node>& chain) {
    chain.clear();
    std::int64_t position = 0;
    for (Node cur = node; cur; cur = step(cur)) {
        if (const std::int64_t* known = cache.Find(cur.Raw())) {
            position = *known;
            break;
        }
        chain.push_back(cur);
    }
    for (std::size_t i = chain.size(); i-- > 0;) cache.Insert(chain[i].Raw(), ++position);
    return position;
}

bool NthMatches(std::int64_t a, std::int64_t b, std::int64_t position) {
    if (a == 0) return position == b;
    std::int64_t diff = position - b;
    return diff % a == 0 && diff / a >= 0;
}

// Whether the white-space-separated list `list`, longer than `word`, holds
// it: each place that ends with the word's last byte is tried, its sides
// before the rest of its bytes, as most places fail there. Class names of one
// page often share their first bytes (post-item, post-title), less often
// their last, so the last byte finds fewer places to try. Out of line, so
// that the short lists' test below stays small where it is inlined.
[[gnu::noinline]] bool LongListHoldsWord(std::string_view list, std::string_view word) {
    const std::size_t size = list.size(), length = word.size();
    const char lastByte = word.back();
    for (std::size_t at = list.find(lastByte, length - 1); at != std::string_view::npos;
         at = list.find(lastByte, at + 1)) {
        const std::size_t start = at + 1 - length, end = at + 1;
        if ((end == size || IsWhitespace(list[end])) &&
            (start == 0 || IsWhitespace(list[start - 1])) &&
            access::SameBytes(list.data() + start, word.data(), length - 1))
            return true;
    }
    return false;
}

// Whether the white-space-separated list `list` holds `word` (not empty,
// without white space): an occurrence of `word` with white space or an end on
// both sides. A list no longer than the word, the common case, can only be
// the word.
inline bool ListHoldsWord(std::string_view list, std::string_view word) {
    const std::size_t size = list.size(), length = word.size();
    if (size <= length)
        return size == length && access::SameBytes(list.data(), word.data(), length);
    return LongListHoldsWord(list, word);
}

bool ValueMatches(const Simple& simple, std::string_view actual) {
    std::string_view wanted = simple.value;
    switch (simple.op) {
        case AttrOp::Exists:
            return true;
        case AttrOp::Equals:
            return actual == wanted;
        case AttrOp::Includes:
            return simple.valueIsWord && ListHoldsWord(actual, wanted);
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
    for (Node child = access::FirstChild(element); child; child = access::NextSibling(child)) {
        if (access::IsElement(child)) return false;
        if (access::IsText(child) && !child.Data().empty()) return false;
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
            return NthMatches(
                simple.a, simple.b,
                Position(element, PrevElement, caches.childFromStart, caches.positionChain));
        case Pseudo::NthLastChild:
            return NthMatches(
                simple.a, simple.b,
                Position(element, NextElement, caches.childFromEnd, caches.positionChain));
        case Pseudo::NthOfType:
            return NthMatches(
                simple.a, simple.b,
                Position(element, PrevOfType, caches.typeFromStart, caches.positionChain));
        case Pseudo::NthLastOfType:
            return NthMatches(
                simple.a, simple.b,
                Position(element, NextOfType, caches.typeFromEnd, caches.positionChain));
        case Pseudo::Empty:
            return IsEmpty(element);
        case Pseudo::Root: {
            Node parent = access::Parent(element);
            return parent && access::IsDocument(parent);
        }
    }
    return false;
}

bool TypeMatches(const Simple& simple, Node element, bool isHtml, Caches& caches) {
    std::size_t tag = access::TagId(element);
    auto& answer = caches.typeAnswers[(tag * 2 + (isHtml ? 1 : 0)) % caches.typeAnswers.size()];
    if (answer.simple != &simple || answer.tag != tag || answer.html != isHtml) {
        answer.simple = &simple;
        answer.tag = tag;
        answer.html = isHtml;
        answer.matches = element.Name() == (isHtml ? simple.lowerName : simple.name);
    }
    return answer.matches;
}

// The value of the attribute that `simple` names, from the facts when they
// hold it.
std::optional<std::string_view> AttributeValue(const Simple& simple, ElementFacts& facts) {
    const bool isHtml = facts.IsHtml();
    switch (isHtml ? simple.htmlFact : simple.otherFact) {
        case FactName::Class:
            return facts.Classes();
        case FactName::Id:
            return facts.Id();
        case FactName::None:
            break;
    }
    return access::Attr(facts.Element(), isHtml ? simple.lowerName : simple.name);
}

// Every test but the class test (see CompoundMatches). Out of line, so that
// the class test's path, inlined into every caller, stays short.
[[gnu::noinline]] bool SimpleMatches(const Simple& simple, ElementFacts& facts, Caches& caches) {
    bool result = false;
    switch (simple.kind) {
        case Simple::Kind::Universal:
            result = true;
            break;
        case Simple::Kind::Type:
            result = TypeMatches(simple, facts.Element(), facts.IsHtml(), caches);
            break;
        case Simple::Kind::Attribute: {
            std::optional<std::string_view> value = AttributeValue(simple, facts);
            if (!value) {
                result = false;
            } else {
                result = ValueMatches(simple, *value);
            }
            break;
        }
        case Simple::Kind::Pseudo:
            result = PseudoMatches(simple, facts.Element(), caches);
            break;
    }
    return result != simple.negated;
}

// Whether the element of `facts` matches every simple selector of `compound`.
inline bool CompoundMatches(const Compound& compound, ElementFacts& facts, Caches& caches) {
    for (const Simple& simple : compound) {
        if (simple.isClassWord) {
            const std::optional<std::string_view>& classes = facts.Classes();
            if ((classes && ListHoldsWord(*classes, simple.value)) == simple.negated) return false;
        } else if (!SimpleMatches(simple, facts, caches)) {
            return false;
        }
    }
    return true;
}

bool MatchesFrom(const Complex& complex, std::size_t index, Node element, const Program& program,
                 Caches& caches);

// Whether `start` or an element reached from it by `step` matches the part of
// `complex` left of combinator `index`. The walk stops at the first element
// that matches or whose answer is known; every element it passed gets the
// same answer cached, so each element is tried at most once per combinator.
bool AnyAlong(const Complex& complex, std::size_t index, Node start, Node (*step)(Node),
              const Program& program, Caches& caches) {
    if (!start) return false;
    if (caches.along.empty()) caches.along.resize(static_cast<std::size_t>(program.slotCount));
    auto slot = static_cast<std::size_t>(complex.memoSlots[index]);
    bool found = false;
    Node stop;  // the first element not to get an answer below
    for (Node cur = start; cur; cur = step(cur)) {
        // Matching the left-hand part uses other slots only, never this one.
        if (const bool* known = caches.along[slot].Find(cur.Raw())) {
            found = *known;
            stop = cur;
            break;
        }
        if (MatchesFrom(complex, index + 1, cur, program, caches)) {
            found = true;
            stop = step(cur);
            break;
        }
    }
    NodeMap<bool>& memo = caches.along[slot];
    for (Node cur = start; cur != stop; cur = step(cur)) memo.Insert(cur.Raw(), found);
    return found;
}

// Whether `element`, which matches compounds[index], matches everything left
// of it through the combinators. Recurses only once per compound.
bool LeftMatches(const Complex& complex, std::size_t index, Node element, const Program& program,
                 Caches& caches) {
    switch (complex.combinators[index]) {
        case Combinator::Child: {
            Node parent = ParentElement(element);
            return parent && MatchesFrom(complex, index + 1, parent, program, caches);
        }
        case Combinator::Adjacent: {
            Node previous = PrevElement(element);
            return previous && MatchesFrom(complex, index + 1, previous, program, caches);
        }
        case Combinator::Descendant:
            return AnyAlong(complex, index, ParentElement(element), ParentElement, program, caches);
        case Combinator::Sibling:
            return AnyAlong(complex, index, PrevElement(element), PrevElement, program, caches);
    }
    return false;
}

// Whether `element` matches compounds[index] and, through the combinators,
// everything left of it.
bool MatchesFrom(const Complex& complex, std::size_t index, Node element, const Program& program,
                 Caches& caches) {
    ElementFacts facts(element);
    return CompoundMatches(complex.compounds[index], facts, caches) &&
           (index + 1 == complex.compounds.size() ||
            LeftMatches(complex, index, element, program, caches));
}

}  // namespace
}  // namespace detail

bool Selector::Matches(Node element) const { return Matcher(*this).Matches(element); }

Matcher::Matcher(const Selector& selector) : program_(selector.program_) {}

Matcher::~Matcher() = default;
Matcher::Matcher(Matcher&&) noexcept = default;
Matcher& Matcher::operator=(Matcher&&) noexcept = default;

bool Matcher::Matches(Node element) {
    if (!element || !access::IsElement(element)) return false;
    detail::ElementFacts facts(element);
    return Matches(facts);
}

bool Matcher::Matches(detail::ElementFacts& facts) {
    for (const detail::Complex& complex : program_->list)
        if (detail::CompoundMatches(complex.compounds[0], facts, caches_) &&
            (complex.compounds.size() == 1 ||
             detail::LeftMatches(complex, 0, facts.Element(), *program_, caches_)))
            return true;
    return false;
}

}  // namespace selector
