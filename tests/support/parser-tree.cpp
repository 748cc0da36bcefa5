// The parser library's tree, node by node, as text.
#include "support/parser-tree.hpp"

#include <myhtml/myhtml.h>
#include <myhtml/tree.h>

namespace testing_support {

// Walks the tree depth first without recursion, following child, next and parent links, and writes
// one line per node. Equal trees give equal text, so a test can compare the strings from before
// and after an operation.
std::string SerialiseTree(myhtml_tree* tree) {
    std::string out;
    int depth = 0;
    for (myhtml_tree_node_t* node = myhtml_tree_get_document(tree); node;) {
        out += std::to_string(depth) + " " + std::to_string(myhtml_node_tag_id(node)) + ":" +
               std::to_string(myhtml_node_namespace(node));
        for (auto* attr = myhtml_node_attribute_first(node); attr;
             attr = myhtml_attribute_next(attr)) {
            size_t keyLength = 0;
            size_t valueLength = 0;
            const char* key = myhtml_attribute_key(attr, &keyLength);
            const char* value = myhtml_attribute_value(attr, &valueLength);
            // A null key or value is written as empty, since std::string must not be built from a
            // null pointer.
            out += " " + std::string(key ? key : "", key ? keyLength : 0) + "=" +
                   std::string(value ? value : "", value ? valueLength : 0);
        }
        size_t textLength = 0;
        const char* text = myhtml_node_text(node, &textLength);
        out += " \"" + std::string(text ? text : "", text ? textLength : 0) + "\"\n";
        if (myhtml_tree_node_t* child = myhtml_node_child(node)) {
            node = child;
            ++depth;
            continue;
        }
        // Climbs until an ancestor has a next sibling. From a last leaf at depth 3 whose parent
        // has one, depth drops to 2 and the walk goes on there; past the root, node becomes null
        // and the loop ends.
        while (node && !myhtml_node_next(node)) {
            node = myhtml_node_parent(node);
            --depth;
        }
        if (node) node = myhtml_node_next(node);
    }
    return out;
}

}  // namespace testing_support
