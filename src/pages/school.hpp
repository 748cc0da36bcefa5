#pragma once
// The school news check: the newest teaser entry of the school's home page.

#include <chrono>
#include <functional>
#include <string>

#include "modules/html.hpp"
#include "pages/site.hpp"

namespace pages {

// Where the school check looks and what it posts under.
struct SchoolSite {
    std::string pageAddress = "https://nordwald-schule.de";   // GET of the site's root
    std::string linkBase = "https://www.nordwald-schule.de";  // links are resolved against it
    std::string topic = "Nordwald-Schule - Aktuelles";
    // A page whose parsing takes longer ends the run; the bot goes on.
    std::chrono::nanoseconds parseTimeLimit = html::kPageParseTimeLimit;
    // So does a page whose parsing takes more memory.
    std::size_t parseMemoryLimitBytes = html::kPageParseMemoryLimitBytes;
    // Pauses the calling thread (while a homeserver's rate limit is waited
    // out); the real sleep unless a test substitutes it.
    std::function<void(std::chrono::nanoseconds)> sleep = RealSleep;
};

// The check registered for the page key "school", on the built-in site.
void School();

// One run of the school check against `site`: fetch, compare the first teaser
// entry's title with the stored one, store it, and announce it in the room of
// the first page entry when it changed.
void CheckSchool(const SchoolSite& site);

}  // namespace pages
