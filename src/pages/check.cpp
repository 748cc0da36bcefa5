// The one run of a check's row, through whichever run side the program gives.

#include "pages/check.hpp"

namespace pages {

std::optional<std::string> CheckRoom(const PageCheck& check,
                                     const std::vector<config::PageItem>& pages, IntentSink& sink) {
    if (pages.size() <= check.roomEntry) {
        sink.CarryOut(Log{std::string(check.noRoomLine)});
        return std::nullopt;
    }
    if (check.roomLine) sink.CarryOut(Log{std::string(*check.roomLine)});
    return pages[check.roomEntry].RoomID;
}

void RunCheck(const PageCheck& check, const std::vector<config::PageItem>& pages, RunSide& side) {
    const std::optional<std::string> room = CheckRoom(check, pages, side);
    if (!room) return side.CarryOut(End{End::Reason::NoRoom});

    http::Response& response = side.Fetch(check.address);
    if (!ResponseSteps(response, check.noResponseLine, check.okLine, side)) return;
    const std::optional<html::Document> document =
        ParsePage(response.body, response.ContentType(), check.pageName, check.limits, side);
    // The tree holds copies of all it needs from the page, so the page goes
    // now rather than add its size to what reading the items and composing
    // the messages hold.
    std::string().swap(response.body);
    if (!document) return;
    if (check.parsedLine) side.CarryOut(Log{std::string(*check.parsedLine)});
    const bool decided = check.decide(check, *document, *room, side);
    side.CarryOut(End{decided ? End::Reason::Decided : End::Reason::NoItems});
}

}  // namespace pages
