// A test send's delivery: bounded per request in all, and nothing sent where
// the entry has no room.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "modules/http/http.hpp"
#include "pages/checks.hpp"
#include "preview/send-test.hpp"
#include "support/fake-clock.hpp"
#include "support/fake-homeserver.hpp"
#include "support/log-capture.hpp"
#include "support/test-pki.hpp"

namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::HasSubstr;

// Checks the limits a test send is delivered with, and what preview::SendTests reports when every
// login answers 503 or the entry has no room. The fixture sends one check's message to a
// FakeHomeserver and lets a FakeClock stand in for real time, so retries cost no waiting. Results
// are read from the returned line, the recorded pauses and the requests the server saw.
TEST(TestSendOptions, TheBotsDeliveryWithEachRequestBoundedInAll) {
    EXPECT_EQ(preview::kTestSendRequestTimeLimit, 30s);
    const matrixbot::DeliveryOptions bot;
    const matrixbot::DeliveryOptions test = preview::TestSendOptions();
    EXPECT_EQ(test.requestTotalTimeLimit, 30s);
    EXPECT_EQ(bot.requestTotalTimeLimit, 0ms) << "the bot's requests have no such limit";
    EXPECT_EQ(test.requestTimeLimit, bot.requestTimeLimit);
    EXPECT_EQ(test.retryWaitsTimeLimit, bot.retryWaitsTimeLimit);
    EXPECT_EQ(test.homeserverAnswerMaxBytes, bot.homeserverAnswerMaxBytes);
}

class SendTestDelivery : public testing::Test {
  protected:
    void SetUp() override {
        // The client has to accept the fake server's HTTPS certificate, so the test CA is set
        // before a test sends anything.
        http::SetCaFile(testing_support::SharedCa().CaFile());
        account = {homeserver.Url(), "newsbot", "s3cret"};
    }

    // The school check's test send into `room`, each request bounded by `limit`.
    preview::TestSend Send(const std::string& room, std::chrono::milliseconds limit) {
        matrixbot::DeliveryOptions options = preview::TestSendOptions(limit);
        options.clock = &clock;
        // The pause must advance the same clock that options.clock points to. If it only recorded
        // the duration, waiting would use up none of the limit.
        options.pause = [this](std::chrono::nanoseconds d) {
            pauses.push_back(d);
            clock.Pause(d);
        };
        const std::vector<config::PageItem> pages = {{"school", {"07:00"}, room}};
        const std::vector<pages::PageCheck> checks = pages::BuiltInChecks();
        // One check goes in, so front() is its result, copied out before the temporary vector
        // goes. The tests' expected lines need the first built-in check to be school.
        return preview::SendTests({&checks.front()}, pages, account, options).front();
    }

    testing_support::FakeHomeserver homeserver;
    config::Bot account;
    testing_support::FakeClock clock;
    std::vector<std::chrono::nanoseconds> pauses;
};

TEST_F(SendTestDelivery, AHomeserverThatStaysDownIsToldWithinTheLimit) {
    homeserver.SetLoginReply(testing_support::JsonReply(503, "down"));
    testing_support::LogCapture log;
    const preview::TestSend sent = Send("!room:localhost", 7s);
    EXPECT_FALSE(sent.sent);
    EXPECT_THAT(sent.line, HasSubstr("school: not sent to !room:localhost: failed to POST "
                                     "/_matrix/client/r0/login: 503 Service Unavailable"));
    // 2 + 4 s fit in 7 s; 8 s more would not.
    EXPECT_THAT(pauses, ElementsAre(2s, 4s));
    EXPECT_LT(clock.Passed(), 7s);
    // One first try and one after each pause: 1 + 2 = 3 logins.
    EXPECT_EQ(homeserver.Requests().size(), 3u);
}

TEST_F(SendTestDelivery, AnEmptyRoomIsNotSentTo) {
    const preview::TestSend sent = Send("", 7s);
    EXPECT_FALSE(sent.sent);
    EXPECT_EQ(sent.line, "school: no room to send to: room_id is empty\n");
    EXPECT_TRUE(homeserver.Requests().empty());
}

}  // namespace
