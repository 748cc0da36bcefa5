#pragma once
// What the delivery tests share: one event delivered as a session of its own
// (login, send, logout), told as one outcome, and the record matchers.

#include <gmock/gmock.h>

#include <chrono>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "matrix-bot/matrix-bot.hpp"
#include "message/content.hpp"

namespace delivery_support {

inline constexpr const char* kRoom = "!room:localhost";
inline constexpr const char* kLoginPath = "/_matrix/client/r0/login";
inline constexpr const char* kLogoutPath = "/_matrix/client/r0/logout";

// The one message the tests deliver, composed as a page check composes it.
inline std::string Content() {
    return message::ContentJson(
        message::ComposeMessage("Topic", "Title", "Text", "https://example.org/1"));
}

// What became of one event.
struct Delivery {
    enum class Outcome {
        Delivered,  // the homeserver took the event
        NotSent,    // no client, or the login failed
        Refused,    // logged in, but the send failed (for `cause`)
    };
    Outcome outcome = Outcome::Delivered;
    std::string eventId;  // with Delivered
    std::string failure;  // otherwise: the failure text
    matrixbot::Failure::Cause cause = matrixbot::Failure::Cause::Final;  // with Refused
};

// A session for the one event: open, send, close.
inline Delivery Deliver(const config::Bot& account, const matrixbot::DeliveryOptions& options,
                        std::string_view room, std::string_view content) {
    tl::expected<matrixbot::Session, std::string> session =
        matrixbot::Session::Open(account, options);
    if (!session) return {Delivery::Outcome::NotSent, "", session.error()};
    tl::expected<std::string, matrixbot::Failure> sent = session->Send(room, content);
    session->Close();
    if (!sent) return {Delivery::Outcome::Refused, "", sent.error().text, sent.error().cause};
    return {Delivery::Outcome::Delivered, *sent, ""};
}

// The bot's way with the one event: LogIn (AbortError passes), SendMessage,
// the logout.
inline void SendOne(const config::Bot& account, const matrixbot::DeliveryOptions& options,
                    std::string_view room, std::string_view content) {
    matrixbot::Session session = matrixbot::LogIn(account, options);
    (void)matrixbot::SendMessage(session, room, content);
    session.Close();
}

inline std::vector<std::chrono::nanoseconds> Waits(
    std::initializer_list<std::chrono::milliseconds> ms) {
    return {ms.begin(), ms.end()};
}

// A log record: the record prefix, then the text exactly.
inline testing::Matcher<const std::string&> Record(const std::string& text) {
    return testing::Truly([text](const std::string& record) {
        return record.size() == 20 + text.size() + 1 && record.ends_with(text + "\n") &&
               testing::Matches(testing::MatchesRegex(
                   "[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} "))(record.substr(0, 20));
    });
}

inline std::string RateLimitRecord(const std::string& methodAndPath, long long ms) {
    return "rate limited by the homeserver (" + methodAndPath + "): trying again in " +
           std::to_string(ms) + " ms";
}

inline std::string RetryRecord(const std::string& methodAndPath, const std::string& reason,
                               long long ms) {
    return "homeserver request failed (" + methodAndPath + "): " + reason + ": trying again in " +
           std::to_string(ms) + " ms";
}

}  // namespace delivery_support
