#pragma once
// The matches of a selector noted while the page is parsed, so that finding
// them on the whole page reads the list noted instead of testing every
// element of the tree, which on a large page lies far out of cache by then.

#include <string_view>

#include "modules/html/html.hpp"
#include "modules/selector/selector.hpp"

namespace selector {

// Tests each element the parser inserts against a selector, for
// Document::ParseWithin's note. Only a selector that tells an element by its
// own name, class and id can be tested then: one compound per selector of
// the list, of type or universal selectors and class and id tests (negated or
// not). Selection::Root(page).Find with the same text then gives the noted
// elements (Document::Noted), when the parse found them to hold.
class ParseNotes {
  public:
    // Compiles `text`; throws like Selector::Parse.
    explicit ParseNotes(std::string_view text);
    ParseNotes(const ParseNotes&) = delete;
    ParseNotes& operator=(const ParseNotes&) = delete;

    // The note to parse with, or null when the selector cannot be tested
    // while parsing (a combinator, a pseudo-class, another attribute).
    const html::ElementNote* Note() const { return notable_ ? &note_ : nullptr; }

  private:
    static bool Accepts(void* self, Node element);

    Matcher matcher_;
    html::ElementNote note_;
    bool notable_;
};

}  // namespace selector
