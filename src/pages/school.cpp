#include "pages/school.hpp"

#include <optional>

#include "modules/config.hpp"
#include "modules/database.hpp"
#include "modules/html.hpp"
#include "pages/run-plan.hpp"
#include "pages/school-decision.hpp"
#include "pages/site.hpp"

namespace pages {

void School() {
    CheckSchool(SchoolSite{});
    ReleaseAfterCheck();
}

void CheckSchool(const SchoolSite& site) {
    RunContext run{.pageKey = kSchoolPageKey, .sleep = site.sleep};
    const StepSink carry = [&run](const Step& step) { CarryOut(step, run); };

    const std::optional<std::string> room = SchoolRoom(config::Cfg.Pages, carry);
    if (!room) return;
    // Declared in this order so that they are released in the reverse one:
    // the prepared query, the database handle, then the response body.
    http::Response response = FetchPage(site.pageAddress);
    if (!SchoolResponseSteps(response, carry)) return;
    const std::optional<html::Document> document = ParseSchoolPage(response.body, site, carry);
    if (!document) return;
    const std::optional<SchoolEntry> entry = ReadSchoolEntry(*document, carry);
    if (!entry) return;

    database::Handle db = database::GetDatabase();
    database::TitleQuery titleQuery(db);
    run.db = &db;
    DecideSchool(*entry, LookUpTitle(titleQuery, db, kSchoolPageKey), *room, site, carry);
}

}  // namespace pages
