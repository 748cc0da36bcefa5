/*
 * Carries out a run's steps on its store, log and room, and reads the stored state its decision
 * starts from. CarryOut keeps nothing between calls: a transaction spans several of them, from
 * Begin through the writes to Commit, and holds together because all use the same handle.
 * LookUpTitle folds the title query and the announced rows into one result.
 */
#include "pages/run-plan.hpp"

#include "matrix-bot/matrix-bot.hpp"
#include "modules/log/log.hpp"

namespace pages {

// The store steps dereference `run.db` unchecked, so the handle must be set before the first of
// them; Send alone tests it for null.
void CarryOut(const Step& step, const RunContext& run) {
    switch (step.kind) {
        case Step::Kind::Log:
            logger::Write(step.text);
            return;
        case Step::Kind::Insert:
            if (auto err = database::InsertTitle(*run.db, run.pageKey, step.text))
                logger::Fatal(*err);
            return;
        case Step::Kind::Update:
            if (auto err = database::UpdateTitle(*run.db, run.pageKey, step.text))
                logger::Fatal(*err);
            return;
        case Step::Kind::CheckWritable:
            if (auto err = database::CannotWrite(*run.db, run.pageKey)) logger::Fatal(*err);
            return;
        case Step::Kind::Send: {
            matrixbot::DeliveryOptions options;
            options.pause = run.sleep;
            // If this throws, the wait below is not set and no later step of the run is reached
            // through this call.
            matrixbot::SendMessage(options, step.message);
            // Every write from here on records a send already made.
            if (run.db != nullptr) run.db->WaitOutBusy(run.afterSend);
            return;
        }
        case Step::Kind::Pause:
            run.pause();
            return;
        case Step::Kind::Fatal:
            logger::Fatal(step.text);
        case Step::Kind::Begin:
            // A write that fails after this ends the process before Commit, so none of the group
            // lands.
            if (auto err = database::BeginWrite(*run.db)) logger::Fatal(*err);
            return;
        case Step::Kind::Commit:
            if (auto err = database::CommitWrite(*run.db)) logger::Fatal(*err);
            return;
        case Step::Kind::Record:
            if (auto err = database::RecordAnnounced(*run.db, run.pageKey, step.text, step.link))
                logger::Fatal(*err);
            return;
        case Step::Kind::Forget:
            if (auto err = database::ForgetAnnounced(*run.db, run.pageKey)) logger::Fatal(*err);
            return;
        case Step::Kind::Skip:
            return;
    }
}

database::TitleLookup LookUpTitle(database::TitleQuery& query, database::Handle& db,
                                  std::string_view pageKey) {
    database::TitleLookup lookup;
    if (!query.ok()) {
        lookup.prepareError = query.error();
    } else {
        lookup.result = query.Run(pageKey);
    }
    // Either failure returns before the announced rows are read, leaving that list as it was
    // constructed.
    if (lookup.prepareError || lookup.result.outcome == database::TitleQuery::Outcome::Failure)
        return lookup;
    // The query's handle is the run's; the announced titles come through it.
    database::AnnouncedTitles titles = database::ReadAnnounced(db, pageKey);
    if (titles.error) {
        // Replaces a title already read: a lookup that found "A" comes back as a failure with an
        // empty title and this error's text, so no decision runs on a title without its records.
        lookup.result = {database::TitleQuery::Outcome::Failure, "", *titles.error};
    } else {
        lookup.announced = std::move(titles.items);
    }
    return lookup;
}

}  // namespace pages
