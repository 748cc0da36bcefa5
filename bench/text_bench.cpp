// The text of nested matches: one .post-item holding N nested
// <span class="post-excerpt"> and one letter at the bottom, the town item's
// excerpt read as the check reads it. Each match's text is that letter; the
// work must grow with the page, not with the square of the nesting.

#include <benchmark/benchmark.h>

#include <string>

#include "modules/html/html.hpp"
#include "modules/selector/selection.hpp"

namespace {

void BM_NestedExcerptText(benchmark::State& state) {
    const auto depth = static_cast<std::size_t>(state.range(0));
    std::string page = "<div class=post-item>";
    for (std::size_t i = 0; i < depth; ++i) page += "<span class=\"post-excerpt\">";
    page += "x";
    html::Document doc = html::Document::Parse(page);
    selector::Selection item = selector::Selection::Root(doc).Find(".post-item");
    selector::Selection excerpts = item.Find(".post-excerpt");
    for (auto _ : state) {
        std::string text = excerpts.Text();
        benchmark::DoNotOptimize(text);
    }
    state.counters["page_bytes"] = static_cast<double>(page.size());
    state.counters["text_bytes"] = static_cast<double>(excerpts.Text().size());
}

BENCHMARK(BM_NestedExcerptText)
    ->Arg(7'500)
    ->Arg(15'000)
    ->Arg(30'000)
    ->Arg(60'000)
    ->Unit(benchmark::kMillisecond);

}  // namespace
