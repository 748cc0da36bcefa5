#pragma once
// What a Matcher remembers while it matches one selector against the elements
// of one document: partial results keyed by node. Every map starts empty and
// grows with the nodes it is asked about, so a Matcher that never needs one
// costs no memory for it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "modules/html/html.hpp"
#include "modules/selector/node-map.hpp"

namespace selector::detail {

using html::Node;

struct Caches {
    // Per descendant or general sibling combinator of the selector (made at
    // the first use): keyed by the element the combinator starts from, the
    // subject's parent or previous sibling, whether that element or one of its
    // ancestors (earlier siblings) matches the selector's left-hand part.
    std::vector<NodeMap<bool>> along;
    // 1-based positions among element siblings (all, or of the same type),
    // counted from the start or from the end.
    NodeMap<std::int64_t> childFromStart, childFromEnd, typeFromStart, typeFromEnd;
    std::vector<Node> positionChain;  // scratch space of the position count
    // Recent answers of type selectors by the parser's tag number (an
    // element's name depends on nothing else), so that a name is compared
    // once per tag rather than once per element.
    struct TypeAnswer {
        const void* simple = nullptr;
        std::size_t tag = 0;
        bool html = false;
        bool matches = false;
    };
    std::array<TypeAnswer, 16> typeAnswers{};
};

}  // namespace selector::detail
