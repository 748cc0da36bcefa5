// The page checks' selector work on a parsed page, with every item read kept
// from being optimised away, so that the benchmarks time all of it.
#include "check-work.hpp"

#include <benchmark/benchmark.h>

#include <string>

#include "modules/selector/selection.hpp"
#include "pages/extract.hpp"

namespace bench {

std::size_t SelectTown(const html::Document& page) {
    selector::Selection items = pages::TalbrunnItems(page);
    pages::TalbrunnItemReader reader;
    items.Each([&reader](int, const selector::Selection& one) {
        pages::TalbrunnItem item = reader.Read(one);
        benchmark::DoNotOptimize(item);
    });
    return items.Size();
}

std::size_t SelectSchool(const html::Document& page) {
    selector::Selection entries = pages::SchoolEntries(page);
    std::string title = pages::SchoolTitle(entries);
    std::string summary = pages::SchoolSummary(entries);
    std::string href = pages::SchoolHref(entries);
    benchmark::DoNotOptimize(title);
    benchmark::DoNotOptimize(summary);
    benchmark::DoNotOptimize(href);
    return entries.Size();
}

}  // namespace bench
