#pragma once
// What a Matcher remembers while it matches one selector against the elements
// of one document: partial results keyed by node. Every map starts empty and
// grows with the nodes it is asked about, so a Matcher that never needs one
// costs no memory for it.

#include <cstdint>
#include <vector>

#include "modules/html.hpp"
#include "modules/node-map.hpp"

namespace html::selector_detail {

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
};

}  // namespace html::selector_detail
