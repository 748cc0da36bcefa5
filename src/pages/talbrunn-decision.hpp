#pragma once
// What a run of the town check decides, as steps (see plan.hpp), and the
// check's row (see check.hpp). Pure: the bot carries the steps out, the
// preview shows them.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "modules/clock/clock.hpp"
#include "modules/config/config.hpp"
#include "modules/database/database.hpp"
#include "modules/html/html.hpp"
#include "modules/http/http.hpp"
#include "modules/selector/selection.hpp"
#include "pages/check.hpp"
#include "pages/plan.hpp"
#include "pages/site.hpp"

namespace pages {

inline constexpr std::string_view kTownPageKey = "talbrunn";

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
    timing::Pause sleep = timing::RealPause;
};

// The town check's row on `site`: the page key "talbrunn", the room of the
// second page entry, every new item of the news page.
PageCheck TalbrunnCheck(const TownSite& site = {});

// The room of the town's messages: the second page entry's, whatever its
// page key. Without one, the run logs why and ends before fetching anything
// (nullopt); with one, the run logs "talb".
std::optional<std::string> TownRoom(const std::vector<config::PageItem>& pages,
                                    const StepSink& sink);

// The steps the fetched response leads to, "ok" among them; whether the run
// goes on.
bool TownResponseSteps(const http::Response& response, const StepSink& sink);

// The record of a page on which nothing matches the item selector, as after
// a change of the site's layout.
inline constexpr std::string_view kNoTownItemsLine =
    "no news items on the talbrunn news page: nothing matches .post-item";

// The walk over the items in page order against the stored title: a "Review"
// line per handled item; on a first run the title insert with the topmost
// item recorded as pending in one transaction, its message, and the end of
// the record; a message for each item above the one carrying the stored
// title (the store's writability is checked before the first), each recorded
// in `announced` (title and link) once sent, and an item recorded there by an
// earlier run skipped (each record once); the item carrying the stored title
// announced when a first run left it pending; the title update once that
// item is reached (or after the last item, when the stored title is gone from
// the page), which ends the page's records in the same transaction; and a
// pause after each handled item.
void DecideTown(const html::Selection& items, const database::TitleLookup& stored,
                const std::string& room, const TownSite& site, const StepSink& sink);

}  // namespace pages
