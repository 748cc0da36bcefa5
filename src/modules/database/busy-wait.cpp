// Retrying a statement while SQLite answers busy, up to a limit counted in pauses.

#include "modules/database/busy-wait.hpp"

#include <sqlite3.h>

namespace database {

int RetryWhileBusy(const BusyWait& wait, const std::function<int()>& attempt) {
    timing::Nanos waited{0};
    for (;;) {
        const int rc = attempt();
        // SQLITE_BUSY and its extended codes (a snapshot gone stale, a
        // recovery under way) all clear once the other connection is done.
        if ((rc & 0xff) != SQLITE_BUSY || waited >= wait.limit) return rc;
        wait.pause(wait.interval);
        waited += wait.interval;
    }
}

}  // namespace database
