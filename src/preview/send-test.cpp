// The test send: composing the test message for a check and delivering it
// into that check's room, as the bot would.
#include "preview/send-test.hpp"

#include <optional>

#include "message/content.hpp"
#include "preview/human-output.hpp"

namespace preview {

// Sends one message per check over a shared Matrix session and reports each outcome as a printable
// line. SendTests finds a check's room, logs in once a room is known, sends what
// TestMessageContent builds, and appends one TestSend per check, in the order given. A check that
// fails does not stop those after it, while the outcome of the login is kept and shared by all
// later checks with a room.
std::string TestMessageContent(const pages::PageCheck& check) {
    return message::EventContent({.room = "",
                                  .topic = check.topic,
                                  .header = std::string(kTestTitle),
                                  .content = std::string(kTestText),
                                  .url = check.address});
}

matrixbot::DeliveryOptions TestSendOptions(std::chrono::milliseconds requestLimit) {
    matrixbot::DeliveryOptions options;
    options.requestTotalTimeLimit = requestLimit;
    return options;
}

std::vector<TestSend> SendTests(const std::vector<const pages::PageCheck*>& checks,
                                const std::vector<config::PageItem>& pages,
                                const config::Bot& account,
                                const matrixbot::DeliveryOptions& options) {
    std::vector<TestSend> sends;
    // Opened at the first check that has a room to send to; the login's
    // failure when it failed.
    std::optional<tl::expected<matrixbot::Session, std::string>> session;
    for (const pages::PageCheck* check : checks) {
        const std::string& name = check->key;
        const std::optional<std::string> room = pages::RoomOf(*check, pages);
        if (!room) {
            // roomEntry counts from zero and the message from one: roomEntry 1 is told as page
            // entry 2.
            sends.push_back({false, name + ": not sent: config.yaml has no page entry " +
                                        std::to_string(check->roomEntry + 1) +
                                        ", whose room_id the " + name + " check posts to\n"});
            continue;
        }
        // An empty room would make the send's path rooms//send: nothing is sent.
        if (room->empty()) {
            sends.push_back({false, name + ": no room to send to: room_id is empty\n"});
            continue;
        }
        const std::string shownRoom = ShowInline(*room, 1000);
        // Captures `name` and `shownRoom` by reference, so it must not outlive this turn of the
        // loop.
        const auto notSent = [&](const std::string& failure) {
            return TestSend{
                false, name + ": not sent to " + shownRoom + ": " + ShowInline(failure) + "\n"};
        };
        // Two layers: an empty optional means no login was tried yet, an error inside it means the
        // login failed. Only the outer one is tested here, so a failed login is not repeated: with
        // three checks that have rooms, Open runs once and its error appears in three lines.
        if (!session) session = matrixbot::Session::Open(account, options);
        if (!*session) {
            sends.push_back(notSent(session->error()));
            continue;
        }
        const tl::expected<std::string, matrixbot::Failure> sent =
            (*session)->Send(*room, TestMessageContent(*check));
        if (!sent) {
            sends.push_back(notSent(sent.error().text));
            continue;
        }
        // A send that succeeded without an event ID still counts as sent.
        sends.push_back({true, name + ": sent to " + shownRoom + ", event ID " +
                                   (sent->empty() ? std::string("(none in the answer)")
                                                  : ShowInline(*sent, 1000)) +
                                   "\n"});
    }
    // Both layers must hold before the logout: the optional is empty when no check had a room, and
    // holds no Session when the login failed.
    if (session && *session) (*session)->Close();
    return sends;
}

}  // namespace preview
