// White space text nodes sharing token records: the tree stays the same
// (also where the tree builder appends to text, foster-parents in front of
// tables and moves elements), and the records given back are reused.
#include <gtest/gtest.h>
#include <myhtml/myhtml.h>
#include <myhtml/tree.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <string_view>

#include "modules/html/heap-in-use.hpp"
#include "modules/html/html-shared-white-space.hpp"
#include "modules/html/parser-handles.hpp"
#include "support/parser-tree.hpp"

namespace {

using testing_support::SerialiseTree;

bool IsStyle(const myhtml_tree_node_t* element) { return element->tag_id == MyHTML_TAG_STYLE; }

void* PassOn(myhtml_tree_t*, myhtml_token_node_t*, void* context) {
    static_cast<html::SharedWhiteSpace*>(context)->Next();
    return context;
}

void Inserted(myhtml_tree_t*, myhtml_tree_node_t* node, void* context) {
    static_cast<html::SharedWhiteSpace*>(context)->Inserted(node);
}

// The parser library's own parse of `page`, with white space sharing records
// or not. Declared so that the tree goes before its parser.
struct RawParse {
    html::ParserHandle parser{myhtml_create()};
    html::TreeHandle tree{myhtml_tree_create()};
    unsigned long long released = 0;

    RawParse(myhtml_t* shared, std::string_view page, bool share) {
        myhtml_t* used = shared;
        if (!used) {
            myhtml_init(parser.get(), MyHTML_OPTIONS_PARSE_MODE_SINGLE, 1, 0);
            used = parser.get();
        }
        myhtml_tree_init(tree.get(), used);
        std::unique_ptr<html::SharedWhiteSpace> whiteSpace;
        if (share) {
            whiteSpace = std::make_unique<html::SharedWhiteSpace>(tree.get(), IsStyle);
            myhtml_callback_after_token_done_set(tree.get(), PassOn, whiteSpace.get());
            myhtml_callback_tree_node_insert_set(tree.get(), Inserted, whiteSpace.get());
        }
        myhtml_parse(tree.get(), MyENCODING_UTF_8, page.data(), page.size());
        myhtml_callback_after_token_done_set(tree.get(), nullptr, nullptr);
        myhtml_callback_tree_node_insert_set(tree.get(), nullptr, nullptr);
        if (whiteSpace) {
            whiteSpace->Next();
            released = whiteSpace->Released();
        }
    }
    RawParse(std::string_view page, bool share) : RawParse(nullptr, page, share) {}
};

TEST(SharedWhiteSpace, RecordsAreSharedAndTheTreeStaysTheSame) {
    struct Case {
        std::string_view page;
        unsigned long long leastReleased;
    };
    // Indented lists; text foster-parented in front of a table that white
    // space comes before (appended to it) or that an element was moved in
    // front of; formatting elements closed out of order, which move the
    // elements after them; a frameset replacing the body; white space split
    // off in the head; the text of the elements named to keep theirs;
    // templates, select, foreign content; white space of other kinds.
    const Case cases[] = {
        {"<ul>\n  <li>a</li>\n  <li>b</li>\n  <li>c</li>\n</ul>\n<p>d</p>\n<p>e</p>", 3},
        {"<p>\n<b>b</b>\n<i>i</i></p><div>\n<table>x<tr><td>y</td></tr>z</table>\n<p>q</"
         "p>\n<table>\n<b>w</b>v</table>"
         "\n<p>\n</p></div>",
         2},
        {"<div>\n<table><b>\n<p>x</b>\n<i>y</i>\n</table>\n</div>\n<p>\n</p>", 3},
        {"<div>\n<a>\n<div>\n<p>q</a>r\n<b>\n</b>s\n</div>\n</div>\n<a>\n<b>\n</a>\n</b>t", 4},
        {"<b>\n<p>\n</b>\n<i>\n</p>x</i>\n<nobr>\n<nobr>\n<p>\n</nobr>y", 3},
        {"<html>\n<head></head>\n<frameset>\n<frame>\n<frame>\n</frameset>\n</html>\n", 2},
        {" \n<head> \n<title>t</title> \n<meta> \n</head> \n<body> \n<p>x</p> \n<p>y</p>", 3},
        {"<style>\n</style>\n<p>\n<style>\n<b>\n</b></style>\n<p>\n<p>\n", 0},
        {"<template>\n<td>\n</td>\n<td>\n</td>\n</template>\n<select>\n<option>\n<option>\n"
         "</select>\n<svg>\n<g>\n</g>\n<g>\n</g>\n</svg>\n<math>\n<mi>\n</mi>\n</math>\n",
         7},
        {"<p>\t</p><p>\t<b>\t</b>\t<i>\r\n</i>\r\n<u>\f</u>\f<s>\f</s>", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.page));
        RawParse kept(c.page, false);
        RawParse shared(c.page, true);
        EXPECT_EQ(SerialiseTree(shared.tree.get()), SerialiseTree(kept.tree.get()));
        EXPECT_GE(shared.released, c.leastReleased);
    }
}

// Documents of random pieces that make the tree builder append to text,
// foster-parent, reconstruct and adopt formatting elements, leave tables and
// templates, among white space of a few kinds: the same tree either way.
TEST(SharedWhiteSpace, RandomDocumentsGiveTheSameTree) {
    constexpr std::string_view kSpace[] = {" ", "\n", "  ", "\n  ", "\t"};
    constexpr std::string_view kPieces[] = {
        "x",        "<a>",        "</a>",        "<b>",       "</b>",     "<i>",         "</i>",
        "<nobr>",   "<p>",        "</p>",        "<div>",     "</div>",   "<table>",     "</table>",
        "<tr>",     "<td>",       "</td>",       "<caption>", "<select>", "</select>",   "<option>",
        "<li>",     "<ul>",       "</ul>",       "<span>",    "</span>",  "<frameset>",  "<frame>",
        "<body>",   "<html>",     "<head>",      "</head>",   "<title>",  "</title>",    "<style>",
        "</style>", "<template>", "</template>", "<svg>",     "</svg>",   "<math>",      "<mi>",
        "<!--c-->", "&amp;",      "<br>",        "</br>",     "<button>", "<form>",      "</form>",
        "<pre>",    "<colgroup>", "<col>",       "<hr>",      "<font>",   "</font>",     "<h1>",
        "</h1>",    "<dd>",       "<dt>",        "<marquee>", "<object>", "<plaintext>", "<xmp>"};
    constexpr int kDocuments = 4000;
    std::mt19937 random(20270103);
    html::ParserHandle parser{myhtml_create()};
    myhtml_init(parser.get(), MyHTML_OPTIONS_PARSE_MODE_SINGLE, 1, 0);
    unsigned long long released = 0;
    for (int d = 0; d < kDocuments; ++d) {
        std::string page;
        const int pieces = 1 + static_cast<int>(random() % 60);
        for (int p = 0; p < pieces; ++p)
            page += random() % 2 == 0 ? kSpace[random() % std::size(kSpace)]
                                      : kPieces[random() % std::size(kPieces)];
        RawParse shared(parser.get(), page, true);
        RawParse kept(parser.get(), page, false);
        ASSERT_EQ(SerialiseTree(shared.tree.get()), SerialiseTree(kept.tree.get())) << page;
        released += shared.released;
    }
    // Some share: a string must come twice, the second followed by a node.
    EXPECT_GE(released, static_cast<unsigned long long>(kDocuments / 20));
}

// The records given back are reused by the tokens after them, so a page of
// indented elements holds about one record fewer per line.
TEST(SharedWhiteSpace, RecordsGivenBackAreReused) {
    constexpr int kLines = 20000;
    std::string page = "<div>\n";
    for (int i = 0; i < kLines; ++i) page += "  <p>x</p>\n";
    const std::size_t before = html::BytesInUse();
    std::size_t keptBytes = 0;
    {
        RawParse kept(page, false);
        keptBytes = html::BytesInUse() - before;
    }
    const std::size_t between = html::BytesInUse();
    RawParse shared(page, true);
    const std::size_t sharedBytes = html::BytesInUse() - between;
    EXPECT_GE(shared.released, static_cast<unsigned long long>(kLines - 1));
    EXPECT_EQ(SerialiseTree(shared.tree.get()), SerialiseTree(RawParse(page, false).tree.get()));
    // Each record is a token node and the pool's word before it.
    const std::size_t recordBytes = sizeof(myhtml_token_node_t) + sizeof(std::size_t);
    EXPECT_LE(sharedBytes + kLines * recordBytes * 9 / 10, keptBytes);
}

}  // namespace
