#include "pages/town-decision.hpp"

#include "modules/log.hpp"
#include "pages/extract.hpp"
#include "pages/site.hpp"

namespace pages {

using Outcome = database::TitleQuery::Outcome;

std::optional<std::string> TownRoom(const std::vector<config::PageItem>& pages,
                                    const StepSink& sink) {
    // Without a second entry, announcing is impossible, and storing the title
    // would silently skip the items.
    if (pages.size() < 2) {
        sink(LogStep(
            "no room for the town news: config.yaml has no second page entry, so nothing is "
            "fetched or stored"));
        return std::nullopt;
    }
    sink(LogStep("talb"));
    return pages[1].RoomID;
}

bool TownResponseSteps(const http::Response& response, const StepSink& sink) {
    return ResponseSteps(response, "Failed to get response from talbrunn news page", "ok", sink);
}

std::optional<html::Document> ParseTownPage(std::string_view body, const TownSite& site,
                                            const StepSink& sink) {
    std::optional<html::Document> document = ParsePage(
        body, "talbrunn news page", {site.parseTimeLimit, site.parseMemoryLimitBytes}, sink);
    if (document) sink(LogStep("Find"));
    return document;
}

void DecideTown(const html::Selection& items, const database::TitleLookup& stored,
                const std::string& room, const TownSite& site, const StepSink& sink) {
    if (stored.prepareError) return sink(FatalStep(*stored.prepareError));
    Outcome outcome = stored.result.outcome;
    const bool hadRow = outcome == Outcome::Row;
    const std::string pageTitle = hadRow ? stored.result.title : std::string();

    std::string firstPostTitle;
    bool finish = false;
    bool stopped = false;  // a fatal step was handed out
    bool checkedWritable = false;
    int handled = 0;
    items.Each([&](int i, const html::Selection& item) {
        if (finish || stopped) return;
        const TownItem post = ReadTownItem(item);
        const std::string& postTitle = post.title;
        const std::string& postUrl = post.href;
        if (firstPostTitle.empty()) firstPostTitle = postTitle;
        sink(LogStep(logger::Format("Review %d: %s %s %s\n", {i, post.date, postTitle, postUrl})));
        ++handled;

        if (outcome == Outcome::NoRow) {
            sink(Step{.kind = Step::Kind::Insert, .text = firstPostTitle});
            outcome = Outcome::Row;
            finish = true;
        }
        if (outcome == Outcome::Failure) {
            sink(FatalStep(stored.result.error));
            stopped = true;
            return;
        }

        if (postTitle == pageTitle) {
            sink(Step{.kind = Step::Kind::Update, .text = firstPostTitle});
            finish = true;
        } else {
            // A store that cannot take the title would make every later run
            // post the same items again: stop before posting any.
            if (!checkedWritable) sink(Step{.kind = Step::Kind::CheckWritable});
            checkedWritable = true;
            sink(Step{.kind = Step::Kind::Send,
                      .message = {room, site.topic, postTitle, post.excerpt,
                                  postUrl.empty() ? postUrl
                                                  : ResolveLink(site.newsAddress, postUrl)}});
        }
        sink(Step{.kind = Step::Kind::Pause});
    });
    if (stopped) return;

    // The stored title is gone from the page: every item was announced, so the
    // topmost one becomes the stored title. Otherwise the next run would post
    // the whole page again.
    if (hadRow && handled > 0 && !finish && !firstPostTitle.empty())
        sink(Step{.kind = Step::Kind::Update, .text = firstPostTitle});
}

}  // namespace pages
