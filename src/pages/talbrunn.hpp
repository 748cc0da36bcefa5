#pragma once
// The town news check as the bot runs it: every new item of the town's
// /aktuelles page.

#include "pages/talbrunn-decision.hpp"

namespace pages {

// One run of the town check against `site`: post, in page order, every item
// above the one carrying the stored title to the room of the second page
// entry, and store the topmost title.
void CheckTalbrunn(const TownSite& site);

}  // namespace pages
