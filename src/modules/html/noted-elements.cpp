// The check of the elements noted while parsing: below the document, in
// document order, each once; within a number of steps.
#include "modules/html/noted-elements.hpp"

#include <myhtml/myhtml.h>
#include <myhtml/tree.h>

#include <cstdint>

namespace html {
namespace {

// Steps still allowed; false once none is left.
struct Steps {
    std::size_t left;
    bool Take() {
        if (left == 0) return false;
        --left;
        return true;
    }
};

// How far below `root` `node` lies (0 for root itself), or SIZE_MAX when it
// is not below it or the steps run out.
std::size_t DepthBelow(const myhtml_tree_node_t* node, const myhtml_tree_node_t* root,
                       Steps& steps) {
    std::size_t depth = 0;
    for (; node && node != root; node = node->parent) {
        if (!steps.Take()) return SIZE_MAX;
        ++depth;
    }
    return node == root ? depth : SIZE_MAX;
}

// Whether `a` (at `depthA`) comes before `b` (at `depthB`) in document order:
// an ancestor comes before its descendants, and of two nodes apart the one
// below the earlier of the two siblings where their ancestors meet.
bool Precedes(const myhtml_tree_node_t* a, std::size_t depthA, const myhtml_tree_node_t* b,
              std::size_t depthB, Steps& steps) {
    const myhtml_tree_node_t* x = a;
    const myhtml_tree_node_t* y = b;
    for (; depthA > depthB; --depthA) {
        if (!steps.Take()) return false;
        x = x->parent;
    }
    for (; depthB > depthA; --depthB) {
        if (!steps.Take()) return false;
        y = y->parent;
    }
    if (x == y) return x == a && y != b;  // a is an ancestor of b
    while (x->parent != y->parent) {
        if (!steps.Take()) return false;
        x = x->parent;
        y = y->parent;
    }
    for (const myhtml_tree_node_t* sibling = x->next; sibling; sibling = sibling->next) {
        if (!steps.Take()) return false;
        if (sibling == y) return true;
    }
    return false;
}

}  // namespace

bool InDocumentOrder(const std::vector<Node>& noted, Node root, std::size_t steps) {
    Steps left{steps};
    const myhtml_tree_node_t* previous = nullptr;
    std::size_t previousDepth = 0;
    for (const Node& node : noted) {
        const std::size_t depth = DepthBelow(node.Raw(), root.Raw(), left);
        if (depth == SIZE_MAX || depth == 0) return false;
        if (previous && !Precedes(previous, previousDepth, node.Raw(), depth, left)) return false;
        previous = node.Raw();
        previousDepth = depth;
    }
    return true;
}

}  // namespace html
