// The one run of a check's row, through whichever run side the program gives,
// and the steps of the response and the parse that every row's run takes.

#include "pages/check.hpp"

#include <chrono>
#include <cstdint>
#include <exception>
#include <optional>

#include "modules/charset/charset.hpp"
#include "modules/selector/parse-notes.hpp"
#include "pages/site.hpp"

namespace pages {
namespace {

// What the parse may take once decoding has taken its part of `limits`; or
// why nothing is left.
tl::expected<html::ParseLimits, charset::GaveUp> LimitsAfterDecoding(
    const html::ParseLimits& limits, const charset::Decoded& decoded) {
    using Reason = charset::GaveUp::Reason;
    html::ParseLimits rest = limits;
    if (rest.memoryBytes != SIZE_MAX) {
        if (decoded.heldBytes >= rest.memoryBytes)
            return tl::make_unexpected(charset::GaveUp{Reason::Memory, decoded.utf8.size()});
        rest.memoryBytes -= decoded.heldBytes;
    }
    if (rest.time != std::chrono::nanoseconds::max()) {
        if (decoded.spent >= rest.time)
            return tl::make_unexpected(charset::GaveUp{Reason::Time, decoded.utf8.size()});
        rest.time -= decoded.spent;
    }
    return rest;
}

// The line of a parse that ran out of time, e.g.
// "page too complex to parse within 30 s: talbrunn news page".
std::string TooComplexLine(std::string_view pageName, std::chrono::nanoseconds timeLimit) {
    using std::chrono::duration_cast;
    const auto ms = duration_cast<std::chrono::milliseconds>(timeLimit);
    const std::string limit = ms.count() % 1000 == 0 ? std::to_string(ms.count() / 1000) + " s"
                                                     : std::to_string(ms.count()) + " ms";
    return "page too complex to parse within " + limit + ": " + std::string(pageName);
}

// The line of a parse that ran out of memory, e.g.
// "page too large to parse within 256 MiB: talbrunn news page".
std::string TooLargeLine(std::string_view pageName, std::size_t memoryLimitBytes) {
    constexpr std::size_t kMiB = 1u << 20;
    const std::string limit = memoryLimitBytes % kMiB == 0
                                  ? std::to_string(memoryLimitBytes / kMiB) + " MiB"
                                  : std::to_string(memoryLimitBytes) + " bytes";
    return "page too large to parse within " + limit + ": " + std::string(pageName);
}

// What `sniffed` has the page read as.
PageRead ReadAs(std::size_t bytes, const charset::Sniffed& sniffed) {
    PageRead read{.bytes = bytes, .source = sniffed.source};
    if (charset::Decodes(sniffed.encoding)) {
        read.encoding = charset::Name(sniffed.encoding);
    } else if (sniffed.encoding != charset::Encoding::Utf8) {
        // A multi-byte legacy encoding, read as UTF-8 in its place.
        read.notDecoded = charset::Name(sniffed.encoding);
    }
    return read;
}

}  // namespace

bool StopOnStoreFailure(const Stored& stored, IntentSink& sink) {
    if (stored) return false;
    sink.CarryOut(Stop{stored.error().text});
    return true;
}

std::optional<std::string> RoomOf(const PageCheck& check,
                                  const std::vector<config::PageItem>& pages) {
    if (pages.size() <= check.roomEntry) return std::nullopt;
    return pages[check.roomEntry].RoomID;
}

std::optional<std::string> CheckRoom(const PageCheck& check,
                                     const std::vector<config::PageItem>& pages, IntentSink& sink) {
    std::optional<std::string> room = RoomOf(check, pages);
    if (!room) {
        sink.CarryOut(End{.reason = End::Reason::NoRoom, .line = check.noRoomLine});
        return std::nullopt;
    }
    if (check.roomLine) sink.CarryOut(Log{*check.roomLine});
    return room;
}

std::optional<charset::Sniffed> ResponseSteps(const http::Result& response,
                                              std::string_view noResponseLine,
                                              const std::optional<std::string>& okLine,
                                              IntentSink& sink) {
    if (NoResponse(response)) {
        sink.CarryOut(End{.reason = End::Reason::NoResponse, .line = std::string(noResponseLine)});
        return std::nullopt;
    }
    // A body that broke off is read as none, with the status that came.
    const std::string_view body = response ? std::string_view(response->body) : std::string_view();
    const charset::Sniffed sniffed =
        charset::Sniff(body, response ? response->ContentType() : std::string_view());
    sink.CarryOut(ReadAs(body.size(), sniffed));
    if ((response ? response->status : response.error().status) != 200) {
        sink.CarryOut(Stop{"status code"});
        sink.CarryOut(End{End::Reason::Stopped});
        return std::nullopt;
    }
    if (okLine) sink.CarryOut(Log{*okLine});
    if (!response) {  // reading the body failed
        sink.CarryOut(Stop{response.error().text});
        sink.CarryOut(End{End::Reason::Stopped});
        return std::nullopt;
    }
    return sniffed;
}

std::optional<html::Document> ParsePage(std::string_view body, const charset::Sniffed& sniffed,
                                        std::string_view pageName, const html::ParseLimits& limits,
                                        IntentSink& sink, std::string_view notedSelector) {
    try {
        const auto decoded =
            charset::DecodeForParse(body, sniffed, {limits.time, limits.memoryBytes});
        const auto rest = decoded.and_then(
            [&](const charset::Decoded& d) { return LimitsAfterDecoding(limits, d); });
        if (!rest) {
            const bool memory = rest.error().reason == charset::GaveUp::Reason::Memory;
            sink.CarryOut(End{End::Reason::Unparsed,
                              memory ? html::ParseGaveUp::Memory : html::ParseGaveUp::Time,
                              memory ? TooLargeLine(pageName, limits.memoryBytes)
                                     : TooComplexLine(pageName, limits.time)});
            return std::nullopt;
        }
        std::optional<selector::ParseNotes> notes;
        if (!notedSelector.empty()) notes.emplace(notedSelector);
        const html::ElementNote* note = notes ? notes->Note() : nullptr;
        html::Document::Limited parsed =
            note ? html::Document::ParseWithin(decoded->Text(body), *rest, *note)
                 : html::Document::ParseWithin(decoded->Text(body), *rest);
        if (!parsed) {
            const bool memory = parsed.error().reason == html::ParseGaveUp::Memory;
            sink.CarryOut(End{End::Reason::Unparsed, parsed.error().reason,
                              memory ? TooLargeLine(pageName, limits.memoryBytes)
                                     : TooComplexLine(pageName, limits.time)});
            return std::nullopt;
        }
        return std::move(*parsed);
    } catch (const std::exception& e) {
        sink.CarryOut(Stop{e.what()});
        sink.CarryOut(End{End::Reason::Stopped});
    }
    return std::nullopt;
}

void RunCheck(const PageCheck& check, const std::vector<config::PageItem>& pages, RunSide& side) {
    const std::optional<std::string> room = CheckRoom(check, pages, side);
    if (!room) return;

    http::Result& response = side.Fetch(check.address);
    const std::optional<charset::Sniffed> sniffed =
        ResponseSteps(response, check.noResponseLine, check.okLine, side);
    if (!sniffed) return;
    const std::optional<html::Document> document = ParsePage(
        response->body, *sniffed, check.pageName, check.limits, side, check.notedSelector);
    // The tree holds copies of all it needs from the page, so the page goes
    // now rather than add its size to what reading the items and composing
    // the messages hold.
    std::string().swap(response->body);
    if (!document) return;
    if (check.parsedLine) side.CarryOut(Log{*check.parsedLine});
    const bool decided = check.decide(check, *document, *room, side, side);
    side.CarryOut(End{decided ? End::Reason::Decided : End::Reason::NoItems});
}

}  // namespace pages
