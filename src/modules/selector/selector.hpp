#pragma once
// CSS selectors (Selectors Level 3) compiled once and matched against the
// elements of a parsed Document.
//
// Supported: type and universal selectors, .class, #id, attribute selectors
// ([a], [a=v], [a~=v], [a|=v], [a^=v], [a$=v], [a*=v]; values bare or quoted),
// the descendant, child (>), adjacent (+) and general sibling (~) combinators,
// selector lists (a, b), :first-child, :last-child, :only-child,
// :first-of-type, :last-of-type, :only-of-type, :nth-child(), :nth-last-child(),
// :nth-of-type(), :nth-last-of-type() (an+b, odd, even), :not(simple), :empty
// and :root. CSS escapes are accepted in names and strings. Namespace prefixes,
// pseudo-elements and other pseudo-classes are rejected.
//
// Type selectors and attribute names match HTML elements ASCII
// case-insensitively, SVG and MathML elements as written; class, id and
// attribute values are compared case-sensitively.

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "modules/html/html.hpp"
#include "modules/selector/selector-caches.hpp"

namespace selector {

using html::Document;
using html::Node;

namespace detail {
struct Program;
class ElementFacts;
}  // namespace detail

class Selection;

// A compiled selector list. Cheap to copy; immutable.
class Selector {
  public:
    // Compiles `text`. Throws std::invalid_argument, naming the selector and
    // the position of the fault, when it is not a valid selector of the
    // supported grammar: a bad selector is a programming error.
    static Selector Parse(std::string_view text);

    // True when `element` matches any selector of the list. Combinators are
    // followed through the whole document, whatever scope a caller searches.
    // Any node that is not an element never matches.
    bool Matches(Node element) const;

    // The text the selector was compiled from.
    const std::string& Source() const;

  private:
    friend class Matcher;
    explicit Selector(std::shared_ptr<const detail::Program> program)
        : program_(std::move(program)) {}
    std::shared_ptr<const detail::Program> program_;
};

// Matches one selector against many elements of one document. It remembers
// partial results (which ancestors and siblings match the left-hand parts of
// the selector, sibling positions) so that matching every element of a page
// costs time linear in the page, not in its depth or width squared. The
// document must outlive the Matcher and must not change, which it never does.
// Matching uses no recursion over the tree, only over the selector's parts.
class Matcher {
  public:
    explicit Matcher(const Selector& selector);
    Matcher(const Matcher&) = delete;
    Matcher& operator=(const Matcher&) = delete;
    Matcher(Matcher&&) noexcept;
    Matcher& operator=(Matcher&&) noexcept;
    ~Matcher();

    // As Selector::Matches.
    bool Matches(Node element);

  private:
    friend class ParseNotes;
    // As Matches, for the element whose facts these are. A selection that
    // tries several matchers on each element shares one record among them.
    friend class Selection;
    bool Matches(detail::ElementFacts& facts);

    std::shared_ptr<const detail::Program> program_;
    detail::Caches caches_;
};

}  // namespace selector
