#pragma once
// The town check: its row (see check.hpp) and what a run of it decides, as
// intents (see intents.hpp). Pure: the bot carries the intents out, the preview
// shows them.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "modules/database/database.hpp"
#include "modules/html/html.hpp"
#include "modules/selector/selection.hpp"
#include "pages/check.hpp"
#include "pages/extract.hpp"
#include "pages/intents.hpp"

namespace pages {

inline constexpr std::string_view kTalbrunnPageKey = "talbrunn";

// The town check's row: the page key "talbrunn", the room of the second page
// entry, every new item of https://www.talbrunn.de/aktuelles (links resolve
// against it), the page parse limits, a pause of 2 s after each handled item.
PageCheck TalbrunnCheck();

// The record of a page on which nothing matches the item selector, as after
// a change of the site's layout.
inline constexpr std::string_view kNoTalbrunnItemsLine =
    "no news items on the talbrunn news page: nothing matches .post-item";

// The walk over the items in page order against the stored title: a "Review"
// line per handled item; on a first run the title stored with the topmost
// item pending, its announcement, and the end of the pending record; an
// announcement for each item above the one carrying the stored title (the
// store's writability is checked before the first), each recorded as
// handled (title and link) once sent, and an item recorded by an earlier run
// not posted again (each record covers one item); the item carrying the
// stored title announced when a first run left it pending; the title stored
// once that item is reached (or after the last item, when the stored title
// is gone from the page), which ends the page's records; and a pause after
// each handled item. A store that could not be opened stops the run before
// the first item; a title that could not be read stops it after the first
// review line.
void DecideTalbrunn(const selector::Selection& items, const Stored& stored, const std::string& room,
                    const PageCheck& check, IntentSink& sink);

// The row's decision (see Decide): the page's items (none: kNoTalbrunnItemsLine),
// the stored state, DecideTalbrunn.
bool DecideTalbrunnPage(const PageCheck& check, const html::Document& page, const std::string& room,
                        StoredReader& store, IntentSink& sink);

// The walk of DecideTalbrunn, one call per item, and what it has seen so far.
struct TalbrunnWalk {
    const Stored& stored;  // a failure to read it stops the walk at the first item
    const std::vector<database::AnnouncedItem>& announced;  // the page's records
    const std::string& room;
    const PageCheck& check;
    IntentSink& sink;
    bool firstRun;          // no row yet (until the first item stores one)
    std::string pageTitle;  // the stored title; empty without a row
    std::string firstPostTitle{};
    bool finish = false;
    bool stopped = false;  // a stop was handed out
    bool checkedWritable = false;
    int handled = 0;
    TalbrunnItemReader reader{};  // one for the page: what its matchers learnt carries over
    // Which rows of `announced` an item of this walk has matched.
    std::vector<bool> matched = std::vector<bool>(announced.size());

    void operator()(int i, const selector::Selection& item);

    // Hands out the CheckWritable that comes before the walk's first write.
    void CheckWritableOnce();

    // Whether an earlier run announced the item: a row of its title and link
    // (or of its title alone, as an earlier version recorded) that no item
    // above it has matched, which it matches now. Each row stands for one
    // item, so of two items with one title and link each is matched once.
    bool MatchRecorded(const std::string& title, const std::string& link);

    // Whether the item carrying the stored title is still to be announced: a
    // first run stored its title and ended before its send was done. Only such
    // a run records the stored title with a link (the walk stops at that title
    // before posting anything of it).
    bool Pending(const std::string& title, const std::string& link) const;
};

}  // namespace pages
