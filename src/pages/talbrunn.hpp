#pragma once
// The town news check: every new item of the town's /aktuelles page.

#include <chrono>
#include <functional>
#include <string>

#include "modules/html.hpp"
#include "pages/site.hpp"

namespace pages {

// Where the town check looks, what it posts under, and how it paces itself.
struct TownSite {
    std::string newsAddress = "https://www.talbrunn.de/aktuelles";  // links resolve against it
    std::string topic = "Talbrunn - Aktuelles";
    // A page whose parsing takes longer ends the run; the bot goes on.
    std::chrono::nanoseconds parseTimeLimit = html::kPageParseTimeLimit;
    // So does a page whose parsing takes more memory.
    std::size_t parseMemoryLimitBytes = html::kPageParseMemoryLimitBytes;
    std::chrono::nanoseconds pause = std::chrono::seconds(2);  // after each handled item
    // Pauses the calling thread, after each handled item and while a
    // homeserver's rate limit is waited out; the real sleep unless a test
    // substitutes it.
    std::function<void(std::chrono::nanoseconds)> sleep = RealSleep;
};

// The check registered for the page key "talbrunn", on the built-in site.
void TalbrunnNews();

// One run of the town check against `site`: post, in page order, every item
// above the one carrying the stored title to the room of the second page
// entry, and store the topmost title.
void CheckTalbrunn(const TownSite& site);

}  // namespace pages
