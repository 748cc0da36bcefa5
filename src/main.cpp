// newsbot: watches two news pages and announces their new items in Matrix rooms.

#include "modules/config.hpp"
#include "modules/database.hpp"
#include "schedule.hpp"

int main() {
    config::LoadConfig();
    database::InitDatabase();

    // The page checks the loop can run, tried in this order.
    const schedule::PageTable table = {};

    const std::vector<config::PageItem> pages = config::Cfg.Pages;
    schedule::RunLoop(schedule::RealClock(), pages, table);
}
