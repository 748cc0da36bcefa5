// The test send: composing the test message for a check and delivering it
// into that check's room, as the bot would.
#include "preview/send-test.hpp"

#include "message/content.hpp"
#include "preview/human-output.hpp"

namespace preview {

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

TestSend SendTest(const pages::PageCheck& check, const std::vector<config::PageItem>& pages,
                  const config::Bot& account, const matrixbot::DeliveryOptions& options) {
    const std::string& name = check.key;
    const std::optional<std::string> room = pages::RoomOf(check, pages);
    if (!room)
        return {false, name + ": not sent: config.yaml has no page entry " +
                           std::to_string(check.roomEntry + 1) + ", whose room_id the " + name +
                           " check posts to\n"};
    // An empty room would make the send's path rooms//send: nothing is sent.
    if (room->empty()) return {false, name + ": no room to send to: room_id is empty\n"};
    const std::string shownRoom = ShowInline(*room, 1000);
    const auto notSent = [&](const std::string& failure) {
        return TestSend{false,
                        name + ": not sent to " + shownRoom + ": " + ShowInline(failure) + "\n"};
    };
    tl::expected<matrixbot::Session, std::string> session =
        matrixbot::Session::Open(account, options);
    if (!session) return notSent(session.error());
    const tl::expected<std::string, matrixbot::Failure> sent =
        session->Send(*room, TestMessageContent(check));
    session->Close();
    if (!sent) return notSent(sent.error().text);
    return {true,
            name + ": sent to " + shownRoom + ", event ID " +
                (sent->empty() ? std::string("(none in the answer)") : ShowInline(*sent, 1000)) +
                "\n"};
}

}  // namespace preview
