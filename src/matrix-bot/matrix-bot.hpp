#pragma once
// Delivery of one news item to a Matrix room.

#include <chrono>
#include <cstddef>
#include <functional>
#include <string_view>

#include "matrix-bot/abort.hpp"
#include "matrix-bot/client.hpp"
#include "matrix-bot/message.hpp"
#include "modules/clock/clock.hpp"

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

// Posts `message` as an m.room.message event into its room. Every call reads
// Cfg.Bot, creates a fresh client for its homeserver, logs in with its user
// name and password, and sends the composed content: two requests, one after
// the other, each sent again after a 429 answer as client.hpp describes.
//
// When the homeserver URL does not parse or the login fails, it throws
// AbortError with the failure text: the caller lets it pass (its locals are
// released on the way) up to main, which ends the process through
// AbortProcess. When only the send fails, it logs "failed to send message"
// and the failure text, and returns normally; the message is lost.
void SendMessage(const Message& message);

void SendMessage(const DeliveryOptions& options, const Message& message);

}  // namespace matrixbot
