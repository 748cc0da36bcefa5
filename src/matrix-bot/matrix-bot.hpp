#pragma once
// Delivery of one event to a Matrix room: a fresh login, the send, and the
// logout of that login.

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "matrix-bot/abort.hpp"
#include "matrix-bot/client.hpp"
#include "modules/config/config.hpp"
#include "modules/timing/clock.hpp"

namespace matrixbot {

// What a caller may change about a delivery; the default is production's.
// A page check passes its own pause, so that one injected sleep serves both.
struct DeliveryOptions {
    std::chrono::milliseconds requestTimeLimit = kRequestTimeLimit;
    std::size_t homeserverAnswerMaxBytes = kHomeserverAnswerMaxBytes;
    // Waits out a rate limit (429) or a passing failure of the homeserver
    // before the request is sent again; the caller's thread is held meanwhile.
    timing::Pause pause = timing::RealPause;
    // Its wall time dates a Retry-After given as an HTTP date.
    timing::Clock* clock = &timing::RealClock();
    // The most the waits after passing failures of one request add up to.
    std::chrono::milliseconds retryWaitsTimeLimit = kRetryWaitsTimeLimit;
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
// After the send, taken or refused, the login is logged out; a failed logout
// logs "failed to log out: <failure text>" and changes nothing else. No
// logout follows a failed login. Each request is sent again after a 429 or a
// passing failure, and follows redirects to the homeserver's host only, as
// client.hpp describes. Reads no configuration; never throws AbortError.
Delivery Deliver(const config::Bot& account, const DeliveryOptions& options, std::string_view room,
                 std::string_view contentJson);

// The bot's delivery of one message: Deliver; NotSent throws AbortError(failure) (the
// exit-2 path: the caller lets it pass, its locals released on the way, up to
// main, which ends the process through AbortProcess); Refused logs "failed to
// send message" and the failure text (one record, after the logout's record
// if there is one) and returns normally: the message is lost.
void SendMessage(const config::Bot& account, const DeliveryOptions& options, std::string_view room,
                 std::string_view contentJson);

}  // namespace matrixbot
