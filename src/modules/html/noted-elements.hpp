#pragma once
// Telling whether the elements noted while parsing are, as the tree came out,
// in document order and all still in it.

#include <cstddef>
#include <vector>

#include "modules/html/html.hpp"

namespace html {

// Whether every element of `noted` lies below `root` and each comes after
// the one before it in document order (so none is there twice), found in at
// most `steps` steps up and along the tree; false once they are spent.
// Checking consecutive pairs walks each element's ancestors and, at the
// ancestors' meeting place, the siblings between them; in a list in order
// those siblings lie between the two elements, so the walks along cover
// every node once at most.
bool InDocumentOrder(const std::vector<Node>& noted, Node root, std::size_t steps);

}  // namespace html
