#include "pages/talbrunn-decision.hpp"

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

// The news items of the page in page order. A page without any logs
// kNoTownItemsLine and ends the run (nullopt).
std::optional<html::Selection> FindTownItems(const html::Document& page, const StepSink& sink) {
    html::Selection items = TownItems(page);
    if (items.Empty()) {
        sink(LogStep(std::string(kNoTownItemsLine)));
        return std::nullopt;
    }
    return items;
}

}  // namespace

PageCheck TalbrunnCheck(const TownSite& site) {
    return PageCheck{
        .key = kTownPageKey,
        .roomEntry = 1,
        // Without a second entry, announcing is impossible, and storing the
        // title would silently skip the items.
        .noRoomLine =
            "no room for the town news: config.yaml has no second page entry, so "
            "nothing is fetched or stored",
        .roomLine = "talb",
        .address = site.newsAddress,
        .linkBase = site.newsAddress,
        .topic = site.topic,
        .noResponseLine = "Failed to get response from talbrunn news page",
        .okLine = "ok",
        .pageName = "talbrunn news page",
        .parsedLine = "Find",
        .limits = {site.parseTimeLimit, site.parseMemoryLimitBytes},
        .pause = site.pause,
        .read = [site](const html::Document& page, const StepSink& sink) -> std::optional<Decide> {
            std::optional<html::Selection> items = FindTownItems(page, sink);
            if (!items) return std::nullopt;
            return [site, items = std::move(*items)](
                       const database::TitleLookup& stored, const std::string& room,
                       const StepSink& sink) { DecideTown(items, stored, room, site, sink); };
        },
    };
}

std::optional<std::string> TownRoom(const std::vector<config::PageItem>& pages,
                                    const StepSink& sink) {
    return CheckRoom(TalbrunnCheck(), pages, sink);
}

bool TownResponseSteps(const http::Response& response, const StepSink& sink) {
    return CheckResponseSteps(TalbrunnCheck(), response, sink);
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
    TownItemReader reader;
    items.Each([&](int i, const html::Selection& item) {
        if (finish || stopped) return;
        const TownItem post = reader.Read(item);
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
