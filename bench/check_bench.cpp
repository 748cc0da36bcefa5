// The whole page check beside the parser library's own parse of the same
// bytes, on generated pages of 50 KB to 16 MB of three shapes (the town page,
// the town page shaped like a real news site, the school page), warm and cold.
// Each iteration parses the page with the library alone, then runs the check
// as the bot does: decoding (the prescan of a UTF-8 page), the parse within
// the checks' limits (noting the town's items), the selectors and the texts. Each is timed alone
// and without freeing its tree, which happens outside the time. In the cold rows the heap is given
// back to the system before each (as the bot does after every check), so both start on memory fresh
// from the system; in the warm rows they reuse what the one before freed. The time column is the
// check; the counters:
//   lib_ms        the parser library's own one-piece parse of the bytes
//   check_ms      the whole check
//   check/lib     check_ms / lib_ms
//   select_ms     the selectors and texts, within check_ms
//   select/parse  select_ms / (check_ms - select_ms)
// Run with --benchmark_repetitions to get medians (scripts/bench-figures.sh).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <myhtml/api.h>

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "check-work.hpp"
#include "modules/charset/charset.hpp"
#include "modules/html/html.hpp"
#include "modules/html/parser-handles.hpp"
#include "modules/selector/parse-notes.hpp"
#include "page-generator.hpp"
#include "pages/extract.hpp"

namespace {

using Clock = std::chrono::steady_clock;

enum class Site { Town, TownNews, School };
enum class Heap { Warm, Cold };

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
// parse a page; freed when it goes.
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

void BM_Check(benchmark::State& state, Site site, Heap heap) {
    const std::string& page = Page(site, static_cast<std::size_t>(state.range(0)));
    const html::ParseLimits limits;  // the checks' own
    const bool cold = heap == Heap::Cold;
    double libSeconds = 0, checkSeconds = 0, selectSeconds = 0;
    std::size_t items = 0;
    for (auto _ : state) {
        if (cold) malloc_trim(0);
        auto libStart = Clock::now();
        std::optional<LibraryParse> library(std::in_place, page);
        auto libEnd = Clock::now();
        library.reset();
        if (cold) malloc_trim(0);

        auto checkStart = Clock::now();
        const auto decoded =
            charset::DecodeForParse(page, "text/html", {limits.time, limits.memoryBytes});
        if (!decoded) {
            state.SkipWithError("the decoding gave up");
            return;
        }
        // The town check has its items noted while parsing.
        std::optional<selector::ParseNotes> notes;
        if (site != Site::School) notes.emplace(pages::kTalbrunnItemSelector);
        html::Document::Limited parsed =
            notes ? html::Document::ParseWithin(decoded->Text(page), limits, *notes->Note())
                  : html::Document::ParseWithin(decoded->Text(page), limits);
        auto parseEnd = Clock::now();
        if (!parsed) {
            state.SkipWithError("the parse gave up");
            return;
        }
        items = site == Site::School ? bench::SelectSchool(*parsed) : bench::SelectTown(*parsed);
        auto checkEnd = Clock::now();

        libSeconds += Seconds(libEnd - libStart);
        checkSeconds += Seconds(checkEnd - checkStart);
        selectSeconds += Seconds(checkEnd - parseEnd);
        state.SetIterationTime(Seconds(checkEnd - checkStart));
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.SetComplexityN(static_cast<int64_t>(page.size()));
    state.counters["page_bytes"] = static_cast<double>(page.size());
    state.counters["items"] = static_cast<double>(items);
    state.counters["lib_ms"] = 1e3 * libSeconds / iterations;
    state.counters["check_ms"] = 1e3 * checkSeconds / iterations;
    state.counters["check/lib"] = libSeconds > 0 ? checkSeconds / libSeconds : 0;
    state.counters["select_ms"] = 1e3 * selectSeconds / iterations;
    state.counters["select/parse"] =
        checkSeconds > selectSeconds ? selectSeconds / (checkSeconds - selectSeconds) : 0;
}

void Sizes(benchmark::internal::Benchmark* b) {
    b->Arg(50'000)->Arg(200'000)->Arg(500'000)->Arg(1'000'000)->Arg(2'000'000);
    b->Arg(5'000'000)->Arg(10'000'000)->Arg(16'000'000);
    b->UseManualTime()->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK_CAPTURE(BM_Check, TownWarm, Site::Town, Heap::Warm)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_Check, TownCold, Site::Town, Heap::Cold)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_Check, TownNewsWarm, Site::TownNews, Heap::Warm)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_Check, TownNewsCold, Site::TownNews, Heap::Cold)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_Check, SchoolWarm, Site::School, Heap::Warm)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_Check, SchoolCold, Site::School, Heap::Cold)->Apply(Sizes);
