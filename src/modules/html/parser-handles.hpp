// Owning handles of the HTML5 parser library's parser and tree. A tree uses
// its parser to the end: declare the tree's handle after the parser's, so that
// the tree goes first.
#pragma once

#include <memory>

struct myhtml;
struct myhtml_tree;

namespace html {

struct ParserDeleter {
    void operator()(myhtml* p) const noexcept;
};
struct TreeDeleter {
    void operator()(myhtml_tree* t) const noexcept;
};

using ParserHandle = std::unique_ptr<myhtml, ParserDeleter>;
using TreeHandle = std::unique_ptr<myhtml_tree, TreeDeleter>;

}  // namespace html
