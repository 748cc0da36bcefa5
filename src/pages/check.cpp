#include "pages/check.hpp"

#include "pages/run-plan.hpp"
#include "pages/site.hpp"

namespace pages {

// The run's pieces that a std::function carries are named function objects,
// not lambdas: a lambda's frame has no name in the dynamic symbol table, and
// the stack dump of an abort (a refused login) passes through them.
namespace detail {

// The check's decision on the stored title, once it has been read.
struct DecideOnStored {
    const Decide& decide;
    const std::string& room;
    const StepSink& sink;

    void operator()(const database::TitleLookup& stored) const { decide(stored, room, sink); }
};

// The bot's sink: each step carried out at once.
struct CarryOutAtOnce {
    const RunContext& run;

    void operator()(const Step& step) const { CarryOut(step, run); }
};

// The bot's reading of the stored title, through the run's database handle.
struct ReadStoredOnBot {
    RunContext& run;

    void operator()(std::string_view key,
                    const std::function<void(const database::TitleLookup&)>& decide) const {
        // Declared in this order so that they are released in the reverse
        // one: the prepared query, then the database handle.
        database::Handle db = database::GetDatabase();
        database::TitleQuery titleQuery(db);
        run.db = &db;
        decide(LookUpTitle(titleQuery, db, key));
        run.db = nullptr;
    }
};

}  // namespace detail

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

    sides.withStored(check.key, detail::DecideOnStored{*decide, *room, sink});
    return RunEnd::Decided;
}

void RunOnBot(const PageCheck& check, const timing::Pause& sleep) {
    RunContext run{.pageKey = check.key,
                   .pause = [&] { sleep(check.pause); },
                   .sleep = sleep,
                   .afterSend = {.pause = sleep}};
    RunSides sides{
        .sink = detail::CarryOutAtOnce{run},
        .fetch = FetchPage,
        .withStored = detail::ReadStoredOnBot{run},
    };
    RunCheck(check, config::Cfg.Pages, sides);
}

}  // namespace pages
