#include "pages/school.hpp"

#include <malloc.h>

#include <optional>

#include "modules/config.hpp"
#include "modules/database.hpp"
#include "modules/html.hpp"
#include "modules/http.hpp"
#include "pages/run-plan.hpp"
#include "pages/school-decision.hpp"
#include "pages/site.hpp"
#include "schedule.hpp"

namespace pages {

void SchoolSite::RealSleep(std::chrono::nanoseconds duration) {
    schedule::RealClock().Pause(duration);
}

void School() {
    CheckSchool(SchoolSite{});
    // The page's tree and body are freed by now; give that heap back to the
    // system rather than keeping it until the next run, hours later. The
    // pooled connections would keep their TLS state as long, for a reuse that
    // hours later no server still offers.
    http::CloseIdleConnections();
    malloc_trim(0);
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
    const SchoolEntry entry = ReadSchoolEntry(*document);

    database::Handle db = database::GetDatabase();
    database::TitleQuery titleQuery(db);
    run.db = &db;
    DecideSchool(entry, LookUpTitle(titleQuery, kSchoolPageKey), *room, site, carry);
}

}  // namespace pages
