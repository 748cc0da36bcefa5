#pragma once
// The parser keeps the record of every token it reads until the document is
// destroyed, also that of each end tag, which no node of the tree refers to
// once the tree builder has taken it. On an ordinary page end tags are about
// a third of the tokens; handing their records back to the parser's pool as
// soon as they are spent lets the next tokens reuse them.

// myhtml.h together with tree.h gives access to the tree and its tokens.
#include <myhtml/myhtml.h>
#include <myhtml/tree.h>

namespace html {

class SpentTokens {
  public:
    // Gives records back to the pool of `tree`, which must be parsed in
    // single mode, where each token has been through the tree builder before
    // the next one is handed over.
    explicit SpentTokens(myhtml_tree* tree) : tree_(tree) {}
    SpentTokens(const SpentTokens&) = delete;
    SpentTokens& operator=(const SpentTokens&) = delete;

    // Called for every node the tree builder inserts (from the parser's
    // node-insert callback): a node that refers to the token keeps it.
    void Inserted(const myhtml_tree_node* node) {
        if (node->token != nullptr && node->token == last_) lastInTree_ = true;
    }

    // Called for every token before the tree builder takes it: the token
    // before it is then done with, and its record goes back to the pool when
    // it is an end tag without attributes that no inserted node refers to.
    void Next(myhtml_token_node* token) {
        myhtml_token_node* last = last_;
        const bool inTree = lastInTree_;
        last_ = token;
        lastInTree_ = false;
        if (last && !inTree && last != token) GiveBackIfSpent(last);
    }

    // How many records went back so far.
    unsigned long long Released() const { return released_; }

  private:
    // `last`, which no inserted node refers to, goes back to the pool if it
    // is an end tag without attributes.
    void GiveBackIfSpent(myhtml_token_node* last);

    myhtml_tree* tree_;
    myhtml_token_node* last_ = nullptr;  // the token the tree builder had last
    bool lastInTree_ = false;            // a node inserted since refers to it
    unsigned long long released_ = 0;
};

}  // namespace html
