#pragma once
// A parser library's tree written out node by node, for tests that hand its
// records back or share them and must leave the tree as it was.

#include <string>

struct myhtml_tree;

namespace testing_support {

// Every node: depth, tag, namespace, every attribute and the text, so that
// a record reused while a node still pointed at it, or a shared string that
// took more characters, shows.
std::string SerialiseTree(myhtml_tree* tree);

}  // namespace testing_support
