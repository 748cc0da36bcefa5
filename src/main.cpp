// newsbot: watches two news pages and announces their new items in Matrix rooms.

#include "matrix-bot/abort.hpp"
#include "modules/clock/clock.hpp"
#include "modules/config/config.hpp"
#include "modules/database/database.hpp"
#include "modules/database/dir-lock.hpp"
#include "modules/log/log.hpp"
#include "pages/check.hpp"
#include "pages/checks.hpp"
#include "pages/site.hpp"
#include "schedule.hpp"

namespace detail {

// One scheduled run of a check, and the release of what it left behind. A
// named function object, not a lambda, so that its frame has a name in the
// stack dump of an abort.
struct ScheduledCheck {
    const pages::PageCheck& check;

    void operator()() const {
        pages::RunOnBot(check, timing::RealPause);
        pages::ReleaseAfterCheck();
    }
};

}  // namespace detail

int main() {
    config::LoadConfig();
    // One bot per working directory, held for the process's life: taken
    // before the store is touched, so that a second bot neither creates nor
    // changes data.db, and after the configuration, whose failures keep
    // their own lines.
    database::DirLockResult lock = database::LockDirectoryOf(database::kDefaultPath);
    if (lock.error) logger::Fatal(*lock.error);
    database::InitDatabase();

    // The page checks the loop can run, tried in this order.
    const std::vector<pages::PageCheck> checks = pages::BuiltInChecks();
    schedule::PageTable table;
    for (const pages::PageCheck& check : checks) {
        table.emplace_back(std::string(check.key), detail::ScheduledCheck{check});
    }

    const std::vector<config::PageItem> pages = config::Cfg.Pages;
    try {
        schedule::RunLoop(schedule::RealClock(), pages, table);
    } catch (const matrixbot::AbortError& error) {
        // The page check that failed to log in has released its resources
        // while the error unwound through it.
        matrixbot::AbortProcess(error);
    }
}
