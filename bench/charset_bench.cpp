// Decoding a page before the parse: its share of the parse of a 2 MB page in
// windows-1252, and what it adds to a page in UTF-8 (nothing to convert).
#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>

#include "modules/charset/charset.hpp"
#include "modules/html/html.hpp"
#include "modules/text/utf8.hpp"
#include "page-generator.hpp"

namespace {

constexpr std::size_t kPageBytes = 2'000'000;

const std::string& Utf8Page() {
    static const std::string page = bench::TownPage(kPageBytes);
    return page;
}

// The generated page in windows-1252: Latin-1 letters and the typographic
// marks of the 0x80-0x9F range as single bytes.
const std::string& Windows1252Page() {
    static const std::string page = [] {
        const std::string& utf8 = Utf8Page();
        std::string out;
        out.reserve(utf8.size());
        for (std::string_view rest = utf8; !rest.empty();) {
            char32_t cp = 0;
            std::size_t n = text::utf8::DecodeOne(rest, cp);
            if (n == 0) n = 1, cp = '?';
            switch (cp) {
                case U'€':
                    cp = 0x80;
                    break;
                case U'„':
                    cp = 0x84;
                    break;
                case U'“':
                    cp = 0x93;
                    break;
                case U'–':
                    cp = 0x96;
                    break;
                default:
                    if (cp >= 0x100 || (cp >= 0x80 && cp < 0xA0)) cp = '?';
            }
            out += static_cast<char>(cp);
            rest.remove_prefix(n);
        }
        return out;
    }();
    return page;
}

constexpr std::string_view kWindows1252 = "text/html; charset=windows-1252";

void Report(benchmark::State& state, const std::string& page) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
    state.counters["page_bytes"] = static_cast<double>(page.size());
}

// The parse as the checks ran it before pages were decoded.
void BM_ParseWithinUtf8(benchmark::State& state) {
    const std::string& page = Utf8Page();
    for (auto _ : state) {
        auto parsed = html::Document::ParseWithin(page, html::ParseLimits{});
        benchmark::DoNotOptimize(parsed);
    }
    Report(state, page);
}

// The same page through the decoding first: no header, so the prescan runs,
// and nothing is converted.
void BM_DecodeAndParseUtf8(benchmark::State& state) {
    const std::string& page = Utf8Page();
    for (auto _ : state) {
        const charset::Decoded decoded = charset::DecodeForParse(page, "").value();
        auto parsed = html::Document::ParseWithin(decoded.Text(page), html::ParseLimits{});
        benchmark::DoNotOptimize(parsed);
    }
    Report(state, page);
}

void BM_DecodeWindows1252(benchmark::State& state) {
    const std::string& page = Windows1252Page();
    for (auto _ : state) {
        const charset::Decoded decoded = charset::DecodeForParse(page, kWindows1252).value();
        benchmark::DoNotOptimize(decoded.utf8.data());
    }
    Report(state, page);
}

void BM_DecodeAndParseWindows1252(benchmark::State& state) {
    const std::string& page = Windows1252Page();
    for (auto _ : state) {
        const charset::Decoded decoded = charset::DecodeForParse(page, kWindows1252).value();
        auto parsed = html::Document::ParseWithin(decoded.Text(page), html::ParseLimits{});
        benchmark::DoNotOptimize(parsed);
    }
    Report(state, page);
}

}  // namespace

BENCHMARK(BM_ParseWithinUtf8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeAndParseUtf8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeWindows1252)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeAndParseWindows1252)->Unit(benchmark::kMillisecond);
