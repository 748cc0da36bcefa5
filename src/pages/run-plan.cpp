#include "pages/run-plan.hpp"

#include "matrix-bot/matrix-bot.hpp"
#include "modules/log.hpp"

namespace pages {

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
            const Message& m = step.message;
            matrixbot::DeliveryOptions options;
            if (run.sleep) options.pause = run.sleep;
            matrixbot::SendMessage(options, m.room, m.topic, m.header, m.content, m.url);
            return;
        }
        case Step::Kind::Pause:
            if (run.pause) run.pause();
            return;
        case Step::Kind::Fatal:
            logger::Fatal(step.text);
    }
}

database::TitleLookup LookUpTitle(database::TitleQuery& query, std::string_view pageKey) {
    database::TitleLookup lookup;
    if (!query.ok()) {
        lookup.prepareError = query.error();
    } else {
        lookup.result = query.Run(pageKey);
    }
    return lookup;
}

}  // namespace pages
