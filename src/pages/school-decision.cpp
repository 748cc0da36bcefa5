#include "pages/school-decision.hpp"

#include "modules/log/log.hpp"
#include "pages/extract.hpp"
#include "pages/site.hpp"

namespace pages {

using Outcome = database::TitleQuery::Outcome;

namespace detail {

// The decision on the entry found, as the run calls it: a named function
// object, so that its frame has a name in an abort's stack dump.
struct SchoolDecision {
    SchoolSite site;
    SchoolEntry entry;

    void operator()(const database::TitleLookup& stored, const std::string& room,
                    const StepSink& sink) const {
        DecideSchool(entry, stored, room, site, sink);
    }
};

}  // namespace detail

PageCheck SchoolCheck(const SchoolSite& site) {
    return PageCheck{
        .key = kSchoolPageKey,
        .roomEntry = 0,
        // The loop only runs this check from a page entry, so this guards direct calls.
        .noRoomLine = "no room for the school news: config.yaml has no page entry",
        .roomLine = std::nullopt,
        .address = site.pageAddress,
        .linkBase = site.linkBase,
        .topic = site.topic,
        .noResponseLine = "Failed to get response from nordwald schule page",
        .okLine = std::nullopt,
        .pageName = "nordwald schule page",
        .parsedLine = std::nullopt,
        .limits = {site.parseTimeLimit, site.parseMemoryLimitBytes},
        .pause = std::chrono::nanoseconds(0),
        .read = [site](const html::Document& page, const StepSink& sink) -> std::optional<Decide> {
            std::optional<SchoolEntry> entry = ReadSchoolEntry(page, sink);
            if (!entry) return std::nullopt;
            return detail::SchoolDecision{site, std::move(*entry)};
        },
    };
}

std::optional<SchoolEntry> ReadSchoolEntry(const html::Document& page, const StepSink& sink) {
    const html::Selection firstListItem = SchoolEntries(page);
    if (firstListItem.Empty()) {
        sink(LogStep(std::string(kNoSchoolEntryLine)));
        return std::nullopt;
    }
    return SchoolEntry{SchoolTitle(firstListItem), SchoolSummary(firstListItem),
                       SchoolHref(firstListItem)};
}

void DecideSchool(const SchoolEntry& entry, const database::TitleLookup& stored,
                  const std::string& room, const SchoolSite& site, const StepSink& sink) {
    if (stored.prepareError) return sink(FatalStep(*stored.prepareError));
    const std::string& latest_page_title = entry.title;

    if (stored.result.outcome == Outcome::Failure) return sink(FatalStep(stored.result.error));
    const bool insert = stored.result.outcome == Outcome::NoRow;
    const std::string pageTitle = insert ? std::string() : stored.result.title;
    const bool update = latest_page_title != pageTitle;
    // Stored by a run that ended before its announcement was done.
    const bool resumes = !insert && !update && Recorded(stored.announced, latest_page_title);
    if (!insert && !update && !resumes) return;

    if (resumes) {
        // Nothing is stored before this message: a store that could not
        // delete the record after it would have every later run post it again.
        sink(Step{.kind = Step::Kind::CheckWritable});
    } else {
        // The title is stored and recorded as being announced in one
        // transaction, so a run that ends before the message has gone out
        // leaves it to the next run to announce.
        sink(Step{.kind = Step::Kind::Begin});
        if (insert) sink(Step{.kind = Step::Kind::Insert, .text = latest_page_title});
        if (update) sink(Step{.kind = Step::Kind::Update, .text = latest_page_title});
        sink(Step{.kind = Step::Kind::Forget});
        sink(Step{.kind = Step::Kind::Record, .text = latest_page_title});
        sink(Step{.kind = Step::Kind::Commit});
    }

    const std::string& text = entry.summary;
    const std::string& url = entry.href;
    sink(LogStep(logger::Join({"header", latest_page_title, "text", text, "url", url})));
    sink(Step{
        .kind = Step::Kind::Send,
        .message = {room, site.topic, latest_page_title, text, ResolveLink(site.linkBase, url)},
        .resumes = resumes});
    // Sent, or refused with its record logged: done either way.
    sink(Step{.kind = Step::Kind::Forget});
}

}  // namespace pages
