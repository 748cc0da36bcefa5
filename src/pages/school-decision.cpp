#include "pages/school-decision.hpp"

#include "modules/log.hpp"
#include "pages/extract.hpp"
#include "pages/site.hpp"

namespace pages {

using Outcome = database::TitleQuery::Outcome;

std::optional<std::string> SchoolRoom(const std::vector<config::PageItem>& pages,
                                      const StepSink& sink) {
    // The loop only runs this check from a page entry, so this guards direct calls.
    if (pages.empty()) {
        sink(LogStep("no room for the school news: config.yaml has no page entry"));
        return std::nullopt;
    }
    return pages[0].RoomID;
}

bool SchoolResponseSteps(const http::Response& response, const StepSink& sink) {
    return ResponseSteps(response, "Failed to get response from nordwald schule page",
                         std::nullopt, sink);
}

std::optional<html::Document> ParseSchoolPage(std::string_view body, const SchoolSite& site,
                                              const StepSink& sink) {
    return ParsePage(body, "nordwald schule page",
                     {site.parseTimeLimit, site.parseMemoryLimitBytes}, sink);
}

SchoolEntry ReadSchoolEntry(const html::Document& page) {
    const html::Selection firstListItem = SchoolEntries(page);
    return {SchoolTitle(firstListItem), SchoolSummary(firstListItem), SchoolHref(firstListItem)};
}

void DecideSchool(const SchoolEntry& entry, const database::TitleLookup& stored,
                  const std::string& room, const SchoolSite& site, const StepSink& sink) {
    if (stored.prepareError) return sink(FatalStep(*stored.prepareError));
    const std::string& latest_page_title = entry.title;

    bool send = false;
    std::string pageTitle;
    if (stored.result.outcome == Outcome::NoRow) {
        sink(Step{.kind = Step::Kind::Insert, .text = latest_page_title});
        send = true;
    }
    if (stored.result.outcome == Outcome::Failure) return sink(FatalStep(stored.result.error));
    if (stored.result.outcome == Outcome::Row) pageTitle = stored.result.title;

    if (latest_page_title != pageTitle) {
        sink(Step{.kind = Step::Kind::Update, .text = latest_page_title});
        send = true;
    }
    if (!send) return;

    const std::string& text = entry.summary;
    const std::string& url = entry.href;
    sink(LogStep(logger::Join({"header", latest_page_title, "text", text, "url", url})));
    sink(Step{.kind = Step::Kind::Send,
              .message = {room, site.topic, latest_page_title, text,
                          ResolveLink(site.linkBase, url)}});
}

}  // namespace pages
