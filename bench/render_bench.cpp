// The plain-text rendering on adversarial markup: deep nesting and large
// amounts of random tags. Parsing is measured on its own beside it, since
// the parser's tree building has costs of its own (see BM_ParseNested).
#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>

#include "markup-generator.hpp"
#include "message/plain-text.hpp"
#include "modules/html/html.hpp"

namespace {

void Report(benchmark::State& state, const std::string& html, std::size_t n) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * html.size()));
    state.SetComplexityN(static_cast<int64_t>(n));
}

struct Nesting {
    const char* open;
    const char* close;
};
constexpr Nesting kSpan{"<span>", "</span>"};
constexpr Nesting kDel{"<del>", "</del>"};
constexpr Nesting kDiv{"<div>", "</div>"};
constexpr Nesting kBlockquote{"<blockquote>", "</blockquote>"};
constexpr Nesting kList{"<ul><li>", "</li></ul>"};

// `depth` nested elements around one letter, rendered.
void BM_RenderNested(benchmark::State& state, Nesting nesting) {
    auto depth = static_cast<std::size_t>(state.range(0));
    std::string html = bench::Nested(nesting.open, nesting.close, depth);
    std::size_t out = 0;
    for (auto _ : state) {
        std::string text = message::RenderPlainText(html);
        out = text.size();
        benchmark::DoNotOptimize(text);
    }
    Report(state, html, depth);
    state.counters["text_bytes"] = static_cast<double>(out);
}

// The same documents, parsed only.
void BM_ParseNested(benchmark::State& state, Nesting nesting) {
    auto depth = static_cast<std::size_t>(state.range(0));
    std::string html = bench::Nested(nesting.open, nesting.close, depth);
    for (auto _ : state) {
        auto document = html::Document::Parse(html);
        benchmark::DoNotOptimize(document);
    }
    Report(state, html, depth);
}

void BM_RenderRandomTags(benchmark::State& state) {
    std::string html = bench::RandomTags(static_cast<std::size_t>(state.range(0)));
    std::size_t out = 0;
    for (auto _ : state) {
        std::string text = message::RenderPlainText(html);
        out = text.size();
        benchmark::DoNotOptimize(text);
    }
    Report(state, html, html.size());
    state.counters["text_bytes"] = static_cast<double>(out);
}

void BM_ParseRandomTags(benchmark::State& state) {
    std::string html = bench::RandomTags(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto document = html::Document::Parse(html);
        benchmark::DoNotOptimize(document);
    }
    Report(state, html, html.size());
}

void Depths(benchmark::internal::Benchmark* b) {
    b->Arg(10'000)->Arg(30'000)->Arg(100'000)->Arg(300'000);
    b->Unit(benchmark::kMillisecond)->Complexity();
}

// Block elements: the parser checks the open elements for a "p" in scope at
// each start tag, which makes deep nesting quadratic in the parser itself,
// so these stay shallower; compare with BM_ParseNested to see the
// rendering's share.
void BlockDepths(benchmark::internal::Benchmark* b) {
    b->Arg(1'000)->Arg(3'000)->Arg(10'000)->Unit(benchmark::kMillisecond)->Complexity();
}

void RandomSizes(benchmark::internal::Benchmark* b) {
    b->Arg(1 << 20)->Arg(3 << 20)->Arg(10 << 20)->Unit(benchmark::kMillisecond)->Complexity();
}

}  // namespace

// span: rendered as its content; del: a mark on both sides, and not one of
// the formatting elements the parser keeps a list of.
BENCHMARK_CAPTURE(BM_RenderNested, span, kSpan)->Apply(Depths);
BENCHMARK_CAPTURE(BM_ParseNested, span, kSpan)->Apply(Depths);
BENCHMARK_CAPTURE(BM_RenderNested, del, kDel)->Apply(Depths);
BENCHMARK_CAPTURE(BM_ParseNested, del, kDel)->Apply(Depths);
BENCHMARK_CAPTURE(BM_RenderNested, div, kDiv)->Apply(BlockDepths);
BENCHMARK_CAPTURE(BM_ParseNested, div, kDiv)->Apply(BlockDepths);
BENCHMARK_CAPTURE(BM_RenderNested, blockquote, kBlockquote)->Apply(BlockDepths);
BENCHMARK_CAPTURE(BM_ParseNested, blockquote, kBlockquote)->Apply(BlockDepths);
BENCHMARK_CAPTURE(BM_RenderNested, list, kList)->Apply(BlockDepths);
BENCHMARK_CAPTURE(BM_ParseNested, list, kList)->Apply(BlockDepths);
BENCHMARK(BM_RenderRandomTags)->Apply(RandomSizes);
BENCHMARK(BM_ParseRandomTags)->Apply(RandomSizes);
