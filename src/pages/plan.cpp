// The intents' shared parts: which of them write, and the intents of the
// response and the parse that every check's run goes through.

#include "pages/plan.hpp"

#include <algorithm>
#include <exception>

#include "pages/site.hpp"

namespace pages {

bool Writes(const Intent& intent) {
    if (std::holds_alternative<StoreTitle>(intent) || std::holds_alternative<Announce>(intent))
        return true;
    const auto* known = std::get_if<AlreadyAnnounced>(&intent);
    return known != nullptr && known->checkWritableFirst;
}

bool Recorded(const std::vector<std::string>& announced, std::string_view title) {
    return std::find(announced.begin(), announced.end(), title) != announced.end();
}

bool ResponseSteps(const http::Response& response, std::string_view noResponseLine,
                   std::optional<std::string_view> okLine, IntentSink& sink) {
    if (NoResponse(response)) {
        sink.CarryOut(Log{std::string(noResponseLine)});
        sink.CarryOut(End{End::Reason::NoResponse});
        return false;
    }
    if (response.status != 200) {
        sink.CarryOut(Stop{"status code"});
        sink.CarryOut(End{End::Reason::Stopped});
        return false;
    }
    if (okLine) sink.CarryOut(Log{std::string(*okLine)});
    if (!response.Ok()) {  // reading the body failed
        sink.CarryOut(Stop{response.error});
        sink.CarryOut(End{End::Reason::Stopped});
        return false;
    }
    return true;
}

std::string TooComplexLine(std::string_view pageName, std::chrono::nanoseconds timeLimit) {
    using std::chrono::duration_cast;
    const auto ms = duration_cast<std::chrono::milliseconds>(timeLimit);
    const std::string limit = ms.count() % 1000 == 0 ? std::to_string(ms.count() / 1000) + " s"
                                                     : std::to_string(ms.count()) + " ms";
    return "page too complex to parse within " + limit + ": " + std::string(pageName);
}

std::string TooLargeLine(std::string_view pageName, std::size_t memoryLimitBytes) {
    constexpr std::size_t kMiB = 1u << 20;
    const std::string limit = memoryLimitBytes % kMiB == 0
                                  ? std::to_string(memoryLimitBytes / kMiB) + " MiB"
                                  : std::to_string(memoryLimitBytes) + " bytes";
    return "page too large to parse within " + limit + ": " + std::string(pageName);
}

std::optional<html::Document> ParsePage(std::string_view body, std::string_view pageName,
                                        const html::ParseLimits& limits, IntentSink& sink) {
    try {
        html::Document::Limited parsed = html::Document::ParseWithin(body, limits);
        if (!parsed.document) {
            const bool memory = parsed.gaveUp == html::ParseGaveUp::Memory;
            sink.CarryOut(Log{memory ? TooLargeLine(pageName, limits.memoryBytes)
                                     : TooComplexLine(pageName, limits.time)});
            sink.CarryOut(End{End::Reason::Unparsed, parsed.gaveUp});
        }
        return std::move(parsed.document);
    } catch (const std::exception& e) {
        sink.CarryOut(Stop{e.what()});
        sink.CarryOut(End{End::Reason::Stopped});
    }
    return std::nullopt;
}

}  // namespace pages
