#include "pages/town-decision.hpp"

#include "modules/log.hpp"
#include "pages/extract.hpp"
#include "pages/site.hpp"

namespace pages {

using Outcome = database::TitleQuery::Outcome;

namespace {

// The title insert or update, and in the same transaction the end of the
// page's records: the stored title covers every item above it now.
void StoreTitle(Step::Kind statement, const std::string& title, const StepSink& sink) {
    sink(Step{.kind = Step::Kind::Begin});
    sink(Step{.kind = statement, .text = title});
    sink(Step{.kind = Step::Kind::Forget});
    sink(Step{.kind = Step::Kind::Commit});
}

}  // namespace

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

std::optional<html::Selection> FindTownItems(const html::Document& page, const StepSink& sink) {
    html::Selection items = TownItems(page);
    if (items.Empty()) {
        sink(LogStep(std::string(kNoTownItemsLine)));
        return std::nullopt;
    }
    return items;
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
            StoreTitle(Step::Kind::Insert, firstPostTitle, sink);
            outcome = Outcome::Row;
            finish = true;
        }
        if (outcome == Outcome::Failure) {
            sink(FatalStep(stored.result.error));
            stopped = true;
            return;
        }

        if (postTitle == pageTitle) {
            StoreTitle(Step::Kind::Update, firstPostTitle, sink);
            finish = true;
        } else {
            // A store that cannot take the title would make every later run
            // post the same items again: stop before posting any.
            if (!checkedWritable) sink(Step{.kind = Step::Kind::CheckWritable});
            checkedWritable = true;
            Message message{room, site.topic, postTitle, post.excerpt,
                            postUrl.empty() ? postUrl : ResolveLink(site.newsAddress, postUrl)};
            if (Recorded(stored.announced, postTitle)) {
                // A run that ended early announced it already.
                sink(Step{.kind = Step::Kind::Skip, .message = std::move(message)});
            } else {
                sink(Step{.kind = Step::Kind::Send, .message = std::move(message)});
                // Handled once the send has returned, whether it was taken or
                // refused (its record logged): never posted again.
                sink(Step{.kind = Step::Kind::Record, .text = postTitle});
            }
        }
        sink(Step{.kind = Step::Kind::Pause});
    });
    if (stopped) return;

    // The stored title is gone from the page: every item was announced, so the
    // topmost one becomes the stored title. Otherwise the next run would post
    // the whole page again.
    if (hadRow && handled > 0 && !finish && !firstPostTitle.empty())
        StoreTitle(Step::Kind::Update, firstPostTitle, sink);
}

}  // namespace pages
