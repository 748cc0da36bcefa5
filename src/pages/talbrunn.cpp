#include "pages/talbrunn.hpp"

#include <stdexcept>

#include "matrix-bot/matrix-bot.hpp"
#include "modules/config.hpp"
#include "modules/database.hpp"
#include "modules/html.hpp"
#include "modules/log.hpp"
#include "pages/extract.hpp"
#include "pages/site.hpp"
#include "schedule.hpp"

namespace pages {
namespace {

constexpr const char* kPageKey = "talbrunn";
using Outcome = database::TitleQuery::Outcome;

}  // namespace

void TownSite::RealSleep(std::chrono::nanoseconds duration) {
    schedule::RealClock().Pause(duration);
}

void TalbrunnNews() { CheckTalbrunn(TownSite{}); }

void CheckTalbrunn(const TownSite& site) {
    // The room comes from the second page entry. Without one, announcing is
    // impossible, and storing the title would silently skip the items.
    if (config::Cfg.Pages.size() < 2) {
        logger::Println(
            "no room for the town news: config.yaml has no second page entry, so nothing is "
            "fetched or stored");
        return;
    }
    const std::string& roomID = config::Cfg.Pages[1].RoomID;

    logger::Println("talb");
    // Declared in this order so that they are released in the reverse one:
    // the prepared query, the database handle, then the response body.
    http::Response response = FetchPage(site.newsAddress);
    if (NoResponse(response)) {
        logger::Println("Failed to get response from talbrunn news page");
        return;
    }
    if (response.status != 200) logger::Fatal("status code");
    if (!response.ok) logger::Fatal(response.error);  // reading the body failed
    logger::Println("ok");

    std::optional<html::Document> document;
    try {
        document.emplace(html::Document::Parse(response.body));
    } catch (const std::exception& e) {
        logger::Fatal(e.what());
    }
    logger::Println("Find");

    database::Handle db = database::GetDatabase();
    std::string pageTitle;
    std::string firstPostTitle;
    database::TitleQuery titleQuery(db);
    if (!titleQuery.ok()) logger::Fatal(titleQuery.error());
    auto stored = titleQuery.Run(kPageKey);
    Outcome outcome = stored.outcome;
    const bool hadRow = outcome == Outcome::Row;
    if (hadRow) pageTitle = stored.title;

    bool finish = false;
    int handled = 0;
    TownItems(*document).Each([&](int i, const html::Selection& item) {
        if (finish) return;
        const TownItem post = ReadTownItem(item);
        const std::string& postTitle = post.title;
        const std::string& postUrl = post.href;
        if (firstPostTitle.empty()) firstPostTitle = postTitle;
        logger::Printf("Review %d: %s %s %s\n", {i, post.date, postTitle, postUrl});
        ++handled;

        if (outcome == Outcome::NoRow) {
            if (auto err = database::InsertTitle(db, kPageKey, firstPostTitle)) logger::Fatal(*err);
            outcome = Outcome::Row;
            finish = true;
        }
        if (outcome == Outcome::Failure) logger::Fatal(stored.error);

        if (postTitle == pageTitle) {
            if (auto err = database::UpdateTitle(db, kPageKey, firstPostTitle)) logger::Fatal(*err);
            finish = true;
        } else {
            matrixbot::SendMessage(roomID, site.topic, postTitle, post.excerpt,
                                   postUrl.empty() ? postUrl : ResolveLink(site.newsAddress, postUrl));
        }
        site.sleep(site.pause);
    });

    // The stored title is gone from the page: every item was announced, so the
    // topmost one becomes the stored title. Otherwise the next run would post
    // the whole page again.
    if (hadRow && handled > 0 && !finish && !firstPostTitle.empty()) {
        if (auto err = database::UpdateTitle(db, kPageKey, firstPostTitle)) logger::Fatal(*err);
    }
}

}  // namespace pages
