// Composing one message (HTML form, plain-text rendering, JSON text) as the
// notifier does for every item, with texts from short to very long.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>

#include "markup-generator.hpp"
#include "message/content.hpp"

namespace {

constexpr const char* kTopic = "Talbrunn - Aktuelles";
constexpr const char* kHeader = "\n\t\tNeues Rathaus: die Arbeiten beginnen \n";
constexpr const char* kUrl = "https://www.talbrunn.de/aktuelles/neues-rathaus/";

void BM_ComposeMessage(benchmark::State& state) {
    std::string content = bench::ScrapedText(static_cast<std::size_t>(state.range(0)));
    std::size_t jsonBytes = 0;
    for (auto _ : state) {
        message::MessageContent message = message::ComposeMessage(kTopic, kHeader, content, kUrl);
        std::string json = message::ContentJson(message);
        jsonBytes = json.size();
        benchmark::DoNotOptimize(json);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * content.size()));
    state.SetComplexityN(static_cast<int64_t>(content.size()));
    state.counters["json_bytes"] = static_cast<double>(jsonBytes);
}

// The message composed whole, without the cut to the event limit: what
// composing cost before every message was made to fit.
void BM_ComposeUncut(benchmark::State& state) {
    std::string content = bench::ScrapedText(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        std::string json =
            message::ContentJson(message::ComposeUncut(kTopic, kHeader, content, kUrl));
        benchmark::DoNotOptimize(json);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * content.size()));
    state.SetComplexityN(static_cast<int64_t>(content.size()));
}

// A title that does not fit either: the text is left out, the title cut.
void BM_ComposeLongTitle(benchmark::State& state) {
    std::string header = bench::ScrapedText(static_cast<std::size_t>(state.range(0)));
    std::string content = bench::ScrapedText(1 << 10);
    std::size_t jsonBytes = 0;
    for (auto _ : state) {
        std::string json =
            message::ContentJson(message::ComposeMessage(kTopic, header, content, kUrl));
        jsonBytes = json.size();
        benchmark::DoNotOptimize(json);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * header.size()));
    state.SetComplexityN(static_cast<int64_t>(header.size()));
    state.counters["json_bytes"] = static_cast<double>(jsonBytes);
}

// The JSON text alone, from a composed message.
void BM_ContentJson(benchmark::State& state) {
    std::string content = bench::ScrapedText(static_cast<std::size_t>(state.range(0)));
    message::MessageContent message = message::ComposeMessage(kTopic, kHeader, content, kUrl);
    for (auto _ : state) {
        std::string json = message::ContentJson(message);
        benchmark::DoNotOptimize(json);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * content.size()));
    state.SetComplexityN(static_cast<int64_t>(content.size()));
}

void ContentSizes(benchmark::internal::Benchmark* b) {
    b->Arg(1 << 10)->Arg(10 << 10)->Arg(100 << 10)->Arg(1 << 20);
    b->Unit(benchmark::kMicrosecond)->Complexity();
}

}  // namespace

BENCHMARK(BM_ComposeMessage)->Apply(ContentSizes);
BENCHMARK(BM_ContentJson)->Apply(ContentSizes);
BENCHMARK(BM_ComposeUncut)->Apply(ContentSizes);
BENCHMARK(BM_ComposeLongTitle)->Apply(ContentSizes);
