// The parse of a fetched page and the page checks' selector work after it, on
// generated pages of 50 KB to 32 MiB of three shapes (the town page, the town
// page shaped like a real news site, the school page). Each iteration parses
// the page three ways and then runs the check's selector work on the tree of
// the bot's own parse (fresh, as in the bot); the benchmark's time is the
// selector work alone, and the counters give the parses and their ratios
// (each parse timed without freeing its tree, which happens outside the time):
//   lib_ms           the parser library's own one-piece parse of the bytes
//   one_piece_ms     the bot's parse (its passes over the input included) in
//                    one chunk, without limits
//   limited_ms       the bot's parse as the checks run it: in chunks, within
//                    the time and memory limits; the memory limit is raised
//                    above what the page takes (about 10 bytes of heap per
//                    byte of an ordinary page), so that pages the bot refuses
//                    at its 256 MiB (those over about 25 MB) are measured too
//   chunks           how many chunks the limited parse gave the parser
//   limited/one      limited_ms / one_piece_ms: what the limits cost
//   limited/lib      limited_ms / lib_ms: what the whole wrapper costs
//   select_ms        the selector work (the same as the time column)
//   select/parse     select_ms / limited_ms
#include <benchmark/benchmark.h>
#include <myhtml/api.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "check-work.hpp"
#include "modules/html/html.hpp"
#include "modules/html/parser-handles.hpp"
#include "page-generator.hpp"

namespace {

using Clock = std::chrono::steady_clock;

enum class Site { Town, TownNews, School };

const std::string& Page(Site site, std::size_t bytes) {
    static std::map<std::pair<Site, std::size_t>, std::string> pages;
    auto [it, added] = pages.try_emplace({site, bytes});
    if (added) {
        it->second = site == Site::Town       ? bench::TownPage(bytes)
                     : site == Site::TownNews ? bench::TownNewsSitePage(bytes)
                                              : bench::SchoolPage(bytes);
    }
    return it->second;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The library alone, the bytes in one piece, as its own example programs
// parse a page. The tree and the parser are freed when the result goes, so
// that the caller can leave their teardown out of the time, as it does for
// the bot's own parses.
struct LibraryParse {
    html::ParserHandle parser{myhtml_create()};
    html::TreeHandle tree{myhtml_tree_create()};

    explicit LibraryParse(const std::string& page) {
        myhtml_init(parser.get(), MyHTML_OPTIONS_PARSE_MODE_SINGLE, 1, 0);
        myhtml_tree_init(tree.get(), parser.get());
        myhtml_parse(tree.get(), MyENCODING_UTF_8, page.data(), page.size());
        benchmark::DoNotOptimize(myhtml_tree_get_document(tree.get()));
    }
};

void BM_SelectAfterParse(benchmark::State& state, Site site) {
    const std::string& page = Page(site, static_cast<std::size_t>(state.range(0)));
    const html::ParseLimits limits{html::kPageParseTimeLimit,
                                   std::max(html::kPageParseMemoryLimitBytes, 32 * page.size())};
    double libSeconds = 0, oneSeconds = 0, limitedSeconds = 0, selectSeconds = 0;
    std::size_t items = 0, chunks = 0;
    for (auto _ : state) {
        // Each parse is timed alone; the tree before it is freed outside the
        // time, so no parse pays for another's teardown.
        auto start = Clock::now();
        std::optional<LibraryParse> library(std::in_place, page);
        auto lib = Clock::now();
        library.reset();
        auto oneStart = Clock::now();
        std::optional<html::Document::Limited> one(
            std::in_place,
            html::Document::ParseWithin(page, std::chrono::nanoseconds::max(), SIZE_MAX));
        benchmark::DoNotOptimize(one);
        auto onePiece = Clock::now();
        one.reset();
        auto limitedStart = Clock::now();
        html::Document::Limited limited = html::Document::ParseWithin(page, limits);
        auto parsed = Clock::now();
        if (!limited) {
            state.SkipWithError("the parse gave up");
            return;
        }
        chunks = limited->Chunks();
        auto& document = limited;
        items =
            site == Site::School ? bench::SelectSchool(*document) : bench::SelectTown(*document);
        auto selected = Clock::now();
        libSeconds += Seconds(lib - start);
        oneSeconds += Seconds(onePiece - oneStart);
        limitedSeconds += Seconds(parsed - limitedStart);
        selectSeconds += Seconds(selected - parsed);
        state.SetIterationTime(Seconds(selected - parsed));
    }
    auto iterations = static_cast<double>(state.iterations());
    state.SetComplexityN(static_cast<int64_t>(page.size()));
    state.counters["page_bytes"] = static_cast<double>(page.size());
    state.counters["items"] = static_cast<double>(items);
    state.counters["chunks"] = static_cast<double>(chunks);
    state.counters["lib_ms"] = 1e3 * libSeconds / iterations;
    state.counters["one_piece_ms"] = 1e3 * oneSeconds / iterations;
    state.counters["limited_ms"] = 1e3 * limitedSeconds / iterations;
    state.counters["limited/one"] = oneSeconds > 0 ? limitedSeconds / oneSeconds : 0;
    state.counters["limited/lib"] = libSeconds > 0 ? limitedSeconds / libSeconds : 0;
    state.counters["select_ms"] = 1e3 * selectSeconds / iterations;
    state.counters["select/parse"] = limitedSeconds > 0 ? selectSeconds / limitedSeconds : 0;
}

void Sizes(benchmark::internal::Benchmark* b) {
    b->Arg(50'000)->Arg(500'000)->Arg(1'000'000)->Arg(2'000'000)->Arg(10'000'000)->Arg(16'000'000);
    b->Arg(32 << 20);
    b->UseManualTime()->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
}

}  // namespace

BENCHMARK_CAPTURE(BM_SelectAfterParse, Town, Site::Town)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_SelectAfterParse, TownNews, Site::TownNews)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_SelectAfterParse, School, Site::School)->Apply(Sizes);
