// Deliver: what became of one event, without logging, aborting or reading
// the configuration.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "matrix-bot/matrix-bot.hpp"
#include "message/content.hpp"
#include "modules/http/http.hpp"
#include "support/fake-homeserver.hpp"
#include "support/log-capture.hpp"
#include "support/test-pki.hpp"

namespace {

using testing::IsEmpty;
using testing::MatchesRegex;
using testing_support::FakeHomeserver;
using testing_support::JsonReply;
using testing_support::LogCapture;
using Outcome = matrixbot::Delivery::Outcome;

constexpr const char* kRoom = "!room:localhost";
const std::string kContent = R"({"msgtype":"m.text","body":"Hallo"})";

class DeliverTest : public testing::Test {
  protected:
    // Deliver takes no CA argument, so the test CA has to be set through the http module before a
    // test body makes its first request.
    void SetUp() override { http::SetCaFile(testing_support::SharedCa().CaFile()); }

    config::Bot Account() const { return {homeserver.Url(), "newsbot", "s3cret"}; }

    // GoogleTest builds a new fixture for each test, so replies set and requests recorded in one
    // test do not reach the next.
    FakeHomeserver homeserver;
};

TEST_F(DeliverTest, DeliveredWithTheEventIdOfTheAnswer) {
    LogCapture log;
    const matrixbot::Delivery d = matrixbot::Deliver(Account(), {}, kRoom, kContent);
    EXPECT_EQ(d.outcome, Outcome::Delivered);
    EXPECT_EQ(d.eventId, "$event-1");
    EXPECT_EQ(d.failure, "");
    const auto requests = homeserver.Requests();
    // One delivery makes three requests in this order: login, send, logout.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].body, matrixbot::LoginBody("newsbot", "s3cret"));
    // The room's "!" travels as %21 while the colon stays as it is. The digits in the middle vary
    // from run to run, so they are matched by pattern.
    EXPECT_THAT(requests[1].target,
                MatchesRegex("/_matrix/client/r0/rooms/%21room:localhost/send/m\\.room\\.message/"
                             "newsbot_[0-9]+_1"));
    EXPECT_EQ(requests[1].body, kContent) << "the content goes out as given";
    EXPECT_EQ(requests[2].target, "/_matrix/client/r0/logout");
    EXPECT_THAT(log.Records(), IsEmpty());
}

TEST_F(DeliverTest, EachFailureHasItsOutcomeAndText) {
    // An answer without "event_id" is still delivered.
    homeserver.SetSendReply(JsonReply(200, "{}"));
    matrixbot::Delivery d = matrixbot::Deliver(Account(), {}, kRoom, kContent);
    EXPECT_EQ(d.outcome, Outcome::Delivered);
    EXPECT_EQ(d.eventId, "");

    // The login still succeeds here and only the send is turned down, which is what separates
    // Refused from NotSent.
    homeserver.SetSendReply(JsonReply(403, R"({"errcode":"M_FORBIDDEN","error":"not in room"})"));
    // Capturing starts after the delivered case, so the check at the end covers the three failing
    // deliveries.
    LogCapture log;
    d = matrixbot::Deliver(Account(), {}, kRoom, kContent);
    EXPECT_EQ(d.outcome, Outcome::Refused);
    EXPECT_EQ(d.eventId, "");
    // The failure text shows the path with a plain "!", unlike the request target. The trailing _1
    // on this second delivery shows that the number starts again with each Deliver call.
    EXPECT_THAT(d.failure,
                MatchesRegex("failed to PUT /_matrix/client/r0/rooms/!room:localhost/send/"
                             "m\\.room\\.message/newsbot_[0-9]+_1: M_FORBIDDEN \\(HTTP 403\\): "
                             "not in room"));

    homeserver.SetLoginReply(
        JsonReply(403, R"({"errcode":"M_FORBIDDEN","error":"Invalid username or password"})"));
    // Without this the requests of the two earlier deliveries would count towards the single one
    // expected below.
    homeserver.ClearRequests();
    d = matrixbot::Deliver(Account(), {}, kRoom, kContent);
    EXPECT_EQ(d.outcome, Outcome::NotSent);
    EXPECT_EQ(d.failure,
              "failed to POST /_matrix/client/r0/login: M_FORBIDDEN (HTTP 403): Invalid username "
              "or password");
    EXPECT_EQ(homeserver.Requests().size(), 1u) << "no send after a refused login";

    // "%zz" is not a valid percent escape, so no client can be made and the fake homeserver is not
    // involved.
    d = matrixbot::Deliver({"https://%zz", "u", "p"}, {}, kRoom, kContent);
    EXPECT_EQ(d.outcome, Outcome::NotSent);
    // The expected text comes from NewClient itself, so a change of wording does not break the
    // test; the next check rules out that both are empty.
    EXPECT_EQ(d.failure, matrixbot::NewClient("https://%zz").error);
    EXPECT_NE(d.failure, "");
    EXPECT_THAT(log.Records(), IsEmpty()) << "no retry and no refused logout: nothing to log";
}

}  // namespace
