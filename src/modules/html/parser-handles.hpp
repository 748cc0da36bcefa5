#pragma once
// Owning handles of the HTML5 parser library's parser and tree. A tree uses
// its parser to the end: declare the tree's handle after the parser's, so that
// the tree goes first.

#include "modules/io/c-handle.hpp"

struct myhtml;
struct myhtml_tree;

namespace html {

// The library's destroy functions, behind declarations of the code's own so
// that this header needs none of the library's.
void DestroyParser(myhtml* parser) noexcept;
void DestroyTree(myhtml_tree* tree) noexcept;

using ParserHandle = io::Handle<myhtml, DestroyParser>;
using TreeHandle = io::Handle<myhtml_tree, DestroyTree>;

}  // namespace html
