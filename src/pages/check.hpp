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
#include <tl/expected.hpp>
#include <vector>

#include "modules/charset/charset.hpp"
#include "modules/config/config.hpp"
#include "modules/database/database.hpp"
#include "modules/html/html.hpp"
#include "modules/http/http.hpp"
#include "pages/intents.hpp"

namespace pages {

// What the store holds for a check's page, or why it could not be read.
using Stored = tl::expected<database::StoredState, database::ReadFailure>;

// The one thing a decision may ask of the program's side besides taking its
// intents: the stored state of its page, read once the page has shown items
// to decide on.
class StoredReader {
  public:
    // The stored title of `pageKey` and the page's records of announcements
    // in progress; whatever is opened to read them stays open until the side
    // is done with the run, for the writes that follow.
    virtual Stored ReadStored(std::string_view pageKey) = 0;

  protected:
    ~StoredReader() = default;
};

// What a run goes through apart from the check's row: the program's side.
class RunSide : public StoredReader, public IntentSink {
  public:
    // GETs `address`; the response stays with the side for the run (so that
    // it is released after what ReadStored opened), and the run may empty
    // its body once the page is parsed.
    virtual http::Result& Fetch(const std::string& address) = 0;

  protected:
    ~RunSide() = default;
};

// Ends the run when `stored` is a failure: hands out the Stop with its text
// and returns true. A decision calls it where it first needs the stored
// state, before relying on it.
bool StopOnStoreFailure(const Stored& stored, IntentSink& sink);

struct PageCheck;

// A check's own part of a run, on its parsed page: reads the page's items;
// without any, logs why through `sink` and returns false (nothing is looked
// up, stored or sent); otherwise reads the stored state through `store`,
// hands the decision's intents to `sink`, posting to `room`, and returns true.
using Decide = bool (*)(const PageCheck& check, const html::Document& page, const std::string& room,
                        StoredReader& store, IntentSink& sink);

// How the bot writes the title of a first run (no row yet).
enum class FirstStore {
    Add,  // the row is added
    // The row is added, then set by an update unless the title is empty: the
    // school's statements, which compare the page's title with an empty one
    // when there is no row. The row comes out the same; stored files and the
    // statements' order stay as they have always been.
    AddThenReplace,
};

struct PageCheck {
    std::string key{};                        // the page key in config.yaml and in the store
    std::size_t roomEntry = 0;                // the page entry (by position) for the room
    std::string noRoomLine{};                 // logged when there is no such entry
    std::optional<std::string> roomLine{};    // logged once the room is known
    std::string address{};                    // the page's GET
    std::string linkBase{};                   // links on the page resolve against it
    std::string topic{};                      // the messages' topic line
    std::string noResponseLine{};             // logged when the fetch got no response
    std::optional<std::string> okLine{};      // logged once the status is 200
    std::string pageName{};                   // names the page in the parse limits' lines
    std::optional<std::string> parsedLine{};  // logged once the page is parsed
    html::ParseLimits limits{};               // a parse beyond them ends the run
    std::string notedSelector{};              // the parse notes its matches (see ParsePage)
    std::chrono::nanoseconds pause{0};        // after each handled item
    FirstStore firstStore = FirstStore::Add;  // how a first run's title is written
    Decide decide = nullptr;                  // the check's own part of the decision
};

// The room of the check's messages: the `roomEntry`th page entry's, whatever
// its page key; nullopt without one.
std::optional<std::string> RoomOf(const PageCheck& check,
                                  const std::vector<config::PageItem>& pages);

// The room of the check's messages (see RoomOf). Without one, the run ends
// before fetching anything: End NoRoom with `noRoomLine` goes to `sink`, and
// nullopt comes back; with one, `roomLine` is logged when there is one.
std::optional<std::string> CheckRoom(const PageCheck& check,
                                     const std::vector<config::PageItem>& pages, IntentSink& sink);

// The intents a response leads to before the page is parsed, sent to `sink`:
// no response ends the run (End NoResponse with `noResponseLine`); any other
// response is read (PageRead: its size and the encoding sniffed from its
// body and Content-Type, see charset::Sniff); a status other than 200 stops
// with "status code"; `okLine`, when given, is logged next; a body that broke
// off stops with the error's text (each Stop followed by End Stopped).
// Returns the sniffed encoding when the run goes on, nullopt when it ends.
std::optional<charset::Sniffed> ResponseSteps(const http::Result& response,
                                              std::string_view noResponseLine,
                                              const std::optional<std::string>& okLine,
                                              IntentSink& sink);

// Parses the body within `limits`, after converting it to UTF-8 from the
// encoding `sniffed` found in it (see charset::DecodeForParse); the
// conversion counts against the same limits. When decoding and parsing take
// longer, the run ends: End Unparsed with ParseGaveUp::Time and the line
// "page too complex to parse within <limit>: <pageName>" goes to `sink`, and
// nullopt comes back; when they take more memory, End Unparsed with
// ParseGaveUp::Memory and the line "page too large to parse within <limit>:
// <pageName>". When parsing fails, the Stop with the error's text goes to
// `sink`, then End Stopped, and nullopt comes back. With a `notedSelector`
// that selector::ParseNotes can test while parsing, the parse notes its
// matches, and finding them from the page's root reads those.
std::optional<html::Document> ParsePage(std::string_view body, const charset::Sniffed& sniffed,
                                        std::string_view pageName, const html::ParseLimits& limits,
                                        IntentSink& sink, std::string_view notedSelector = {});

// One run of `check`: the room from `pages`, the fetch, the parse, the
// check's reading of the page, the stored state and the decision, each
// intent handed to `side`, the last an End (unless a Stop ended the process).
void RunCheck(const PageCheck& check, const std::vector<config::PageItem>& pages, RunSide& side);

}  // namespace pages
