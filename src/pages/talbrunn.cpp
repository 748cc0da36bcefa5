#include "pages/talbrunn.hpp"

#include <optional>

#include "modules/config.hpp"
#include "modules/database.hpp"
#include "modules/html.hpp"
#include "pages/extract.hpp"
#include "pages/run-plan.hpp"
#include "pages/site.hpp"
#include "pages/town-decision.hpp"

namespace pages {

void TalbrunnNews() {
    CheckTalbrunn(TownSite{});
    ReleaseAfterCheck();
}

void CheckTalbrunn(const TownSite& site) {
    RunContext run{.pageKey = kTownPageKey,
                   .pause = [&site] { site.sleep(site.pause); },
                   .sleep = site.sleep};
    const StepSink carry = [&run](const Step& step) { CarryOut(step, run); };

    const std::optional<std::string> room = TownRoom(config::Cfg.Pages, carry);
    if (!room) return;
    // Declared in this order so that they are released in the reverse one:
    // the prepared query, the database handle, then the response body.
    http::Response response = FetchPage(site.newsAddress);
    if (!TownResponseSteps(response, carry)) return;
    const std::optional<html::Document> document = ParseTownPage(response.body, site, carry);
    if (!document) return;
    const std::optional<html::Selection> items = FindTownItems(*document, carry);
    if (!items) return;

    database::Handle db = database::GetDatabase();
    database::TitleQuery titleQuery(db);
    run.db = &db;
    DecideTown(*items, LookUpTitle(titleQuery, db, kTownPageKey), *room, site, carry);
}

}  // namespace pages
