#pragma once
// The bot's side of a run: the page fetched, the stored state read through
// the run's own database handle, and each intent carried out at once, in the
// order the decision hands them out.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "matrix-bot/matrix-bot.hpp"
#include "modules/config/config.hpp"
#include "modules/database/database.hpp"
#include "modules/timing/clock.hpp"
#include "pages/check.hpp"
#include "pages/intents.hpp"

namespace bot {

// What the bot's runs are given by main: the page entries of the loaded
// configuration, the bot account that posts, the store's path, the sleep
// (after each handled item, while a homeserver's rate limit is waited out,
// and between the tries of a write that waits out a busy store), which tests
// replace so that no real time passes, and how long the writes after a send
// wait out a busy store.
struct BotRun {
    std::vector<config::PageItem> pages;
    config::Bot account;
    std::string storePath;
    timing::Pause sleep = timing::RealPause;
    // How long, in all, each write after a message has been sent waits out a
    // busy store, retrying every database::kBusyRetryInterval: such a write
    // records the send, and a failure would have the next run post it again.
    timing::Nanos afterSendBusyLimit = database::kRecordSendBusyTimeLimit;
};

// The bot's run side for one run of `check`. It owns the run's response and
// database handle; they are released in the reverse order of their making:
// the prepared query, the database handle (at the run's End, or as an abort
// unwinds through the run), then the response.
class BotSide final : public pages::RunSide {
  public:
    BotSide(const pages::PageCheck& check, const BotRun& run);

    http::Response& Fetch(const std::string& address) override;
    database::TitleLookup ReadStored(std::string_view pageKey) override;
    // Log: one record. StoreTitle: BEGIN, the title insert or update (or
    // both), DELETE of the page's records, the pending item's INSERT, COMMIT.
    // Announce: the write check when asked, its line, SendMessage (whose
    // AbortError passes through), then the delete or the insert of the record
    // (title and link), or nothing when the StoreTitle that follows ends the
    // records. Once a message has been sent, every later write of the run
    // waits out a busy store for up to `afterSendBusyLimit` (see BotRun)
    // instead of failing after the busy timeout.
    // AlreadyAnnounced: the write check when asked. Pause: the check's pause.
    // Stop: ends the process with the line. End: closes the store. A failed
    // statement ends the process with its text.
    void CarryOut(const pages::Intent& intent) override;

    // The visits of CarryOut, one per intent.
    void operator()(const pages::Log& log);
    void operator()(const pages::StoreTitle& store);
    void operator()(const pages::Announce& announce);
    void operator()(const pages::AlreadyAnnounced& known);
    void operator()(const pages::Pause& pause);
    void operator()(const pages::Stop& stop);
    void operator()(const pages::End& end);

  private:
    database::Handle& Store();
    void CheckWritable();

    const pages::PageCheck& check_;
    const BotRun& run_;
    // Whether the run has sent a message yet: from then on the handle waits
    // out a busy store.
    bool sent_ = false;
    // Declared in this order so that they are released in the reverse one.
    http::Response response_;
    std::optional<database::Handle> db_;
    std::optional<database::TitleQuery> titleQuery_;
};

// The bot's run of `check`: RunCheck through a BotSide.
void RunOnBot(const pages::PageCheck& check, const BotRun& run);

// The run's title query as the decisions take it: prepared, then run once;
// then the page's rows of `announced`, read through the same handle (a
// failure to read them counts as a failed title query).
database::TitleLookup LookUpTitle(database::TitleQuery& query, database::Handle& db,
                                  std::string_view pageKey);

}  // namespace bot
