// Gives the records of spent end tags back to the parser's token pool; the
// nodes inserted tell which tokens the tree took and must keep.
#include "modules/html/html-spent-tokens.hpp"

namespace html {

void SpentTokens::GiveBackIfSpent(myhtml_token_node* last) {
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
