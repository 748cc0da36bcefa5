// Giving spent end tags back to the parser: the tree stays the same and their
// records are reused.
#include <gtest/gtest.h>
#include <myhtml/myhtml.h>
#include <myhtml/tree.h>

#include <memory>
#include <string>
#include <string_view>

#include "modules/html/heap-in-use.hpp"
#include "modules/html/html-spent-tokens.hpp"
#include "modules/html/parser-handles.hpp"
#include "support/parser-tree.hpp"

namespace {

using testing_support::SerialiseTree;

void* PassOn(myhtml_tree_t*, myhtml_token_node_t* token, void* context) {
    static_cast<html::SpentTokens*>(context)->Next(token);
    return context;
}

void Inserted(myhtml_tree_t*, myhtml_tree_node_t* node, void* context) {
    static_cast<html::SpentTokens*>(context)->Inserted(node);
}

// The parser library's own parse of `page`, with spent end tags given back
// or not. Declared so that the tree goes before its parser.
struct RawParse {
    html::ParserHandle parser{myhtml_create()};
    html::TreeHandle tree{myhtml_tree_create()};
    unsigned long long released = 0;

    RawParse(std::string_view page, bool giveBack) {
        myhtml_init(parser.get(), MyHTML_OPTIONS_PARSE_MODE_SINGLE, 1, 0);
        myhtml_tree_init(tree.get(), parser.get());
        std::unique_ptr<html::SpentTokens> spent;
        if (giveBack) {
            spent = std::make_unique<html::SpentTokens>(tree.get());
            myhtml_callback_after_token_done_set(tree.get(), PassOn, spent.get());
            myhtml_callback_tree_node_insert_set(tree.get(), Inserted, spent.get());
        }
        myhtml_parse(tree.get(), MyENCODING_UTF_8, page.data(), page.size());
        myhtml_callback_after_token_done_set(tree.get(), nullptr, nullptr);
        myhtml_callback_tree_node_insert_set(tree.get(), nullptr, nullptr);
        if (spent) released = spent->Released();
    }
};

TEST(SpentTokens, EndTagsGoBackAndTheTreeStaysTheSame) {
    struct Case {
        std::string_view page;
        unsigned long long leastReleased;
    };
    // End tags the tree builder turns into elements ("</br>", "</p>" with no
    // p open), ignores, or that close formatting elements out of order, in
    // tables (foster parenting), foreign content and templates; end tags
    // with attributes stay with the parser.
    const Case cases[] = {
        {"<p>a</br>b<br></p></p>c", 1},
        {"<b><i>x</b>y</i><p>1<b>2</p>3</b><a href=u>4<a href=v>5</a></a>", 4},
        {"<table><tr><td>a</td></tr></table></table><table>x<b>y</b><tr><td>z</table>", 5},
        {"<svg><g></g><foreignObject><p>t</p></foreignObject></svg></svg><math><mi>m</mi></math>",
         5},
        {"<template><td>t</td></template></template><select><option>o</option></select>", 4},
        {"<div class=\"x\" </div id=5>t</div x>u</span></li></form></html></body>v", 3},
        {"<html><head></head><body></body></html><!--c--></html>w", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.page));
        RawParse kept(c.page, false);
        RawParse given(c.page, true);
        EXPECT_EQ(SerialiseTree(given.tree.get()), SerialiseTree(kept.tree.get()));
        EXPECT_GE(given.released, c.leastReleased);
    }
}

// The records of end tags are reused by the tokens after them, so a page of
// many elements holds one record fewer per end tag.
TEST(SpentTokens, RecordsOfEndTagsAreReused) {
    constexpr int kElements = 20000;
    std::string page;
    for (int i = 0; i < kElements; ++i) page += "<i>x</i>";
    const std::size_t before = html::BytesInUse();
    std::size_t keptBytes = 0;
    {
        RawParse kept(page, false);
        keptBytes = html::BytesInUse() - before;
    }
    const std::size_t between = html::BytesInUse();
    RawParse given(page, true);
    const std::size_t givenBytes = html::BytesInUse() - between;
    EXPECT_EQ(given.released, static_cast<unsigned long long>(kElements));
    EXPECT_EQ(SerialiseTree(given.tree.get()), SerialiseTree(RawParse(page, false).tree.get()));
    // Each record is a token node and the pool's word before it.
    const std::size_t recordBytes = sizeof(myhtml_token_node_t) + sizeof(std::size_t);
    EXPECT_LE(givenBytes + kElements * recordBytes * 9 / 10, keptBytes);
}

}  // namespace
