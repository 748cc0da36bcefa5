// Gives the records of spent end tags back to the parser's token pool; the
// node-insert callback tells which tokens the tree took and must keep.
#include "modules/html/html-spent-tokens.hpp"

#include <myhtml/myhtml.h>
#include <myhtml/tree.h>

namespace html {

SpentTokens::SpentTokens(myhtml_tree* tree) : tree_(tree) {
    myhtml_callback_tree_node_insert_set(tree_, OnInsert, this);
}

SpentTokens::~SpentTokens() { myhtml_callback_tree_node_insert_set(tree_, nullptr, nullptr); }

void SpentTokens::OnInsert(myhtml_tree*, myhtml_tree_node* node, void* self) {
    auto* spent = static_cast<SpentTokens*>(self);
    if (node->token != nullptr && node->token == spent->last_) spent->lastInTree_ = true;
}

void SpentTokens::Next(myhtml_token_node* token) {
    myhtml_token_node* last = last_;
    const bool inTree = lastInTree_;
    last_ = token;
    lastInTree_ = false;
    if (!last || inTree || last == token) return;
    // An end tag the tree builder reads as a start tag ("</br>") has its
    // type changed to open and becomes an element's token; one with
    // attributes keeps strings of its own. Both stay.
    if ((last->type & MyHTML_TOKEN_TYPE_CLOSE) == 0 || last->attr_first != nullptr) return;
    switch (last->tag_id) {
        case MyHTML_TAG__UNDEF:
        case MyHTML_TAG__TEXT:
        case MyHTML_TAG__COMMENT:
        case MyHTML_TAG__DOCTYPE:
        case MyHTML_TAG__END_OF_FILE:
            return;
        default:
            break;
    }
    myhtml_token_delete(tree_->token, last);
    ++released_;
}

}  // namespace html
