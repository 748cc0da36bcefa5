// The bot's executor: a run's intents expanded into the store's statements
// and transactions, the sends and the pauses, in the order they come.

#include "bot/bot-side.hpp"

#include <variant>

#include "message/content.hpp"
#include "modules/logger/log.hpp"
#include "pages/site.hpp"

namespace bot {
namespace {

// A failed statement ends the process with its text.
void FatalOn(const tl::expected<void, std::string>& done) {
    if (!done) logger::Fatal(done.error());
}

}  // namespace

BotSide::BotSide(const pages::PageCheck& check, const BotRun& run) : check_(check), run_(run) {}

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

void BotSide::CarryOut(const pages::Intent& intent) { std::visit(Visit{*this}, intent); }

void BotSide::Do(const pages::Log& log) { logger::Write(log.line); }

void BotSide::Do(const pages::PageRead&) {}

void BotSide::Do(const pages::CheckWritable&) {
    FatalOn(database::CheckWritable(Store(), check_.key));
}

void BotSide::Do(const pages::StoreTitle& store) {
    database::Handle& db = Store();
    FatalOn(database::BeginWrite(db));
    if (store.firstRun) FatalOn(database::InsertTitle(db, check_.key, store.title));
    // The school's first run sets the title it has just added (see
    // pages::FirstStore).
    const bool replaceAfterAdding = store.firstRun &&
                                    check_.firstStore == pages::FirstStore::AddThenReplace &&
                                    !store.title.empty();
    if (!store.firstRun || replaceAfterAdding)
        FatalOn(database::UpdateTitle(db, check_.key, store.title));
    FatalOn(database::ForgetAnnounced(db, check_.key));
    if (store.pending)
        FatalOn(
            database::RecordAnnounced(db, check_.key, store.pending->title, store.pending->link));
    FatalOn(database::CommitWrite(db));
}

void BotSide::Do(const pages::Announce& announce) {
    if (announce.line) logger::Write(*announce.line);
    const pages::Message& message = announce.message;
    matrixbot::Session session = matrixbot::LogIn(run_.account, {.pause = run_.sleep});
    const tl::expected<std::string, matrixbot::Failure> sent =
        session.Send(message.room, message::EventContent(message));
    session.Close();
    if (!sent) logger::Println("failed to send message", sent.error().text);
    // Every write from here on records a send already made: it waits out a
    // busy store rather than have the next run post the message again.
    if (!sent_)
        Store().WaitOutBusy(database::BusyWait{.limit = run_.afterSendBusyLimit,
                                               .interval = database::kBusyRetryInterval,
                                               .pause = run_.sleep});
    sent_ = true;
    switch (announce.after) {
        case pages::AfterSend::ClearPending:
            FatalOn(database::ForgetAnnounced(Store(), check_.key));
            return;
        case pages::AfterSend::RecordHandled:
            FatalOn(database::RecordAnnounced(Store(), check_.key, message.header, announce.link));
            return;
        case pages::AfterSend::LeaveToStoreTitle:
            return;
    }
}

void BotSide::Do(const pages::AlreadyAnnounced&) {}

void BotSide::Do(const pages::Pause&) { run_.sleep(check_.pause); }

void BotSide::Do(const pages::Stop& stop) { logger::Fatal(stop.line); }

void BotSide::Do(const pages::End& end) {
    if (end.line) logger::Write(*end.line);
    db_.reset();
}

void RunOnBot(const pages::PageCheck& check, const BotRun& run) {
    BotSide side(check, run);
    pages::RunCheck(check, run.pages, side);
}

}  // namespace bot
