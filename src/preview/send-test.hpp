#pragma once
// The test send: one message into each check's room, composed and delivered
// as the bot composes and delivers its messages, to show that the account,
// its password and the rooms work before the first news comes.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "matrix-bot/matrix-bot.hpp"
#include "modules/config/config.hpp"
#include "pages/check.hpp"

namespace preview {

inline constexpr std::string_view kTestTitle = "Testnachricht von newsbot";
inline constexpr std::string_view kTestText =
    "Wenn diese Nachricht ankommt, kann newsbot in diesen Raum schreiben.";

// The most one request of a test send (the login, the send, the logout)
// takes in all, with its tries and the waits between them; then its failure
// is printed. A newcomer learns within seconds that the homeserver cannot be
// reached, not after the bot's full patience with a homeserver that is down.
inline constexpr std::chrono::milliseconds kTestSendRequestTimeLimit = std::chrono::seconds(30);

// How a test message is delivered: as the bot delivers, with each request
// bounded in all by `requestLimit`.
matrixbot::DeliveryOptions TestSendOptions(
    std::chrono::milliseconds requestLimit = kTestSendRequestTimeLimit);

// The content JSON of the test message of `check`: its topic, the test title
// and text, and its page address as the link.
std::string TestMessageContent(const pages::PageCheck& check);

// What became of one check's test message.
struct TestSend {
    bool sent = false;
    std::string line;  // the line that tells it, with its line end
};

// Sends the test message of each of `checks`, in order, into the room of its
// page entry in `pages` with `account`, with one login for all of them: made
// before the first send and logged out after the last. A check without an
// entry, or whose room is empty, sends nothing; when no check has a room,
// there is no login. Each line names the check, the room and the event ID,
// or the failure with the homeserver's text (a failed login's for each check
// that has a room).
std::vector<TestSend> SendTests(const std::vector<const pages::PageCheck*>& checks,
                                const std::vector<config::PageItem>& pages,
                                const config::Bot& account,
                                const matrixbot::DeliveryOptions& options = TestSendOptions());

}  // namespace preview
