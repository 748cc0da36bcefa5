#include "pages/school.hpp"

#include <stdexcept>

#include "matrix-bot/matrix-bot.hpp"
#include "modules/config.hpp"
#include "modules/database.hpp"
#include "modules/html.hpp"
#include "modules/log.hpp"
#include "pages/extract.hpp"
#include "pages/site.hpp"

namespace pages {
namespace {

constexpr const char* kPageKey = "school";

}  // namespace

void School() { CheckSchool(SchoolSite{}); }

void CheckSchool(const SchoolSite& site) {
    // The room comes from the first page entry; the loop only runs this check
    // from an entry, so this guards direct calls.
    if (config::Cfg.Pages.empty()) {
        logger::Println("no room for the school news: config.yaml has no page entry");
        return;
    }
    // Declared in this order so that they are released in the reverse one:
    // the prepared query, the database handle, then the response body.
    http::Response response = FetchPage(site.pageAddress);
    if (NoResponse(response)) {
        logger::Println("Failed to get response from nordwald schule page");
        return;
    }
    if (response.status != 200) logger::Fatal("status code");
    if (!response.ok) logger::Fatal(response.error);  // reading the body failed

    std::optional<html::Document> document;
    try {
        document.emplace(html::Document::Parse(response.body));
    } catch (const std::exception& e) {
        logger::Fatal(e.what());
    }
    const html::Selection firstListItem = SchoolEntries(*document);
    const std::string latest_page_title = SchoolTitle(firstListItem);

    database::Handle db = database::GetDatabase();
    database::TitleQuery titleQuery(db);
    if (!titleQuery.ok()) logger::Fatal(titleQuery.error());

    bool send = false;
    std::string pageTitle;
    auto stored = titleQuery.Run(kPageKey);
    if (stored.outcome == database::TitleQuery::Outcome::NoRow) {
        if (auto err = database::InsertTitle(db, kPageKey, latest_page_title)) logger::Fatal(*err);
        send = true;
    }
    if (stored.outcome == database::TitleQuery::Outcome::Failure) logger::Fatal(stored.error);
    if (stored.outcome == database::TitleQuery::Outcome::Row) pageTitle = stored.title;

    if (latest_page_title != pageTitle) {
        if (auto err = database::UpdateTitle(db, kPageKey, latest_page_title)) logger::Fatal(*err);
        send = true;
    }
    if (!send) return;

    const std::string text = SchoolSummary(firstListItem);
    const std::string url = SchoolHref(firstListItem);
    logger::Println("header", latest_page_title, "text", text, "url", url);
    matrixbot::SendMessage(config::Cfg.Pages[0].RoomID, site.topic, latest_page_title, text,
                           ResolveLink(site.linkBase, url));
}

}  // namespace pages
