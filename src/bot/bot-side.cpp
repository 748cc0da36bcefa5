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
void FatalOn(const std::optional<std::string>& error) {
    if (error) logger::Fatal(*error);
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

database::TitleLookup BotSide::ReadStored(std::string_view pageKey) {
    database::Handle& db = Store();
    titleQuery_.emplace(db);
    return LookUpTitle(*titleQuery_, db, pageKey);
}

void BotSide::CarryOut(const pages::Intent& intent) { std::visit(*this, intent); }

void BotSide::CheckWritable() { FatalOn(database::CannotWrite(Store(), check_.key)); }

void BotSide::operator()(const pages::Log& log) { logger::Write(log.line); }

void BotSide::operator()(const pages::StoreTitle& store) {
    database::Handle& db = Store();
    FatalOn(database::BeginWrite(db));
    if (store.firstRun) FatalOn(database::InsertTitle(db, check_.key, store.title));
    if (!store.firstRun || store.replaceAfterAdding)
        FatalOn(database::UpdateTitle(db, check_.key, store.title));
    FatalOn(database::ForgetAnnounced(db, check_.key));
    if (store.pending)
        FatalOn(
            database::RecordAnnounced(db, check_.key, store.pending->title, store.pending->link));
    FatalOn(database::CommitWrite(db));
}

void BotSide::operator()(const pages::Announce& announce) {
    if (announce.checkWritableFirst) CheckWritable();
    if (announce.line) logger::Write(*announce.line);
    const pages::Message& message = announce.message;
    matrixbot::DeliveryOptions options;
    options.pause = run_.sleep;
    matrixbot::SendMessage(run_.account, options, message.room,
                           message::ContentJson(message::ComposeMessage(
                               message.topic, message.header, message.content, message.url)));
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

void BotSide::operator()(const pages::AlreadyAnnounced& known) {
    if (known.checkWritableFirst) CheckWritable();
}

void BotSide::operator()(const pages::Pause&) { run_.sleep(check_.pause); }

void BotSide::operator()(const pages::Stop& stop) { logger::Fatal(stop.line); }

void BotSide::operator()(const pages::End&) {
    titleQuery_.reset();
    db_.reset();
}

void RunOnBot(const pages::PageCheck& check, const BotRun& run) {
    BotSide side(check, run);
    pages::RunCheck(check, run.pages, side);
}

database::TitleLookup LookUpTitle(database::TitleQuery& query, database::Handle& db,
                                  std::string_view pageKey) {
    database::TitleLookup lookup;
    if (!query.Ok()) {
        lookup.prepareError = query.Error();
    } else {
        lookup.result = query.Run(pageKey);
    }
    if (lookup.prepareError || lookup.result.outcome == database::TitleQuery::Outcome::Failure)
        return lookup;
    // The query's handle is the run's; the announced titles come through it.
    database::AnnouncedTitles titles = database::ReadAnnounced(db, pageKey);
    if (titles.error) {
        lookup.result = {database::TitleQuery::Outcome::Failure, "", *titles.error};
    } else {
        lookup.announced = std::move(titles.items);
    }
    return lookup;
}

}  // namespace bot
