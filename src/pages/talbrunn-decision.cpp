#include "pages/talbrunn-decision.hpp"

#include <functional>

#include "modules/log/log.hpp"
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

// What the run calls on the way to a message is named (function objects, not
// lambdas), so that its frames have names in an abort's stack dump.
namespace detail {

// The walk over the items in page order (see DecideTown), one call per item,
// and what it has seen so far.
struct TownWalk {
    const database::TitleLookup& stored;
    const std::string& room;
    const TownSite& site;
    const StepSink& sink;
    Outcome outcome;
    std::string pageTitle;  // the stored title; empty without a row
    std::string firstPostTitle{};
    bool finish = false;
    bool stopped = false;  // a fatal step was handed out
    bool checkedWritable = false;
    int handled = 0;
    TownItemReader reader{};  // one for the page: what its matchers learnt carries over
    // Which rows of `stored.announced` an item of this walk has matched.
    std::vector<bool> matched = std::vector<bool>(stored.announced.size());

    void operator()(int i, const html::Selection& item);

    // Whether an earlier run announced the item: a row of its title and link
    // (or of its title alone, as an earlier version recorded) that no item
    // above it has matched, which it matches now. Each row stands for one
    // item, so of two items with one title and link each is matched once.
    bool MatchRecorded(const std::string& title, const std::string& link) {
        for (std::size_t r = 0; r < stored.announced.size(); ++r) {
            const database::AnnouncedItem& row = stored.announced[r];
            if (matched[r] || row.title != title || (row.link && *row.link != link)) continue;
            matched[r] = true;
            return true;
        }
        return false;
    }

    // Whether the item carrying the stored title is still to be announced: a
    // first run stored its title and ended before its send was done. Only such
    // a run records the stored title with a link (the walk stops at that title
    // before posting anything of it).
    bool Pending(const std::string& title, const std::string& link) const {
        for (const database::AnnouncedItem& row : stored.announced)
            if (row.title == title && row.link && *row.link == link) return true;
        return false;
    }
};

// The decision on the items found, as the run calls it.
struct TownDecision {
    TownSite site;
    html::Selection items;

    void operator()(const database::TitleLookup& stored, const std::string& room,
                    const StepSink& sink) const {
        DecideTown(items, stored, room, site, sink);
    }
};

}  // namespace detail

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
            return detail::TownDecision{site, std::move(*items)};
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

namespace detail {

void TownWalk::operator()(int i, const html::Selection& item) {
    if (finish || stopped) return;
    const TownItem post = reader.Read(item);
    const std::string& postTitle = post.title;
    const std::string& postUrl = post.href;
    if (firstPostTitle.empty()) firstPostTitle = postTitle;
    sink(LogStep(logger::Format("Review %d: %s %s %s\n", {i, post.date, postTitle, postUrl})));
    ++handled;

    const auto message = [&] {
        return Message{room, site.topic, postTitle, post.excerpt,
                       postUrl.empty() ? postUrl : ResolveLink(site.newsAddress, postUrl)};
    };
    if (outcome == Outcome::NoRow) {
        outcome = Outcome::Row;
        finish = true;
        if (!postTitle.empty()) {
            // The first run keeps its one item pending: the title is stored
            // and the item recorded as about to be announced in one
            // transaction, so that a run that ends before the send is done
            // leaves it to the next run; the record goes once the send has
            // returned.
            sink(Step{.kind = Step::Kind::Begin});
            sink(Step{.kind = Step::Kind::Insert, .text = firstPostTitle});
            sink(Step{.kind = Step::Kind::Forget});
            sink(Step{.kind = Step::Kind::Record, .text = postTitle, .link = postUrl});
            sink(Step{.kind = Step::Kind::Commit});
            sink(Step{.kind = Step::Kind::Send, .message = message()});
            sink(Step{.kind = Step::Kind::Forget});
            sink(Step{.kind = Step::Kind::Pause});
            return;
        }
        StoreTitle(Step::Kind::Insert, firstPostTitle, sink);
    }
    if (outcome == Outcome::Failure) {
        sink(FatalStep(stored.result.error));
        stopped = true;
        return;
    }

    if (postTitle == pageTitle) {
        if (Pending(postTitle, postUrl)) {
            // Nothing is stored before this message: a store that could not
            // end the record after it would have every later run post it again.
            if (!checkedWritable) sink(Step{.kind = Step::Kind::CheckWritable});
            checkedWritable = true;
            sink(Step{.kind = Step::Kind::Send, .message = message(), .resumes = true});
        }
        StoreTitle(Step::Kind::Update, firstPostTitle, sink);
        finish = true;
    } else {
        // A store that cannot take the title would make every later run
        // post the same items again: stop before posting any.
        if (!checkedWritable) sink(Step{.kind = Step::Kind::CheckWritable});
        checkedWritable = true;
        if (MatchRecorded(postTitle, postUrl)) {
            // A run that ended early announced it already.
            sink(Step{.kind = Step::Kind::Skip, .message = message()});
        } else {
            sink(Step{.kind = Step::Kind::Send, .message = message()});
            // Handled once the send has returned, whether it was taken or
            // refused (its record logged): never posted again.
            sink(Step{.kind = Step::Kind::Record, .text = postTitle, .link = postUrl});
        }
    }
    sink(Step{.kind = Step::Kind::Pause});
}

}  // namespace detail

void DecideTown(const html::Selection& items, const database::TitleLookup& stored,
                const std::string& room, const TownSite& site, const StepSink& sink) {
    if (stored.prepareError) return sink(FatalStep(*stored.prepareError));
    const bool hadRow = stored.result.outcome == Outcome::Row;
    detail::TownWalk walk{.stored = stored,
                          .room = room,
                          .site = site,
                          .sink = sink,
                          .outcome = stored.result.outcome,
                          .pageTitle = hadRow ? stored.result.title : std::string()};
    items.Each(std::ref(walk));
    if (walk.stopped) return;

    // The stored title is gone from the page: every item was announced, so the
    // topmost one becomes the stored title. Otherwise the next run would post
    // the whole page again.
    if (hadRow && walk.handled > 0 && !walk.finish && !walk.firstPostTitle.empty())
        StoreTitle(Step::Kind::Update, walk.firstPostTitle, sink);
}

}  // namespace pages
