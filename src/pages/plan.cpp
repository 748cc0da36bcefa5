#include "pages/plan.hpp"

#include <exception>

#include "pages/site.hpp"

namespace pages {

Step LogStep(std::string text) { return Step{.kind = Step::Kind::Log, .text = std::move(text)}; }

Step FatalStep(std::string text) {
    return Step{.kind = Step::Kind::Fatal, .text = std::move(text)};
}

bool ResponseSteps(const http::Response& response, std::string_view noResponseLine,
                   std::optional<std::string_view> okLine, const StepSink& sink) {
    if (NoResponse(response)) {
        sink(LogStep(std::string(noResponseLine)));
        return false;
    }
    if (response.status != 200) {
        sink(FatalStep("status code"));
        return false;
    }
    if (okLine) sink(LogStep(std::string(*okLine)));
    if (!response.ok) {  // reading the body failed
        sink(FatalStep(response.error));
        return false;
    }
    return true;
}

std::optional<html::Document> ParsePage(std::string_view body, const StepSink& sink) {
    try {
        return html::Document::Parse(body);
    } catch (const std::exception& e) {
        sink(FatalStep(e.what()));
    }
    return std::nullopt;
}

}  // namespace pages
