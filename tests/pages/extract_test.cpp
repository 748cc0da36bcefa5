// Reading the town page's items: one reader for all items reads each as
// reading it alone does.
#include "pages/extract.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modules/html/html.hpp"
#include "modules/selector/selection.hpp"

namespace {

std::string Shown(const pages::TalbrunnItem& item) {
    return item.date + "|" + item.title + "|" + item.href + "|" + item.excerpt;
}

// One reader keeps what it learnt of the page from item to item: items that
// nest, titles that hold an item, links below a title outside any item and
// items without a title must read as they do each alone.
TEST(TalbrunnItemReader, ReadsEveryItemAsReadingItAloneDoes) {
    html::Document page = html::Document::Parse(
        "<div class=post-title><div class=post-item id=i1><a href=/in-title>a</a>"
        "<span class=date_label>d1</span></div></div>"
        "<div class=post-item id=i2><h2 class=post-title><a href=/t2>T2</a></h2>"
        "<div class=post-item id=i3><p class=post-excerpt>e3 <a href=/x>x</a></p>"
        "<h3 class='big post-title'><b><a href=/t3>T3</a></b></h3></div>"
        "<p class=post-excerpt>e2</p></div>"
        "<div class=post-item id=i4><p class=post-excerpt><a href=/no-title>n</a></p></div>"
        "<div class=post-item id=i5><a href=/late>l</a></div>");
    selector::Selection items = pages::TalbrunnItems(page);
    ASSERT_EQ(items.Size(), 5u);
    std::vector<std::string> inTurn, alone;
    pages::TalbrunnItemReader reader;
    items.Each([&](int, const selector::Selection& item) {
        inTurn.push_back(Shown(reader.Read(item)));
        alone.push_back(Shown(pages::ReadTalbrunnItem(item)));
    });
    EXPECT_EQ(inTurn, alone);
    EXPECT_EQ(alone, (std::vector<std::string>{
                         "d1||/in-title|",
                         "|T2T3|/t2|e3 xe2",
                         "|T3|/t3|e3 x",
                         "|||n",
                         "|||",
                     }));
}

}  // namespace
