#pragma once
// What a run of the school check decides, as steps (see plan.hpp), and the
// check's row (see check.hpp). Pure: the bot carries the steps out, the
// preview shows them.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "modules/clock/clock.hpp"
#include "modules/database/database.hpp"
#include "modules/html/html.hpp"
#include "pages/check.hpp"
#include "pages/plan.hpp"
#include "pages/site.hpp"

namespace pages {

inline constexpr std::string_view kSchoolPageKey = "school";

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
    timing::Pause sleep = timing::RealPause;
};

// The school check's row on `site`: the page key "school", the room of the
// first page entry, the first teaser entry of the site's root.
PageCheck SchoolCheck(const SchoolSite& site = {});

// The texts of the first teaser entry, exactly as the page holds them.
struct SchoolEntry {
    std::string title;
    std::string summary;
    std::string href;
};

// The record of a page on which nothing matches the entry selector, as after
// a change of the site's layout.
inline constexpr std::string_view kNoSchoolEntryLine =
    "no news entry on the nordwald schule page: nothing matches .news-teaser ul li:first-of-type";

// The first teaser entry's texts. A page without any entry logs
// kNoSchoolEntryLine and ends the run (nullopt): nothing is looked up,
// stored or sent.
std::optional<SchoolEntry> ReadSchoolEntry(const html::Document& page, const StepSink& sink);

// The run against the stored title: the title insert on a first run, the
// title update when the title changed, each together with the title's record
// in `announced`, then the "header ..." line, the one message and the end of
// the record. A title that is stored and still recorded (a run ended before
// its message was done) is announced now without storing, once the store has
// shown that it takes writes. The end of the process when the title cannot be
// read.
void DecideSchool(const SchoolEntry& entry, const database::TitleLookup& stored,
                  const std::string& room, const SchoolSite& site, const StepSink& sink);

}  // namespace pages
