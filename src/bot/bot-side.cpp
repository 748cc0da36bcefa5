// The bot's executor: a run's intents expanded into the store's statements
// and transactions, the sends and the pauses, in the order they come.

#include "bot/bot-side.hpp"

#include <variant>

#include "message/content.hpp"
#include "modules/logger/log.hpp"
#include "pages/site.hpp"

namespace bot {

BotSide::BotSide(const pages::PageCheck& check, const BotRun& run) : check_(check), run_(run) {}

BotSide::~BotSide() { LogOut(); }

void BotSide::FatalOn(const tl::expected<void, std::string>& done) {
    if (!done) Fatal(done.error());
}

void BotSide::Fatal(const std::string& line) {
    // The process ends at once: the run's login is logged out first.
    LogOut();
    logger::Fatal(line);
}

matrixbot::Session& BotSide::RunSession() {
    if (!session_) session_.emplace(matrixbot::LogIn(run_.account, {.pause = run_.sleep}));
    return *session_;
}

void BotSide::LogOut() {
    if (!session_) return;
    session_->Close();
    session_.reset();
}

http::Response& BotSide::Fetch(const std::string& address) {
    response_ = pages::FetchPage(address);
    return response_;
}

database::Handle& BotSide::Store() {
    if (!db_) db_.emplace(run_.storePath);
    return *db_;
}

pages::Stored BotSide::ReadStored(std::string_view pageKey) {
    return database::ReadStoredState(Store(), pageKey);
}

void BotSide::CarryOut(const pages::Intent& intent) {
    // A send kept for the next run ends the run there, as if the process had
    // ended: of what the decision hands out after it, only the run's end is
    // carried out, which closes the store.
    if (keptForNextRun_ && !std::holds_alternative<pages::End>(intent)) return;
    std::visit(Visit{*this}, intent);
}

void BotSide::Do(const pages::Log& log) { logger::Write(log.line); }

void BotSide::Do(const pages::PageRead&) {}

void BotSide::Do(const pages::CheckWritable&) {
    FatalOn(database::CheckWritable(Store(), check_.key));
}

tl::expected<void, std::string> BotSide::WriteTitle(const pages::StoreTitle& store) {
    database::Handle& db = Store();
    if (auto begun = database::BeginWrite(db); !begun) return begun;
    // The school's first run sets the title it has just added (see
    // pages::FirstStore).
    const bool replaceAfterAdding = store.firstRun &&
                                    check_.firstStore == pages::FirstStore::AddThenReplace &&
                                    !store.title.empty();
    tl::expected<void, std::string> done;
    if (store.firstRun) done = database::InsertTitle(db, check_.key, store.title);
    if (done && (!store.firstRun || replaceAfterAdding))
        done = database::UpdateTitle(db, check_.key, store.title);
    if (done) done = database::ForgetAnnounced(db, check_.key);
    if (done && store.pending)
        done = database::RecordAnnounced(db, check_.key, store.pending->title, store.pending->link);
    if (done) done = database::CommitWrite(db);
    // Nothing of it stays: the next try (or the next run) starts afresh. A
    // rollback that fails has nothing left to undo.
    if (!done) (void)database::Exec(db, "ROLLBACK");
    return done;
}

void BotSide::Write(const std::function<tl::expected<void, std::string>()>& write) {
    if (!sent_) return FatalOn(write());
    RecordUntilWritten(lastSent_, write, run_.recordRetry, run_.sleep);
}

void BotSide::Do(const pages::StoreTitle& store) {
    Write([&] { return WriteTitle(store); });
}

void BotSide::Do(const pages::Announce& announce) {
    if (announce.line) logger::Write(*announce.line);
    const pages::Message& message = announce.message;
    const tl::expected<void, matrixbot::Failure> sent =
        matrixbot::SendMessage(RunSession(), message.room, message::EventContent(message));
    if (!sent && sent.error().cause == matrixbot::Failure::Cause::Passing) {
        // The homeserver may well take it later: nothing records the item, so
        // the next run announces it and the items after it. (The run's End
        // logs out.)
        logger::Println("kept for the next run:", message.header);
        keptForNextRun_ = true;
        return;
    }
    // The record of the send comes at once; the logout only at the run's end,
    // so a bot killed during the logout does not post the message again.
    RecordSent(announce);
}

void BotSide::RecordSent(const pages::Announce& announce) {
    const pages::Message& message = announce.message;
    // Every write from here on records a send already made: it waits out a
    // busy store rather than have the next run post the message again.
    if (!sent_)
        Store().WaitOutBusy(database::BusyWait{.limit = run_.afterSendBusyLimit,
                                               .interval = database::kBusyRetryInterval,
                                               .pause = run_.sleep});
    sent_ = true;
    lastSent_ = message.header;
    switch (announce.after) {
        case pages::AfterSend::ClearPending:
            Write([&] { return database::ForgetAnnounced(Store(), check_.key); });
            return;
        case pages::AfterSend::RecordHandled:
            Write([&] {
                return database::RecordAnnounced(Store(), check_.key, message.header,
                                                 announce.link);
            });
            return;
        case pages::AfterSend::LeaveToStoreTitle:
            return;
    }
}

void BotSide::Do(const pages::AlreadyAnnounced&) {}

void BotSide::Do(const pages::Pause&) { run_.sleep(check_.pause); }

void BotSide::Do(const pages::Stop& stop) { Fatal(stop.line); }

void BotSide::Do(const pages::End& end) {
    if (end.line && !keptForNextRun_) logger::Write(*end.line);
    db_.reset();
    LogOut();
}

void RunOnBot(const pages::PageCheck& check, const BotRun& run) {
    BotSide side(check, run);
    pages::RunCheck(check, run.pages, side);
}

}  // namespace bot
