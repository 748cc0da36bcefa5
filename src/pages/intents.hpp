#pragma once
// What a run of a page check wants done, apart from how it is done: the
// intents of a run. The decisions (school-decision, talbrunn-decision) are
// pure: they read the parsed page and the stored state, and hand each intent
// to a sink in the order the run takes them. The bot's side (bot/bot-side)
// expands an intent into its statements, transactions, sends and pauses; the
// preview's side into its report. Intents are handed out one at a time, so a
// run never holds the texts of all its messages at once.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "message/message.hpp"
#include "modules/charset/charset.hpp"
#include "modules/database/database.hpp"
#include "modules/html/html.hpp"

namespace pages {

// One message of a run: its room and the texts its event is composed of.
using Message = message::Message;

// Write one log record.
struct Log {
    std::string line;
};

// What a response's page is read as, once a response came: its size, the
// encoding it is decoded from (UTF-8 when its bytes are read as they are),
// where that was found, and a declared encoding that is not decoded but read
// as UTF-8 in its place. Nothing for the bot to do; the preview shows it.
struct PageRead {
    std::size_t bytes = 0;
    std::string_view encoding = "UTF-8";
    charset::Source source = charset::Source::Default;
    std::optional<std::string_view> notDecoded{};
};

// End the process when the store cannot take writes, before anything that
// would need them: a store that cannot take what follows a send would have
// every later run post the item again.
struct CheckWritable {};

// Store `title` as the page's newest: on a first run (no row yet) or after
// a change. The stored title covers every item above it, so the page's
// records of announcements in progress end with it; `pending`, when given,
// is recorded instead as the item whose announcement follows (its title, and
// its link as found on the page when it has one: the town's; the school's
// record stands for its title alone). All of it lands together or not at
// all; a failure ends the process. How a first run's title is written is
// the check's (PageCheck::firstStore).
struct StoreTitle {
    std::string title;
    bool firstRun = false;  // no row yet: the title is added, else it replaces the stored one
    std::optional<database::AnnouncedItem> pending{};
};

// What is written once an announcement's send has returned (taken, or
// refused with its record logged: done either way). A send that failed for a
// passing cause writes none of it: the bot's side ends the run there, and the
// next run announces the item again.
enum class AfterSend {
    ClearPending,   // the page's record of the pending announcement goes
    RecordHandled,  // the item is recorded as handled (title and `link`), never posted again
    // Nothing of its own: the StoreTitle that follows at once ends the page's
    // records, the pending one among them (a resumed announcement of the
    // item carrying the stored title).
    LeaveToStoreTitle,
};

// Announce one item: `message` is posted into its room.
struct Announce {
    Message message;
    AfterSend after = AfterSend::RecordHandled;
    // The announcement of a title an earlier run stored but did not finish
    // announcing.
    bool resumes = false;
    // Logged before the send, when given.
    std::optional<std::string> line{};
    // With RecordHandled: the item's link as found on the page, recorded with
    // its title so that items of one title are told apart; none for a record
    // of its title alone.
    std::optional<std::string> link{};
};

// An item an earlier run announced already: not posted again.
struct AlreadyAnnounced {
    Message message;
};

// The pause after a handled item.
struct Pause {};

// End the process with the log line `line`, exit status 1.
struct Stop {
    std::string line;
};

// Where a run ended; the last intent of every run that did not stop the
// process.
struct End {
    enum class Reason {
        NoRoom,      // no page entry gives the check's room: nothing was fetched
        NoResponse,  // the fetch got no response
        Stopped,     // a Stop came before (a status, a broken body, a failed parse)
        Unparsed,    // the parse ran out of time or memory (`gaveUp`)
        NoItems,     // the page held nothing to decide on
        Decided,     // the decision ran against the stored state
    };
    Reason reason = Reason::Decided;
    html::ParseGaveUp gaveUp = html::ParseGaveUp::Time;  // with Unparsed
    // The run's last log record, written as it ends: why there is no room,
    // no response or no parse (with NoRoom, NoResponse and Unparsed).
    std::optional<std::string> line{};
};

using Intent = std::variant<Log, PageRead, CheckWritable, StoreTitle, Announce, AlreadyAnnounced,
                            Pause, Stop, End>;

// Whether carrying out `intent` writes to the store: StoreTitle, and
// Announce (what follows its send).
bool Writes(const Intent& intent);

// Takes a run's intents, in order.
class IntentSink {
  public:
    virtual void CarryOut(const Intent& intent) = 0;

  protected:
    ~IntentSink() = default;
};

// Whether `title` is among the titles of the items a run found recorded in
// `announced`, whatever their links.
bool Recorded(const std::vector<database::AnnouncedItem>& announced, std::string_view title);

}  // namespace pages
