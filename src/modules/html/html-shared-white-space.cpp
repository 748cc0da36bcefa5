// White space text nodes sharing one token record for each string; see the
// header for why a node followed by a sibling other than a table can.
#include "modules/html/html-shared-white-space.hpp"

namespace html {
namespace {

bool IsWhiteSpaceOnly(const mycore_string_t& text) {
    if (text.length == 0 || text.length > kSharedWhiteSpaceBytesMost) return false;
    for (std::size_t i = 0; i < text.length; ++i)
        if (!SharedWhiteSpace::IsBlank(text.data[i])) return false;
    return true;
}

// Compared byte by byte: the strings are short, and most differ in length
// or in their first bytes.
bool SameText(const myhtml_token_node_t* a, const myhtml_token_node_t* b) {
    if (a->str.length != b->str.length || a->type != b->type) return false;
    for (std::size_t i = 0; i < a->str.length; ++i)
        if (a->str.data[i] != b->str.data[i]) return false;
    return true;
}

}  // namespace

void SharedWhiteSpace::ShareCandidates() {
    for (std::size_t i = 0; i < candidateCount_; ++i) Share(candidates_[i]);
    candidateCount_ = 0;
}

void SharedWhiteSpace::Share(myhtml_tree_node* text) {
    // Looked at again: the token that inserted the sibling may have moved
    // it after.
    const myhtml_tree_node_t* after = text->next;
    myhtml_token_node_t* own = text->token;
    if (!after || after->tag_id == MyHTML_TAG_TABLE || !own || text->tag_id != MyHTML_TAG__TEXT ||
        (text->parent && setLater_(text->parent)))
        return;
    // A string equal to a shared one is white space like it.
    for (std::size_t i = 0; i < sharedCount_; ++i) {
        myhtml_token_node_t* shared = shared_[i];
        if (shared == own) return;
        if (!SameText(shared, own)) continue;
        text->token = shared;
        // The record goes back; the few bytes of its string stay with the
        // parser's string memory until the tree goes, as giving them back
        // costs more work than the parse of the node itself.
        own->str.data = nullptr;
        myhtml_token_delete(tree_->token, own);
        ++released_;
        return;
    }
    if (sharedCount_ < kSharedWhiteSpaceStrings && IsWhiteSpaceOnly(own->str))
        shared_[sharedCount_++] = own;
}

}  // namespace html
