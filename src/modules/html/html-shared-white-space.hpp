#pragma once
// On an ordinary page about a third of the nodes are the white space between
// tags, and they hold few different strings (about one for each depth of
// indentation), yet each has a token record of its own, with its own copy
// of the string. Text nodes of the same white space can share one record:
// that of the first such node, the others' going back to the parser's pool
// for the tokens after them (the few bytes of their strings stay with the
// parser's string memory until the tree goes).
//
// A text node's characters change only while the tree builder may still
// append to it: when it is the last child where characters are inserted, or
// the node right before a table that characters are foster-parented in
// front of. A text node followed by a sibling other than a table is neither,
// and stays so: the tree builder only moves the block below a misnested
// formatting element and the clones it makes for it (each with its
// children, in order), and only out of an element that characters are no
// longer inserted into. Such a node's record can then be the shared one.
// The text of an element whose text is set again after the parse keeps its
// own.

// myhtml.h together with tree.h gives access to the tree and its tokens.
#include <myhtml/myhtml.h>
#include <myhtml/tree.h>

#include <cstddef>

namespace html {

// How many different strings of white space share a record, and how long
// each may be; a page with more keeps the records of the others.
constexpr std::size_t kSharedWhiteSpaceStrings = 32;
constexpr std::size_t kSharedWhiteSpaceBytesMost = 128;
// How many nodes inserted for one token are looked at (a token inserts one
// or two, seldom more: the reconstructed formatting elements).
constexpr std::size_t kSharedWhiteSpaceNodesPerToken = 8;

class SharedWhiteSpace {
  public:
    // Whether the text of an element is set again after the parse.
    using TextSetLater = bool (*)(const myhtml_tree_node* element);

    // Shares records in `tree`, which must be parsed in single mode, where
    // each token has been through the tree builder before the next one is
    // handed over; the texts in elements `setLater` names keep their own.
    SharedWhiteSpace(myhtml_tree* tree, TextSetLater setLater) : tree_(tree), setLater_(setLater) {}
    SharedWhiteSpace(const SharedWhiteSpace&) = delete;
    SharedWhiteSpace& operator=(const SharedWhiteSpace&) = delete;

    // Called for every node the tree builder inserts (from the parser's
    // node-insert callback): the node before it may be white space that
    // can share a record. Inline: every node is asked, and most are let go
    // at once.
    void Inserted(const myhtml_tree_node* node) {
        myhtml_tree_node* before = node->prev;
        if (!before || before->tag_id != MyHTML_TAG__TEXT || node->tag_id == MyHTML_TAG_TABLE ||
            !before->token)
            return;
        // Only short text that begins with white space is looked at again.
        const mycore_string_t& text = before->token->str;
        if (text.length == 0 || text.length > kSharedWhiteSpaceBytesMost || !IsBlank(text.data[0]))
            return;
        if (candidateCount_ < kSharedWhiteSpaceNodesPerToken)
            candidates_[candidateCount_++] = before;
    }

    // Called before every token the tree builder takes, and once after the
    // parse: the tree builder is done with the token before, so the nodes
    // it inserted are looked at now, and each white space node still
    // followed by a sibling other than a table gets the shared record of
    // its string (its own going back to the pool).
    void Next() {
        if (candidateCount_ != 0) ShareCandidates();
    }

    // How many records went back so far.
    unsigned long long Released() const { return released_; }

    // Space, tab, line feed, form feed, carriage return: white space as the
    // HTML standard has it.
    static bool IsBlank(char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
    }

  private:
    void ShareCandidates();
    void Share(myhtml_tree_node* text);

    myhtml_tree* tree_;
    TextSetLater setLater_;
    myhtml_tree_node* candidates_[kSharedWhiteSpaceNodesPerToken] = {};
    std::size_t candidateCount_ = 0;
    myhtml_token_node* shared_[kSharedWhiteSpaceStrings] = {};  // one for each string
    std::size_t sharedCount_ = 0;
    unsigned long long released_ = 0;
};

}  // namespace html
