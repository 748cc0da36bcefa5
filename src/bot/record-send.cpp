// Recording a send already made, tried again until the store takes it.

#include "bot/record-send.hpp"

#include <optional>

#include "modules/logger/log.hpp"

namespace bot {

void RecordUntilWritten(std::string_view title,
                        const std::function<tl::expected<void, std::string>()>& write,
                        const RecordRetry& retry, const timing::Pause& pause) {
    std::optional<timing::Nanos> lastLogged;
    for (;;) {
        const tl::expected<void, std::string> written = write();
        if (written) return;
        const timing::Nanos now = retry.now();
        if (!lastLogged || now - *lastLogged >= retry.logInterval) {
            logger::Printf("cannot record the announcement of %s yet: %s: trying again",
                           {title, written.error()});
            lastLogged = now;
        }
        pause(retry.interval);
    }
}

}  // namespace bot
