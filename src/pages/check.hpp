#pragma once
// A page check as one row: where it looks, what it posts under, the lines its
// run logs, its limits and its decision; the run side that a run goes
// through (fetch the page, read the stored state, carry out an intent); the
// steps of the response and the parse; and the one run that serves every
// row, for the bot and the preview alike.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "modules/config/config.hpp"
#include "modules/database/database.hpp"
#include "modules/html/html.hpp"
#include "modules/http/http.hpp"
#include "pages/intents.hpp"

namespace pages {

// What a run goes through apart from the check's row: the program's side.
class RunSide : public IntentSink {
  public:
    // GETs `address`; the response stays with the side for the run (so that
    // it is released after what ReadStored opened), and the run may empty
    // its body once the page is parsed.
    virtual http::Response& Fetch(const std::string& address) = 0;
    // The stored title of `pageKey` and the page's records of announcements
    // in progress; whatever is opened to read them stays open until the side
    // is done with the run, for the writes that follow.
    virtual database::TitleLookup ReadStored(std::string_view pageKey) = 0;

  protected:
    ~RunSide() = default;
};

struct PageCheck;

// A check's own part of a run, on its parsed page: reads the page's items;
// without any, logs why through `side` and returns false (nothing is looked
// up, stored or sent); otherwise reads the stored state through `side`, hands
// the decision's intents to it, posting to `room`, and returns true.
using Decide = bool (*)(const PageCheck& check, const html::Document& page, const std::string& room,
                        RunSide& side);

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
    Decide decide = nullptr;                       // the check's own part of the decision
};

// The room of the check's messages: the `roomEntry`th page entry's, whatever
// its page key. Without one, the run logs `noRoomLine` and ends before
// fetching anything (nullopt); with one, it logs `roomLine` when there is one.
std::optional<std::string> CheckRoom(const PageCheck& check,
                                     const std::vector<config::PageItem>& pages, IntentSink& sink);

// The intents a response leads to before the page is parsed, sent to `sink`:
// no response logs `noResponseLine` and ends the run (End NoResponse); a
// status other than 200 stops with "status code"; `okLine`, when given, is
// logged next; a body that broke off stops with the error's text (each Stop
// followed by End Stopped). Returns whether the run goes on.
bool ResponseSteps(const http::Response& response, std::string_view noResponseLine,
                   std::optional<std::string_view> okLine, IntentSink& sink);

// Parses the body within `limits`, after converting it to UTF-8 from the
// encoding that its byte order mark, `contentType` (the response's
// Content-Type; empty when there is none) or a <meta> in it declares (see
// charset::DecodeForParse); the conversion counts against the same limits.
// When decoding and parsing take longer, the run ends: the line "page too
// complex to parse within <limit>: <pageName>" goes to `sink`, then End
// Unparsed with ParseGaveUp::Time, and nullopt comes back; when they take
// more memory, the line "page too large to parse within <limit>: <pageName>"
// does, with ParseGaveUp::Memory. When parsing fails, the Stop with the
// error's text goes to `sink`, then End Stopped, and nullopt comes back.
std::optional<html::Document> ParsePage(std::string_view body, std::string_view contentType,
                                        std::string_view pageName, const html::ParseLimits& limits,
                                        IntentSink& sink);

// One run of `check`: the room from `pages`, the fetch, the parse, the
// check's reading of the page, the stored title and the decision, each
// intent handed to `side`, the last an End (unless a Stop ended the process).
void RunCheck(const PageCheck& check, const std::vector<config::PageItem>& pages, RunSide& side);

}  // namespace pages
