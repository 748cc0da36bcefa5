#pragma once
// A page check as one row: where it looks, what it posts under, the lines its
// run logs, its limits and its pure decision; and the one run that serves
// every row, for the bot (whose sink carries the steps out) and for the
// preview (whose sink records them) alike.

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "modules/clock/clock.hpp"
#include "modules/config/config.hpp"
#include "modules/database/database.hpp"
#include "modules/html/html.hpp"
#include "modules/http/http.hpp"
#include "pages/plan.hpp"

namespace pages {

// What a check found on its page, to be decided against the stored title:
// hands the run's steps to `sink`, posting to `room`.
using Decide = std::function<void(const database::TitleLookup& stored, const std::string& room,
                                  const StepSink& sink)>;

// A check's reading of its parsed page: what its decision works on, or
// nullopt when the page holds nothing to decide on (the reason has gone to
// `sink`; nothing is looked up, stored or sent). `page` outlives the result.
using ReadPage =
    std::function<std::optional<Decide>(const html::Document& page, const StepSink& sink)>;

struct PageCheck {
    std::string_view key{};         // the page key in config.yaml and in the store
    std::size_t roomEntry = 0;      // the page entry (by position) whose room gets the messages
    std::string_view noRoomLine{};  // logged when there is no such entry
    std::optional<std::string_view> roomLine{};    // logged once the room is known
    std::string address{};                         // the page's GET
    std::string linkBase{};                        // links on the page resolve against it
    std::string topic{};                           // the messages' topic line
    std::string_view noResponseLine{};             // logged when the fetch got no response
    std::optional<std::string_view> okLine{};      // logged once the status is 200
    std::string_view pageName{};                   // names the page in the parse limits' lines
    std::optional<std::string_view> parsedLine{};  // logged once the page is parsed
    html::ParseLimits limits{};                    // a parse beyond them ends the run
    std::chrono::nanoseconds pause{0};             // after each handled item
    ReadPage read{};                               // the check's own part of the decision
};

// Where a run ended.
enum class RunEnd {
    NoRoom,    // no page entry gives the check's room: nothing was fetched
    Response,  // the response ended the run (no response, a status, a broken body)
    Unparsed,  // the parse failed or ran out of time or memory
    NoItems,   // the page held nothing to decide on
    Decided,   // the decision ran against the stored title
};

// What a run goes through apart from the check's row.
struct RunSides {
    StepSink sink;  // takes every step, in order
    std::function<http::Response(const std::string& address)> fetch;
    // Reads the stored title of the page key and hands it to `decide`;
    // whatever it opens to read it lives until `decide` has returned.
    std::function<void(std::string_view key,
                       const std::function<void(const database::TitleLookup&)>& decide)>
        withStored;
};

// The room of the check's messages: the `roomEntry`th page entry's, whatever
// its page key. Without one, the run logs `noRoomLine` and ends before
// fetching anything (nullopt); with one, it logs `roomLine` when there is one.
std::optional<std::string> CheckRoom(const PageCheck& check,
                                     const std::vector<config::PageItem>& pages,
                                     const StepSink& sink);

// The steps the fetched response leads to (see ResponseSteps); whether the
// run goes on.
bool CheckResponseSteps(const PageCheck& check, const http::Response& response,
                        const StepSink& sink);

// One run of `check`: the room from `pages`, the fetch, the parse, the
// check's reading of the page, the stored title and the decision, each
// step handed to the sides' sink.
RunEnd RunCheck(const PageCheck& check, const std::vector<config::PageItem>& pages,
                const RunSides& sides);

// The bot's run of `check`: the page entries of the loaded configuration,
// the page fetched, the stored title read through the run's database handle,
// and each step carried out at once. `sleep` pauses the calling thread after
// each handled item and while a homeserver's rate limit is waited out.
void RunOnBot(const PageCheck& check, const timing::Pause& sleep);

}  // namespace pages
