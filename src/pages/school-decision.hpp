#pragma once
// The school check: its row (see check.hpp) and what a run of it decides,
// as intents (see intents.hpp). Pure: the bot carries the intents out, the
// preview shows them.

#include <optional>
#include <string>
#include <string_view>

#include "modules/database/database.hpp"
#include "modules/html/html.hpp"
#include "pages/check.hpp"
#include "pages/intents.hpp"

namespace pages {

inline constexpr std::string_view kSchoolPageKey = "school";

// The school check's row: the page key "school", the room of the first page
// entry, the first teaser entry of the site's root
// (https://nordwald-schule.de), links resolved against
// https://www.nordwald-schule.de, the page parse limits, no pause, a first
// run's title added and then set (FirstStore::AddThenReplace).
PageCheck SchoolCheck();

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
std::optional<SchoolEntry> ReadSchoolEntry(const html::Document& page, IntentSink& sink);

// The run against the stored state: when the title is new (a first run) or
// changed, it is stored with itself pending, then announced (the "header ..."
// line, the one message under `check`'s topic, its link resolved against
// `check`'s link base) and its pending record cleared. A title that is stored
// and still pending (a run ended before its message was done) is announced
// now without storing, once the store has shown that it takes writes. A stop
// when the stored state cannot be read.
void DecideSchool(const SchoolEntry& entry, const Stored& stored, const std::string& room,
                  const PageCheck& check, IntentSink& sink);

// The row's decision (see Decide): ReadSchoolEntry, the stored state, DecideSchool.
bool DecideSchoolPage(const PageCheck& check, const html::Document& page, const std::string& room,
                      StoredReader& store, IntentSink& sink);

}  // namespace pages
