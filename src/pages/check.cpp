#include "pages/check.hpp"

#include "pages/run-plan.hpp"
#include "pages/site.hpp"

namespace pages {

std::optional<std::string> CheckRoom(const PageCheck& check,
                                     const std::vector<config::PageItem>& pages,
                                     const StepSink& sink) {
    if (pages.size() <= check.roomEntry) {
        sink(LogStep(std::string(check.noRoomLine)));
        return std::nullopt;
    }
    if (check.roomLine) sink(LogStep(std::string(*check.roomLine)));
    return pages[check.roomEntry].RoomID;
}

bool CheckResponseSteps(const PageCheck& check, const http::Response& response,
                        const StepSink& sink) {
    return ResponseSteps(response, check.noResponseLine, check.okLine, sink);
}

RunEnd RunCheck(const PageCheck& check, const std::vector<config::PageItem>& pages,
                const RunSides& sides) {
    const StepSink& sink = sides.sink;
    const std::optional<std::string> room = CheckRoom(check, pages, sink);
    if (!room) return RunEnd::NoRoom;

    // Released after what the stored title's reading opened.
    http::Response response = sides.fetch(check.address);
    if (!CheckResponseSteps(check, response, sink)) return RunEnd::Response;
    const std::optional<html::Document> document =
        ParsePage(response.body, check.pageName, check.limits, sink);
    // The tree holds copies of all it needs from the page, so the page goes
    // now rather than add its size to what reading the items and composing
    // the messages hold.
    std::string().swap(response.body);
    if (!document) return RunEnd::Unparsed;
    if (check.parsedLine) sink(LogStep(std::string(*check.parsedLine)));
    const std::optional<Decide> decide = check.read(*document, sink);
    if (!decide) return RunEnd::NoItems;

    sides.withStored(check.key,
                     [&](const database::TitleLookup& stored) { (*decide)(stored, *room, sink); });
    return RunEnd::Decided;
}

void RunOnBot(const PageCheck& check, const timing::Pause& sleep) {
    RunContext run{.pageKey = check.key, .pause = [&] { sleep(check.pause); }, .sleep = sleep};
    RunSides sides{
        .sink = [&run](const Step& step) { CarryOut(step, run); },
        .fetch = FetchPage,
        .withStored =
            [&run](std::string_view key,
                   const std::function<void(const database::TitleLookup&)>& decide) {
                // Declared in this order so that they are released in the
                // reverse one: the prepared query, then the database handle.
                database::Handle db = database::GetDatabase();
                database::TitleQuery titleQuery(db);
                run.db = &db;
                decide(LookUpTitle(titleQuery, db, key));
                run.db = nullptr;
            },
    };
    RunCheck(check, config::Cfg.Pages, sides);
}

}  // namespace pages
