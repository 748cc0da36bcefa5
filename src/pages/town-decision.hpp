#pragma once
// What a run of the town check decides, as steps (see plan.hpp). Pure: the
// bot carries the steps out (talbrunn.cpp), the preview shows them.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "modules/config.hpp"
#include "modules/database.hpp"
#include "modules/html.hpp"
#include "modules/http.hpp"
#include "modules/selection.hpp"
#include "pages/plan.hpp"
#include "pages/talbrunn.hpp"

namespace pages {

inline constexpr std::string_view kTownPageKey = "talbrunn";

// The room of the town's messages: the second page entry's, whatever its
// page key. Without one, the run logs why and ends before fetching anything
// (nullopt); with one, the run logs "talb".
std::optional<std::string> TownRoom(const std::vector<config::PageItem>& pages,
                                    const StepSink& sink);

// The steps the fetched response leads to, "ok" among them; whether the run
// goes on.
bool TownResponseSteps(const http::Response& response, const StepSink& sink);

// Parses the body within the site's time and memory limits and logs "Find"; see
// ParsePage.
std::optional<html::Document> ParseTownPage(std::string_view body, const TownSite& site,
                                            const StepSink& sink);

// The record of a page on which nothing matches the item selector, as after
// a change of the site's layout.
inline constexpr std::string_view kNoTownItemsLine =
    "no news items on the talbrunn news page: nothing matches .post-item";

// The news items of the page in page order. A page without any logs
// kNoTownItemsLine and ends the run (nullopt): nothing is looked up, stored
// or sent.
std::optional<html::Selection> FindTownItems(const html::Document& page, const StepSink& sink);

// The walk over the items in page order against the stored title: a "Review"
// line per handled item, the title insert on a first run, a message for each
// item above the one carrying the stored title (the store's writability is
// checked before the first), each recorded in `announced` once sent, and an
// item recorded there by an earlier run skipped; the title update once that
// item is reached (or after the last item, when the stored title is gone from
// the page), which ends the page's records in the same transaction; and a
// pause after each handled item.
void DecideTown(const html::Selection& items, const database::TitleLookup& stored,
                const std::string& room, const TownSite& site, const StepSink& sink);

}  // namespace pages
