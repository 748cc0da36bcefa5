// The school check's row and its decision on the first teaser entry.

#include "pages/school-decision.hpp"

#include "modules/logger/log.hpp"
#include "pages/extract.hpp"
#include "pages/site.hpp"

namespace pages {

PageCheck SchoolCheck() {
    return PageCheck{
        .key = std::string(kSchoolPageKey),
        .roomEntry = 0,
        // The loop only runs this check from a page entry, so this guards direct calls.
        .noRoomLine = "no room for the school news: config.yaml has no page entry",
        .roomLine = std::nullopt,
        .address = "https://nordwald-schule.de",  // GET of the site's root
        .linkBase = "https://www.nordwald-schule.de",
        .topic = "Nordwald-Schule - Aktuelles",
        .noResponseLine = "Failed to get response from nordwald schule page",
        .okLine = std::nullopt,
        .pageName = "nordwald schule page",
        .parsedLine = std::nullopt,
        .limits = {html::kPageParseTimeLimit, html::kPageParseMemoryLimitBytes},
        .pause = std::chrono::nanoseconds(0),
        .firstStore = FirstStore::AddThenReplace,
        .decide = DecideSchoolPage,
    };
}

std::optional<SchoolEntry> ReadSchoolEntry(const html::Document& page, IntentSink& sink) {
    const selector::Selection firstListItem = SchoolEntries(page);
    if (firstListItem.Empty()) {
        sink.CarryOut(Log{std::string(kNoSchoolEntryLine)});
        return std::nullopt;
    }
    return SchoolEntry{SchoolTitle(firstListItem), SchoolSummary(firstListItem),
                       SchoolHref(firstListItem)};
}

void DecideSchool(const SchoolEntry& entry, const Stored& stored, const std::string& room,
                  const PageCheck& check, IntentSink& sink) {
    if (StopOnStoreFailure(stored, sink)) return;
    const std::string& latestPageTitle = entry.title;

    const bool insert = !stored->title;
    const std::string pageTitle = stored->title.value_or(std::string());
    const bool update = latestPageTitle != pageTitle;
    // Stored by a run that ended before its announcement was done.
    const bool resumes = !insert && !update && Recorded(stored->announced, latestPageTitle);
    if (!insert && !update && !resumes) return;

    // The title is stored and recorded as pending together, so a run that
    // ends before the message has gone out leaves it to the next run to
    // announce. A resumed announcement stores nothing before its message: a
    // store that could not clear the record after it would have every later
    // run post it again, so the store must show first that it takes writes.
    if (resumes) {
        sink.CarryOut(CheckWritable{});
    } else {
        sink.CarryOut(StoreTitle{.title = latestPageTitle,
                                 .firstRun = insert,
                                 .pending = database::AnnouncedItem{latestPageTitle}});
    }
    const std::string& text = entry.summary;
    const std::string& url = entry.href;
    sink.CarryOut(Announce{
        .message = {room, check.topic, latestPageTitle, text, ResolveLink(check.linkBase, url)},
        .after = AfterSend::ClearPending,
        .resumes = resumes,
        .line = logger::Join({"header", latestPageTitle, "text", text, "url", url}),
    });
}

bool DecideSchoolPage(const PageCheck& check, const html::Document& page, const std::string& room,
                      StoredReader& store, IntentSink& sink) {
    const std::optional<SchoolEntry> entry = ReadSchoolEntry(page, sink);
    if (!entry) return false;
    DecideSchool(*entry, store.ReadStored(check.key), room, check, sink);
    return true;
}

}  // namespace pages
