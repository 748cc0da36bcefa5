/*
 * Runs the town check on the bot with the site's pause.
 */
#include "pages/talbrunn.hpp"

#include "pages/check.hpp"

namespace pages {

void CheckTalbrunn(const TownSite& site) { RunOnBot(TalbrunnCheck(site), site.sleep); }

}  // namespace pages
