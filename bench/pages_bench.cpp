// Parsing a fetched page and the selector work of the page checks, on
// generated pages shaped like the two sites.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <map>
#include <string>

#include "check-work.hpp"
#include "modules/html/html.hpp"
#include "page-generator.hpp"

namespace {

// Each size is generated once, on first request, and kept until the program ends, so the town
// benchmarks share one string per size. Adding to a std::map moves no existing element, so
// references returned earlier stay valid.
const std::string& Town(std::size_t bytes) {
    static std::map<std::size_t, std::string> pages;
    auto [it, added] = pages.try_emplace(bytes);
    if (added) it->second = bench::TownPage(bytes);
    return it->second;
}

// Call it after the timing loop, when the iteration count is final: 10 iterations over a
// 50,100-byte page count as 501,000 bytes. The complexity fit uses the page's real length, which
// can exceed the size asked for.
void Report(benchmark::State& state, const std::string& page, std::size_t items) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
    state.SetComplexityN(static_cast<int64_t>(page.size()));
    state.counters["page_bytes"] = static_cast<double>(page.size());
    state.counters["items"] = static_cast<double>(items);
}

// What the town check does with the body: parse, find the items, read each.
void BM_TownParseExtract(benchmark::State& state) {
    const std::string& page = Town(static_cast<std::size_t>(state.range(0)));
    std::size_t items = 0;
    for (auto _ : state) {
        // Declared inside the loop, so freeing the document is timed along with parsing and
        // selecting.
        auto document = html::Document::Parse(page);
        items = bench::SelectTown(document);
    }
    Report(state, page, items);
}

void BM_TownParse(benchmark::State& state) {
    const std::string& page = Town(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto document = html::Document::Parse(page);
        benchmark::DoNotOptimize(document);
    }
    Report(state, page, 0);
}

// The page is parsed once, before timing starts, and every iteration selects from that same
// document.
void BM_TownExtract(benchmark::State& state) {
    const std::string& page = Town(static_cast<std::size_t>(state.range(0)));
    auto document = html::Document::Parse(page);
    std::size_t items = 0;
    for (auto _ : state) items = bench::SelectTown(document);
    Report(state, page, items);
}

void BM_SchoolParseExtract(benchmark::State& state) {
    // Built before the loop and therefore untimed, but rebuilt whenever the library calls this
    // function again to settle the iteration count.
    std::string page = bench::SchoolPage(static_cast<std::size_t>(state.range(0)));
    std::size_t entries = 0;
    for (auto _ : state) {
        auto document = html::Document::Parse(page);
        entries = bench::SelectSchool(document);
    }
    Report(state, page, entries);
}

void BM_SchoolExtract(benchmark::State& state) {
    std::string page = bench::SchoolPage(static_cast<std::size_t>(state.range(0)));
    auto document = html::Document::Parse(page);
    std::size_t entries = 0;
    for (auto _ : state) entries = bench::SelectSchool(document);
    Report(state, page, entries);
}

// Complexity() without an argument picks the best-fitting growth curve over these three sizes.
void TownSizes(benchmark::internal::Benchmark* b) {
    b->Arg(50'000)->Arg(500'000)->Arg(2'000'000)->Unit(benchmark::kMillisecond)->Complexity();
}

}  // namespace

BENCHMARK(BM_TownParseExtract)->Apply(TownSizes);
BENCHMARK(BM_TownParse)->Apply(TownSizes);
BENCHMARK(BM_TownExtract)->Apply(TownSizes);
// A single size gives no curve to fit, so no complexity is requested.
BENCHMARK(BM_SchoolParseExtract)->Arg(200'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SchoolExtract)->Arg(200'000)->Unit(benchmark::kMillisecond);
