// The page checks' selector work beside the parse it follows, on generated
// pages of 50 KB to 10 MB. Each iteration parses the page and then runs the
// check's selector work on the fresh tree (as the checks do, so the tree is
// as cold or warm as it is in the bot); the benchmark's time is the selector
// work alone, and the counters give the parse and the share of the one in
// the other:
//   parse_ms     mean time of the parse
//   select_ms    mean time of the selector work (the same as the time column)
//   select/parse the selector work as a fraction of the parse
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <map>
#include <string>

#include "modules/html.hpp"
#include "check-work.hpp"
#include "page-generator.hpp"

namespace {

using Clock = std::chrono::steady_clock;

enum class Site { Town, School };

const std::string& Page(Site site, std::size_t bytes) {
    static std::map<std::pair<Site, std::size_t>, std::string> pages;
    auto [it, added] = pages.try_emplace({site, bytes});
    if (added) it->second = site == Site::Town ? bench::TownPage(bytes) : bench::SchoolPage(bytes);
    return it->second;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void BM_SelectAfterParse(benchmark::State& state, Site site) {
    const std::string& page = Page(site, static_cast<std::size_t>(state.range(0)));
    double parseSeconds = 0, selectSeconds = 0;
    std::size_t items = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        auto document = html::Document::Parse(page);
        auto parsed = Clock::now();
        items = site == Site::Town ? bench::SelectTown(document) : bench::SelectSchool(document);
        auto selected = Clock::now();
        parseSeconds += Seconds(parsed - start);
        selectSeconds += Seconds(selected - parsed);
        state.SetIterationTime(Seconds(selected - parsed));
    }
    auto iterations = static_cast<double>(state.iterations());
    state.SetComplexityN(static_cast<int64_t>(page.size()));
    state.counters["page_bytes"] = static_cast<double>(page.size());
    state.counters["items"] = static_cast<double>(items);
    state.counters["parse_ms"] = 1e3 * parseSeconds / iterations;
    state.counters["select_ms"] = 1e3 * selectSeconds / iterations;
    state.counters["select/parse"] = parseSeconds > 0 ? selectSeconds / parseSeconds : 0;
}

void Sizes(benchmark::internal::Benchmark* b) {
    b->Arg(50'000)->Arg(500'000)->Arg(2'000'000)->Arg(10'000'000);
    b->UseManualTime()->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
}

}  // namespace

BENCHMARK_CAPTURE(BM_SelectAfterParse, Town, Site::Town)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_SelectAfterParse, School, Site::School)->Apply(Sizes);
