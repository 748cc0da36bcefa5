// The town check's row and its decision, a walk over the news items in page
// order.

#include "pages/talbrunn-decision.hpp"

#include <functional>

#include "modules/logger/log.hpp"
#include "pages/site.hpp"

namespace pages {

PageCheck TalbrunnCheck() {
    const std::string newsAddress = "https://www.talbrunn.de/aktuelles";
    return PageCheck{
        .key = std::string(kTalbrunnPageKey),
        .roomEntry = 1,
        // Without a second entry, announcing is impossible, and storing the
        // title would silently skip the items.
        .noRoomLine =
            "no room for the town news: config.yaml has no second page entry, so "
            "nothing is fetched or stored",
        .roomLine = "talb",
        .address = newsAddress,
        .linkBase = newsAddress,
        .topic = "Talbrunn - Aktuelles",
        .noResponseLine = "Failed to get response from talbrunn news page",
        .okLine = "ok",
        .pageName = "talbrunn news page",
        .parsedLine = "Find",
        .limits = {html::kPageParseTimeLimit, html::kPageParseMemoryLimitBytes},
        .notedSelector = std::string(kTalbrunnItemSelector),
        .pause = std::chrono::seconds(2),
        .decide = DecideTalbrunnPage,
    };
}

void TalbrunnWalk::operator()(int i, const selector::Selection& item) {
    if (finish || stopped) return;
    const TalbrunnItem post = reader.Read(item);
    const std::string& postTitle = post.title;
    const std::string& postUrl = post.href;
    if (firstPostTitle.empty()) firstPostTitle = postTitle;
    sink.CarryOut(Log{logger::Format("Review %d: %s %s %s\n", {i, post.date, postTitle, postUrl})});
    ++handled;

    const auto message = [&] {
        return Message{room, check.topic, postTitle, post.excerpt,
                       postUrl.empty() ? postUrl : ResolveLink(check.linkBase, postUrl)};
    };
    if (firstRun) {
        firstRun = false;
        finish = true;
        if (!postTitle.empty()) {
            // The first run keeps its one item pending: the title is stored
            // and the item recorded as about to be announced in one
            // transaction, so that a run that ends before the send is done
            // leaves it to the next run; the record goes once the send has
            // returned.
            sink.CarryOut(StoreTitle{.title = firstPostTitle,
                                     .firstRun = true,
                                     .pending = database::AnnouncedItem{postTitle, postUrl}});
            sink.CarryOut(Announce{.message = message(), .after = AfterSend::ClearPending});
            sink.CarryOut(Pause{});
            return;
        }
        sink.CarryOut(StoreTitle{.title = firstPostTitle, .firstRun = true});
    }
    // The title is first needed here, after the first item's review line.
    if (StopOnStoreFailure(stored, sink)) {
        stopped = true;
        return;
    }

    if (postTitle == pageTitle) {
        if (Pending(postTitle, postUrl)) {
            // Nothing is stored before this message: a store that could not
            // end the record after it would have every later run post it
            // again. The title stored next ends the record.
            CheckWritableOnce();
            sink.CarryOut(Announce{
                .message = message(), .after = AfterSend::LeaveToStoreTitle, .resumes = true});
        }
        sink.CarryOut(StoreTitle{.title = firstPostTitle});
        finish = true;
    } else {
        // A store that cannot take the record would make every later run
        // post the same items again: stop before posting any.
        CheckWritableOnce();
        if (MatchRecorded(postTitle, postUrl)) {
            // A run that ended early announced it already.
            sink.CarryOut(AlreadyAnnounced{.message = message()});
        } else {
            // Handled once the send has returned, whether it was taken or
            // refused (its record logged): never posted again. (One that
            // failed for a passing cause ends the run instead.)
            sink.CarryOut(
                Announce{.message = message(), .after = AfterSend::RecordHandled, .link = postUrl});
        }
    }
    sink.CarryOut(Pause{});
}

void TalbrunnWalk::CheckWritableOnce() {
    if (checkedWritable) return;
    checkedWritable = true;
    sink.CarryOut(CheckWritable{});
}

bool TalbrunnWalk::MatchRecorded(const std::string& title, const std::string& link) {
    for (std::size_t r = 0; r < announced.size(); ++r) {
        const database::AnnouncedItem& row = announced[r];
        if (matched[r] || row.title != title || (row.link && *row.link != link)) continue;
        matched[r] = true;
        return true;
    }
    return false;
}

bool TalbrunnWalk::Pending(const std::string& title, const std::string& link) const {
    for (const database::AnnouncedItem& row : announced)
        if (row.title == title && row.link && *row.link == link) return true;
    return false;
}

void DecideTalbrunn(const selector::Selection& items, const Stored& stored, const std::string& room,
                    const PageCheck& check, IntentSink& sink) {
    // A store that could not be opened ends the run before any item; a title
    // that could not be read ends it at the first item (see the walk).
    if (!stored && stored.error().step == database::ReadFailure::Step::Open) {
        StopOnStoreFailure(stored, sink);
        return;
    }
    const std::vector<database::AnnouncedItem> none;
    const bool hadRow = stored && stored->title;
    TalbrunnWalk walk{.stored = stored,
                      .announced = stored ? stored->announced : none,
                      .room = room,
                      .check = check,
                      .sink = sink,
                      .firstRun = stored && !stored->title,
                      .pageTitle = hadRow ? *stored->title : std::string()};
    // By reference, so that the walk's frame is named in an abort's stack dump.
    items.Each(std::ref(walk));
    if (walk.stopped) return;

    // The stored title is gone from the page: every item was announced, so the
    // topmost one becomes the stored title. Otherwise the next run would post
    // the whole page again.
    if (hadRow && walk.handled > 0 && !walk.finish && !walk.firstPostTitle.empty())
        sink.CarryOut(StoreTitle{.title = walk.firstPostTitle});
}

bool DecideTalbrunnPage(const PageCheck& check, const html::Document& page, const std::string& room,
                        StoredReader& store, IntentSink& sink) {
    const selector::Selection items = TalbrunnItems(page);
    if (items.Empty()) {
        sink.CarryOut(Log{std::string(kNoTalbrunnItemsLine)});
        return false;
    }
    DecideTalbrunn(items, store.ReadStored(check.key), room, check, sink);
    return true;
}

}  // namespace pages
