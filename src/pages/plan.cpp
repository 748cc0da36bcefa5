/*
 * Takes a fetched response as far as a parsed page, or to the steps that end the run.
 * ResponseSteps comes first, and ParsePage follows only if it returned true. Both hand steps to
 * the sink as they reach them and report by return value whether the run goes on, so a caller must
 * stop at false or nullopt. Fatal steps are only handed over here; ending the process is up to the
 * sink.
 */
#include "pages/plan.hpp"

#include <algorithm>
#include <exception>

#include "pages/site.hpp"

namespace pages {

Step LogStep(std::string text) { return Step{.kind = Step::Kind::Log, .text = std::move(text)}; }

Step FatalStep(std::string text) {
    return Step{.kind = Step::Kind::Fatal, .text = std::move(text)};
}

bool Recorded(const std::vector<database::AnnouncedItem>& announced, std::string_view title) {
    return std::any_of(
        announced.begin(), announced.end(),
        [title](const database::AnnouncedItem& item) { return item.title == title; });
}

bool ResponseSteps(const http::Response& response, std::string_view noResponseLine,
                   std::optional<std::string_view> okLine, const StepSink& sink) {
    if (NoResponse(response)) {
        sink(LogStep(std::string(noResponseLine)));
        return false;
    }
    // The status is judged before the body: a 404 whose body also broke off gives "status code",
    // not the read error.
    if (response.status != 200) {
        sink(FatalStep("status code"));
        return false;
    }
    // Goes out before the body is judged, so a 200 with a broken body yields this line and then
    // the fatal step.
    if (okLine) sink(LogStep(std::string(*okLine)));
    if (!response.Ok()) {  // reading the body failed
        sink(FatalStep(response.error));
        return false;
    }
    return true;
}

std::string TooComplexLine(std::string_view pageName, std::chrono::nanoseconds timeLimit) {
    using std::chrono::duration_cast;
    // The cast drops fractions of a millisecond; 1500 ms prints as "1500 ms", 2000 ms as "2 s".
    const auto ms = duration_cast<std::chrono::milliseconds>(timeLimit);
    const std::string limit = ms.count() % 1000 == 0 ? std::to_string(ms.count() / 1000) + " s"
                                                     : std::to_string(ms.count()) + " ms";
    return "page too complex to parse within " + limit + ": " + std::string(pageName);
}

std::string TooLargeLine(std::string_view pageName, std::size_t memoryLimitBytes) {
    constexpr std::size_t kMiB = 1u << 20;
    // Only whole multiples print as MiB: 1572864 bytes stays "1572864 bytes" rather than being
    // rounded to 1 or 2 MiB.
    const std::string limit = memoryLimitBytes % kMiB == 0
                                  ? std::to_string(memoryLimitBytes / kMiB) + " MiB"
                                  : std::to_string(memoryLimitBytes) + " bytes";
    return std::string(kTooLargeLineStart) + limit + ": " + std::string(pageName);
}

std::optional<html::Document> ParsePage(std::string_view body, std::string_view pageName,
                                        const html::ParseLimits& limits, const StepSink& sink) {
    try {
        html::Document::Limited parsed = html::Document::ParseWithin(body, limits);
        if (!parsed.document)
            sink(LogStep(parsed.gaveUp == html::ParseGaveUp::Memory
                             ? TooLargeLine(pageName, limits.memoryBytes)
                             : TooComplexLine(pageName, limits.time)));
        return std::move(parsed.document);
    } catch (const std::exception& e) {
        sink(FatalStep(e.what()));
    }
    // Reached when the sink returns from the fatal step, as one that merely collects steps does.
    return std::nullopt;
}

}  // namespace pages
