#pragma once
// The bot's side of a run: the page fetched, the stored state read through
// the run's own database handle, and each intent carried out at once, in the
// order the decision hands them out.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bot/record-send.hpp"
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
// replace so that no real time passes, how long the writes after a send
// wait out a busy store, and how they are tried again when the store does
// not take them.
struct BotRun {
    std::vector<config::PageItem> pages;
    config::Bot account;
    std::string storePath;
    timing::Pause sleep = timing::RealPause;
    // How long, in all, each write after a message has been sent waits out a
    // busy store, retrying every database::kBusyRetryInterval: such a write
    // records the send, and a failure would have the next run post it again.
    timing::Nanos afterSendBusyLimit = database::kRecordSendBusyTimeLimit;
    // Past that, or failed otherwise (a full disk, an I/O error), such a
    // write is tried again until it is made (RecordUntilWritten, pausing
    // through `sleep`): it never ends the process.
    RecordRetry recordRetry{};
};

// The bot's run side for one run of `check`. It owns the run's response,
// database handle and Matrix session. The first two are released in the
// reverse order of their making: the database handle (at the run's End, or
// as an abort unwinds through the run), then the response. The run logs in
// once, before its first send, sends all its messages with that login, and
// logs it out once: at its End, before the process ends through a Stop or a
// failed statement, or as the side goes.
class BotSide final : public pages::RunSide {
  public:
    BotSide(const pages::PageCheck& check, const BotRun& run);
    ~BotSide();
    BotSide(const BotSide&) = delete;
    BotSide& operator=(const BotSide&) = delete;

    http::Response& Fetch(const std::string& address) override;
    // database::ReadStoredState through the run's handle (opened at its first
    // read or write).
    pages::Stored ReadStored(std::string_view pageKey) override;
    // Log: one record. PageRead: nothing. CheckWritable: the write check
    // (database::CheckWritable), whose failure ends the process. StoreTitle:
    // BEGIN, the title's INSERT on a first run (and the UPDATE after it when
    // the check's firstStore says so) or its UPDATE, DELETE of the page's
    // records, the pending item's INSERT, COMMIT. Announce: its line, the
    // run's login when it has none yet (a failed login throws AbortError,
    // which passes through), the send, then the delete or the insert of the
    // record (title and link), or nothing when the StoreTitle that follows
    // ends the records. A send that failed for a passing cause logs
    // "kept for the next run: <title>" and ends the run instead: no record,
    // and nothing after it but End. Once a message has been sent, every
    // later write of the run waits out a busy store for up to
    // `afterSendBusyLimit` (see BotRun) instead of failing after the busy
    // timeout, and is then tried again until it is made (see BotRun), its
    // transaction rolled back between the tries. AlreadyAnnounced: nothing.
    // Pause: the check's pause. Stop: ends the process with the line. End:
    // its line, when it has one and no send was kept, the store closed, and
    // the logout. A failed statement before the run's first send ends the
    // process with its text.
    void CarryOut(const pages::Intent& intent) override;

  private:
    // Hands each intent to the matching Do.
    struct Visit {
        BotSide& side;
        template <typename Intent>
        void operator()(const Intent& intent) const {
            side.Do(intent);
        }
    };

    void Do(const pages::Log& log);
    void Do(const pages::PageRead& read);
    void Do(const pages::CheckWritable& check);
    void Do(const pages::StoreTitle& store);
    void Do(const pages::Announce& announce);
    void Do(const pages::AlreadyAnnounced& known);
    void Do(const pages::Pause& pause);
    void Do(const pages::Stop& stop);
    void Do(const pages::End& end);

    database::Handle& Store();
    // StoreTitle's transaction; SQLite's text when it failed, rolled back.
    tl::expected<void, std::string> WriteTitle(const pages::StoreTitle& store);
    // The writes once an announcement's send has returned, taken or refused.
    void RecordSent(const pages::Announce& announce);
    // Makes `write`: before the run's first send a failure ends the process;
    // after it, the write is tried again until it is made.
    void Write(const std::function<tl::expected<void, std::string>()>& write);
    // The run's session: logged in at the first call.
    matrixbot::Session& RunSession();
    // Logs the run's session out, when it has one.
    void LogOut();
    // A failed statement, or a Stop: the logout, then the fatal record.
    void FatalOn(const tl::expected<void, std::string>& done);
    [[noreturn]] void Fatal(const std::string& line);

    const pages::PageCheck& check_;
    const BotRun& run_;
    // Whether the run has sent a message yet: from then on the handle waits
    // out a busy store.
    bool sent_ = false;
    // The title of the run's last message sent: the announcement that its
    // later writes record.
    std::string lastSent_;
    // Set once a send failed for a passing cause: the run is over.
    bool keptForNextRun_ = false;
    // Declared in this order so that they are released in the reverse one.
    http::Response response_;
    std::optional<database::Handle> db_;
    std::optional<matrixbot::Session> session_;
};

// The bot's run of `check`: RunCheck through a BotSide.
void RunOnBot(const pages::PageCheck& check, const BotRun& run);

}  // namespace bot
