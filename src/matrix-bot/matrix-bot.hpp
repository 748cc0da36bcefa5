#pragma once
// Delivery of one news item to a Matrix room: the caller passes the bot
// account and the event content's JSON, composed beforehand.

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "matrix-bot/abort.hpp"
#include "matrix-bot/client.hpp"
#include "modules/clock/clock.hpp"
#include "modules/config/config.hpp"

namespace matrixbot {

// What a caller may change about a delivery; the default is production's.
// A page check passes its own pause, so that one injected sleep serves both.
struct DeliveryOptions {
    std::chrono::milliseconds requestTimeLimit = kRequestTimeLimit;
    std::size_t homeserverAnswerMaxBytes = kHomeserverAnswerMaxBytes;
    // Waits out a rate limit (429) of the homeserver before the request is
    // sent again; the caller's thread is held meanwhile.
    timing::Pause pause = timing::RealPause;
};

// What became of one event.
struct Delivery {
    enum class Outcome {
        Delivered,  // the homeserver took the event (a 2xx answer to the send)
        NotSent,    // no client (the homeserver URL does not parse) or the login failed
        Refused,    // logged in, but the send failed
    };
    Outcome outcome = Outcome::Delivered;
    std::string eventId;  // with Delivered: the answer's "event_id" when it had one
    std::string failure;  // otherwise: the failure text (as client.hpp words them)
};

// One event into `room`: a fresh client for account.HomeserverUrl, the login with
// account.User and account.Password, the send of `contentJson` as an m.room.message event.
// Two requests, one after the other, each sent again after a 429 answer as
// client.hpp describes.
Delivery Deliver(const config::Bot& account, const DeliveryOptions& options, std::string_view room,
                 std::string_view contentJson);

// The bot's delivery of one message: Deliver; NotSent throws AbortError(failure) (the
// exit-2 path: the caller lets it pass, its locals released on the way, up to main, which
// ends the process through AbortProcess); Refused logs "failed to send message" and the
// failure text (one record) and returns normally: the message is lost.
void SendMessage(const config::Bot& account, const DeliveryOptions& options, std::string_view room,
                 std::string_view contentJson);

}  // namespace matrixbot
