// Delivery of one event as a homeserver under maintenance sees it: the logout
// after each send, passing failures tried again within their time budget,
// redirects followed to the homeserver's own host only, and what Deliver
// reports for each case.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "matrix-bot/delivery-support.hpp"
#include "matrix-bot/matrix-bot.hpp"
#include "matrix-bot/retry-after.hpp"
#include "matrix-bot/waits.hpp"
#include "message/content.hpp"
#include "modules/config/config.hpp"
#include "modules/http/http.hpp"
#include "support/closed-port.hpp"
#include "support/fake-clock.hpp"
#include "support/fake-homeserver.hpp"
#include "support/log-capture.hpp"
#include "support/test-pki.hpp"

namespace {

using testing_support::ClosedPort;

using namespace std::chrono_literals;
using delivery_support::Content;
using delivery_support::Delivery;
using delivery_support::kLoginPath;
using delivery_support::kLogoutPath;
using delivery_support::kRoom;
using delivery_support::RetryRecord;
using delivery_support::SendOne;
using delivery_support::Waits;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::MatchesRegex;
using testing::Not;
using testing_support::FakeClock;
using testing_support::FakeHomeserver;
using testing_support::HttpsServer;
using testing_support::JsonReply;
using testing_support::RecordedRequest;
using testing_support::Reply;

Reply Unavailable(std::optional<std::string> retryAfter = std::nullopt) {
    Reply reply = JsonReply(503, "<html>down for maintenance</html>");
    if (retryAfter) reply.headers.emplace_back("Retry-After", *retryAfter);
    return reply;
}

Reply RedirectTo(int status, std::string location) {
    return Reply{.status = status, .body = "", .headers = {{"Location", std::move(location)}}};
}

class DeliveryTest : public testing::Test {
  protected:
    void SetUp() override {
        http::SetCaFile(testing_support::SharedCa().CaFile());
        account = {homeserver.Url(), "newsbot", "s3cret"};
        options.pause = [this](std::chrono::nanoseconds d) {
            pauses.push_back(d);
            clock.Pause(d);
        };
        options.clock = &clock;
    }

    Delivery Deliver() { return delivery_support::Deliver(account, options, kRoom, Content()); }

    std::vector<std::string> Methods() const {
        std::vector<std::string> out;
        for (const auto& r : homeserver.Requests()) out.push_back(r.method + " " + Kind(r));
        return out;
    }
    static std::string Kind(const RecordedRequest& r) {
        if (r.path.ends_with("/login")) return "login";
        if (r.path.ends_with("/logout")) return "logout";
        if (r.path.find("/send/") != std::string::npos) return "send";
        return r.path;
    }

    FakeHomeserver homeserver;
    config::Bot account;
    FakeClock clock;
    std::vector<std::chrono::nanoseconds> pauses;
    matrixbot::DeliveryOptions options;

  private:
};

// ---- What Deliver reports ----

TEST_F(DeliveryTest, DeliveredWithTheEventIdOfTheAnswer) {
    testing_support::LogCapture log;
    Delivery d = Deliver();
    EXPECT_EQ(d.outcome, Delivery::Outcome::Delivered);
    EXPECT_EQ(d.eventId, "$event-1");
    EXPECT_EQ(d.failure, "");
    EXPECT_THAT(Methods(), ElementsAre("POST login", "PUT send", "POST logout"));
    const auto requests = homeserver.Requests();
    EXPECT_EQ(requests[0].body, matrixbot::LoginBody("newsbot", "s3cret"));
    EXPECT_THAT(requests[1].target,
                MatchesRegex("/_matrix/client/r0/rooms/%21room:localhost/send/m\\.room\\.message/"
                             "newsbot_[0-9]+_1"));
    EXPECT_EQ(requests[1].body, Content());
    EXPECT_EQ(requests[2].target, kLogoutPath);
    EXPECT_TRUE(log.Records().empty());

    // Any content goes out as it is given.
    const std::string raw = R"({"msgtype":"m.text","body":"Hallo"})";
    homeserver.ClearRequests();
    EXPECT_EQ(delivery_support::Deliver(account, options, kRoom, raw).outcome,
              Delivery::Outcome::Delivered);
    EXPECT_EQ(homeserver.Requests()[1].body, raw);
}

TEST_F(DeliveryTest, ASendAnswered200IsDeliveredWhateverItsEventId) {
    for (const char* body :
         {R"({})", R"({"event_id":1})", R"({"event_id":null})", R"({"event_id":["$x"]})"}) {
        homeserver.QueueSendReplies({JsonReply(200, body)});
        testing_support::LogCapture log;
        Delivery d = Deliver();
        EXPECT_EQ(d.outcome, Delivery::Outcome::Delivered) << body;
        EXPECT_EQ(d.eventId, "") << body;
        EXPECT_EQ(d.failure, "") << body;
        EXPECT_TRUE(log.Records().empty()) << body;
        // Also through SendMessage: no failure record.
        homeserver.QueueSendReplies({JsonReply(200, body)});
        SendOne(account, options, kRoom, Content());
        EXPECT_TRUE(log.Records().empty()) << body;
    }
}

TEST_F(DeliveryTest, NotSentAndRefusedCarryTheFailureText) {
    // Nothing of it is logged: no retry, no refused logout.
    testing_support::LogCapture log;
    for (const char* unparsable : {"https://hs.example/%", "https://%zz"}) {
        config::Bot bad = account;
        bad.HomeserverUrl = unparsable;
        Delivery d = delivery_support::Deliver(bad, options, kRoom, Content());
        EXPECT_EQ(d.outcome, Delivery::Outcome::NotSent);
        EXPECT_EQ(d.failure, url::Parse(unparsable).error());
        EXPECT_EQ(d.failure, matrixbot::NewClient(unparsable).error());
        EXPECT_NE(d.failure, "");
    }
    {
        homeserver.QueueLoginReplies(
            {JsonReply(403, R"({"errcode":"M_FORBIDDEN","error":"Invalid password"})")});
        Delivery d = Deliver();
        EXPECT_EQ(d.outcome, Delivery::Outcome::NotSent);
        EXPECT_EQ(d.failure,
                  "failed to POST /_matrix/client/r0/login: M_FORBIDDEN (HTTP 403): Invalid "
                  "password");
        // No logout after a failed login.
        EXPECT_THAT(Methods(), ElementsAre("POST login"));
    }
    homeserver.ClearRequests();
    {
        homeserver.QueueSendReplies(
            {JsonReply(403, R"({"errcode":"M_FORBIDDEN","error":"not in room"})")});
        Delivery d = Deliver();
        EXPECT_EQ(d.outcome, Delivery::Outcome::Refused);
        EXPECT_EQ(d.eventId, "");
        EXPECT_THAT(d.failure,
                    MatchesRegex("failed to PUT /_matrix/client/r0/rooms/!room:localhost/send/"
                                 "m\\.room\\.message/newsbot_[0-9]+_1: M_FORBIDDEN \\(HTTP 403\\): "
                                 "not in room"));
        EXPECT_EQ(d.cause, matrixbot::Failure::Cause::Final);
        // A refused send is logged out all the same.
        EXPECT_THAT(Methods(), ElementsAre("POST login", "PUT send", "POST logout"));
    }
    EXPECT_TRUE(log.Records().empty());
}

// ---- A session: one login, its sends, one logout ----

TEST_F(DeliveryTest, ASessionSendsEveryMessageWithItsOneLogin) {
    homeserver.QueueSendReplies({JsonReply(200, R"({"event_id":"$a"})"), Unavailable()});
    testing_support::LogCapture log;
    {
        tl::expected<matrixbot::Session, std::string> session =
            matrixbot::Session::Open(account, options);
        ASSERT_TRUE(session) << session.error();
        EXPECT_EQ(session->Send(kRoom, Content()), "$a");
        // Its 503 is waited out and sent again under the same transaction ID.
        EXPECT_EQ(session->Send(kRoom, Content()), "$event-3");
        homeserver.QueueSendReplies({JsonReply(403, R"({"errcode":"M_FORBIDDEN","error":"no"})")});
        const auto refused = session->Send("!other:localhost", Content());
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().cause, matrixbot::Failure::Cause::Final);
        // A refused send leaves the session as it was.
        EXPECT_EQ(session->Send(kRoom, Content()), "$event-5");
        session->Close();
        session->Close();  // only the first logs out
    }
    EXPECT_THAT(Methods(), ElementsAre("POST login", "PUT send", "PUT send", "PUT send", "PUT send",
                                       "PUT send", "POST logout"));
    const auto requests = homeserver.Requests();
    for (std::size_t i = 1; i < requests.size(); ++i)
        EXPECT_EQ(requests[i].Header("Authorization"), "Bearer token-1") << i;
    // Each message its own transaction ID, counted in the session; a try
    // again keeps it.
    const std::string sendPath = "/_matrix/client/r0/rooms/%21room:localhost/send/m.room.message/";
    const std::string stamp = "newsbot_" + std::to_string(1'700'000'000'000'000'000LL);
    EXPECT_EQ(requests[1].target, sendPath + stamp + "_1");
    EXPECT_EQ(requests[2].target, requests[3].target);
    EXPECT_THAT(requests[2].target, testing::EndsWith("_2"));
    EXPECT_THAT(requests[4].target,
                testing::StartsWith("/_matrix/client/r0/rooms/%21other:localhost/send/"));
    EXPECT_THAT(requests[4].target, testing::EndsWith("_3"));
    EXPECT_THAT(requests[5].target, testing::EndsWith("_4"));
    EXPECT_EQ(log.Lines().size(), 1u) << "the 503's record";
}

TEST_F(DeliveryTest, ASessionLogsOutOnceHoweverItGoes) {
    {
        matrixbot::Session session = matrixbot::LogIn(account, options);
        // A moved-from session does not log out; the one it moved to does,
        // as it goes.
        matrixbot::Session moved = std::move(session);
        std::optional<matrixbot::Session> held;
        held.emplace(std::move(moved));
    }
    EXPECT_THAT(Methods(), ElementsAre("POST login", "POST logout"));

    // A failed login is the bot's exit-2 path, with its text; nothing to log
    // out.
    homeserver.ClearRequests();
    homeserver.QueueLoginReplies(
        {JsonReply(403, R"({"errcode":"M_FORBIDDEN","error":"Invalid password"})")});
    try {
        matrixbot::LogIn(account, options);
        ADD_FAILURE() << "LogIn returned";
    } catch (const matrixbot::AbortError& e) {
        EXPECT_EQ(e.Text(),
                  "failed to POST /_matrix/client/r0/login: M_FORBIDDEN (HTTP 403): Invalid "
                  "password");
    }
    EXPECT_THAT(Methods(), ElementsAre("POST login"));
}

// ---- The logout ----

TEST_F(DeliveryTest, EachSendIsFollowedByTheLogoutOfItsLogin) {
    homeserver.QueueSendReplies({JsonReply(200, R"({"event_id":"$a"})"), JsonReply(500, "")});
    options.retryWaitsTimeLimit = 0ms;
    SendOne(account, options, kRoom, Content());
    testing_support::LogCapture log;
    SendOne(account, options, kRoom, Content());  // refused
    auto requests = homeserver.Requests();
    EXPECT_THAT(Methods(), ElementsAre("POST login", "PUT send", "POST logout", "POST login",
                                       "PUT send", "POST logout"));
    for (std::size_t i : {2u, 5u}) {
        EXPECT_EQ(requests[i].target, kLogoutPath);
        EXPECT_EQ(requests[i].body, "{}");
        EXPECT_EQ(requests[i].Header("Content-Type"), "application/json");
        EXPECT_EQ(requests[i].Header("Authorization"), requests[i - 1].Header("Authorization"));
    }
    EXPECT_EQ(requests[2].Header("Authorization"), "Bearer token-1");
    EXPECT_EQ(requests[5].Header("Authorization"), "Bearer token-2");
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_THAT(log.Lines()[0], HasSubstr("failed to send message failed to PUT "));
}

TEST_F(DeliveryTest, ARefusedLogoutIsOneRecordAndChangesNothingElse) {
    const std::string refused =
        "failed to log out: failed to POST /_matrix/client/r0/logout: M_UNKNOWN_TOKEN (HTTP 401): "
        "Invalid access token passed.";
    homeserver.SetLogoutReply(
        JsonReply(401, R"({"errcode":"M_UNKNOWN_TOKEN","error":"Invalid access token passed."})"));
    {
        testing_support::LogCapture log;
        Delivery d = Deliver();
        EXPECT_EQ(d.outcome, Delivery::Outcome::Delivered);
        EXPECT_EQ(d.eventId, "$event-1");
        EXPECT_THAT(log.Lines(), ElementsAre(refused + "\n"));
    }
    // With a refused send: the send's record, then the logout's.
    homeserver.QueueSendReplies({JsonReply(400, "")});
    testing_support::LogCapture log;
    SendOne(account, options, kRoom, Content());
    ASSERT_EQ(log.Lines().size(), 2u);
    EXPECT_THAT(log.Lines()[0], MatchesRegex("failed to send message failed to PUT .*: 400 Bad "
                                             "Request\n"));
    EXPECT_EQ(log.Lines()[1], refused + "\n");
    // The bot goes on: the next message gets its own login.
    SendOne(account, options, kRoom, Content());
    EXPECT_EQ(homeserver.Requests().size(), 9u);
}

// ---- Passing failures ----

TEST_F(DeliveryTest, ASendAnswered503TwiceIsTriedAgainUnchanged) {
    homeserver.QueueSendReplies({Unavailable("3"), Unavailable()});
    testing_support::LogCapture log;
    Delivery d = Deliver();
    EXPECT_EQ(d.outcome, Delivery::Outcome::Delivered);
    EXPECT_EQ(d.eventId, "$event-3");

    auto requests = homeserver.Requests();
    EXPECT_THAT(Methods(),
                ElementsAre("POST login", "PUT send", "PUT send", "PUT send", "POST logout"));
    for (int i : {2, 3}) {
        EXPECT_EQ(requests[i].target, requests[1].target);  // one transaction ID
        EXPECT_EQ(requests[i].body, requests[1].body);
        EXPECT_EQ(requests[i].Header("Authorization"), "Bearer token-1");
    }
    // The answer's Retry-After first, then the doubling's second step.
    EXPECT_EQ(pauses, Waits({3000ms, 4000ms}));
    const std::string put = "PUT " + requests[1].path;
    EXPECT_THAT(log.Lines(), ElementsAre(RetryRecord(put, "503 Service Unavailable", 3000) + "\n",
                                         RetryRecord(put, "503 Service Unavailable", 4000) + "\n"));
}

TEST_F(DeliveryTest, LoginAndLogoutAreTriedAgainToo) {
    homeserver.QueueLoginReplies(
        {JsonReply(502, R"({"errcode":"M_UNKNOWN","error":"upstream"})"), JsonReply(500, "")});
    homeserver.QueueLogoutReplies({JsonReply(504, "")});
    testing_support::LogCapture log;
    Delivery d = Deliver();
    EXPECT_EQ(d.outcome, Delivery::Outcome::Delivered);
    EXPECT_THAT(Methods(), ElementsAre("POST login", "POST login", "POST login", "PUT send",
                                       "POST logout", "POST logout"));
    auto requests = homeserver.Requests();
    EXPECT_EQ(requests[1].body, requests[0].body);
    EXPECT_EQ(requests[3].Header("Authorization"), "Bearer token-3");
    EXPECT_EQ(requests[5].Header("Authorization"), "Bearer token-3");
    EXPECT_THAT(
        log.Lines(),
        ElementsAre(
            RetryRecord("POST /_matrix/client/r0/login", "M_UNKNOWN (HTTP 502): upstream", 2000) +
                "\n",
            RetryRecord("POST /_matrix/client/r0/login", "500 Internal Server Error", 4000) + "\n",
            RetryRecord("POST /_matrix/client/r0/logout", "504 Gateway Timeout", 2000) + "\n"));
}

TEST_F(DeliveryTest, WaitsOfOneRequestStayWithinTheirBudget) {
    EXPECT_EQ(matrixbot::kRetryWaitsTimeLimit, 5min);
    EXPECT_EQ(matrixbot::kRetryFirstWait, 2s);
    // 2 + 4 + ... + 128 s = 254 s; the next wait, 256 s, would pass 5 minutes.
    homeserver.SetSendReply(Unavailable());
    testing_support::LogCapture log;
    Delivery d = Deliver();
    EXPECT_EQ(d.outcome, Delivery::Outcome::Refused);
    EXPECT_EQ(d.cause, matrixbot::Failure::Cause::Passing);
    EXPECT_THAT(d.failure, HasSubstr(": 503 Service Unavailable"));
    EXPECT_EQ(pauses, Waits({2s, 4s, 8s, 16s, 32s, 64s, 128s}));
    EXPECT_EQ(clock.Passed(), 254s);
    EXPECT_EQ(homeserver.Requests().size(), 1u + 8u + 1u);
    EXPECT_EQ(log.Lines().size(), 7u);

    // A smaller budget: 2 + 4 s fit in 7 s, 8 s more would not.
    struct Case {
        std::chrono::milliseconds budget;
        std::vector<std::chrono::nanoseconds> waits;
    };
    for (const Case& c : {Case{7s, Waits({2s, 4s})}, Case{6s, Waits({2s, 4s})},
                          Case{5999ms, Waits({2s})}, Case{1999ms, {}}}) {
        pauses.clear();
        homeserver.ClearRequests();
        options.retryWaitsTimeLimit = c.budget;
        EXPECT_EQ(Deliver().outcome, Delivery::Outcome::Refused);
        EXPECT_EQ(pauses, c.waits) << c.budget.count();
        EXPECT_EQ(homeserver.Requests().size(), 1u + (c.waits.size() + 1) + 1u);
    }
}

// A limit on the whole of one request: its waits (after a 429 or a passing
// failure) stop where the next would leave no time for a try, and a try is
// cut to what is left.
TEST_F(DeliveryTest, ARequestWithATotalLimitEndsWithinIt) {
    const Reply limited = JsonReply(429, R"({"errcode":"M_LIMIT_EXCEEDED","retry_after_ms":3000})");
    struct Case {
        const char* what;
        Reply reply;  // every answer to the send
        std::chrono::milliseconds total;
        std::vector<std::chrono::nanoseconds> waits;
        std::string failure;
    };
    const Case cases[] = {
        {"503: 2 + 4 s fit in 7 s, 8 s more would not", Unavailable(), 7s, Waits({2s, 4s}),
         ": 503 Service Unavailable"},
        {"503: a wait that would end at the limit is not begun", Unavailable(), 6s, Waits({2s}),
         ": 503 Service Unavailable"},
        {"503 with Retry-After beyond the limit", Unavailable("30"), 30s, {}, ": 503 Service"},
        {"429: 3 s each, nine of them would not fit", limited, 10s, Waits({3s, 3s, 3s}),
         ": M_LIMIT_EXCEEDED (HTTP 429)"},
        {"429 asking longer than the limit", limited, 3s, {}, ": M_LIMIT_EXCEEDED (HTTP 429)"},
    };
    for (const Case& c : cases) {
        pauses.clear();
        clock.Reset();
        homeserver.ClearRequests();
        homeserver.SetSendReply(c.reply);
        options.requestTotalTimeLimit = c.total;
        testing_support::LogCapture log;
        const Delivery d = Deliver();
        EXPECT_EQ(d.outcome, Delivery::Outcome::Refused) << c.what;
        EXPECT_EQ(d.cause, matrixbot::Failure::Cause::Passing) << c.what;
        EXPECT_THAT(d.failure, HasSubstr(c.failure)) << c.what;
        EXPECT_EQ(pauses, c.waits) << c.what;
        EXPECT_LT(clock.Passed(), c.total) << c.what;
        EXPECT_EQ(homeserver.Requests().size(), 1u + (c.waits.size() + 1) + 1u) << c.what;
        EXPECT_EQ(log.Lines().size(), c.waits.size()) << c.what;
    }
    // A try is cut to what is left of the limit, whatever the time limit of
    // one try: a stalled answer fails the send within the 300 ms, unrepeated.
    pauses.clear();
    homeserver.ClearRequests();
    homeserver.SetSendReply(Reply{.stall = true});
    options.requestTotalTimeLimit = 300ms;
    const Delivery d = Deliver();
    EXPECT_EQ(d.outcome, Delivery::Outcome::Refused);
    EXPECT_THAT(d.failure, HasSubstr("timed out"));
    EXPECT_THAT(pauses, testing::IsEmpty());
    EXPECT_THAT(Methods(), ElementsAre("POST login", "PUT send", "POST logout"));
}

TEST_F(DeliveryTest, RetryAfterOfAnAnswerSetsTheWait) {
    struct Case {
        std::string retryAfter;
        std::vector<std::chrono::nanoseconds> waits;  // before the send gets through
    };
    const Case cases[] = {
        {"90", Waits({90s})},
        {"1", Waits({1s})},
        // Below a second: none asked, the doubling's first wait.
        {"0", Waits({2s})},
        // An HTTP date, against the injected wall clock (kStart is 22:13:20 UTC).
        {"Tue, 14 Nov 2023 22:14:50 GMT", Waits({90s})},
        {"Tuesday, 14-Nov-23 22:13:21 GMT", Waits({1s})},
        {"Tue Nov 14 22:13:25 2023", Waits({5s})},
        {"Tue, 14 Nov 2023 22:00:00 GMT", Waits({2s})},  // passed already: none asked
        {"Tue, 14 Nov 2023 22:13:20 GMT", Waits({2s})},  // now
        // Not a wait: the doubling.
        {"soon", Waits({2s})},
        {"1.5", Waits({2s})},
        // A wait beyond the budget is not begun: the send fails (no waits).
        {"301", {}},
        {"Wed, 15 Nov 2023 22:13:20 GMT", {}},
        {"99999999999999999999999", {}},
    };
    for (const Case& c : cases) {
        pauses.clear();
        clock.Reset();
        homeserver.QueueSendReplies({Unavailable(c.retryAfter)});
        Delivery d = Deliver();
        EXPECT_EQ(pauses, c.waits) << c.retryAfter;
        EXPECT_EQ(d.outcome,
                  c.waits.empty() ? Delivery::Outcome::Refused : Delivery::Outcome::Delivered)
            << c.retryAfter;
        if (c.waits.empty()) {
            EXPECT_EQ(d.cause, matrixbot::Failure::Cause::Passing) << c.retryAfter;
        }
    }
    // Waits of zero are waits of the doubling: 8 tries in 254 s.
    pauses.clear();
    homeserver.ClearRequests();
    homeserver.SetSendReply(Unavailable("0"));
    EXPECT_EQ(Deliver().outcome, Delivery::Outcome::Refused);
    EXPECT_EQ(pauses, Waits({2s, 4s, 8s, 16s, 32s, 64s, 128s}));
    // Short waits do not repeat a request without end: kRetryMaxTries tries.
    pauses.clear();
    homeserver.ClearRequests();
    homeserver.SetSendReply(Unavailable("1"));
    EXPECT_EQ(Deliver().outcome, Delivery::Outcome::Refused);
    EXPECT_EQ(pauses, std::vector<std::chrono::nanoseconds>(matrixbot::kRetryMaxTries - 1, 1s));
    EXPECT_EQ(homeserver.Requests().size(), 1u + 10u + 1u);
}

// The waits of one request, 429s and passing failures alike, share one
// budget.
TEST_F(DeliveryTest, RateLimitsAndPassingFailuresShareTheBudget) {
    options.retryWaitsTimeLimit = 10s;
    homeserver.QueueSendReplies(
        {testing_support::RateLimitedReply(5000ms), Unavailable(), Unavailable(), Unavailable()});
    testing_support::LogCapture log;
    Delivery d = Deliver();
    // 5 s, then 2 s, then 4 s would pass 10 s: the third answer ends it.
    EXPECT_EQ(pauses, Waits({5s, 2s}));
    EXPECT_EQ(d.outcome, Delivery::Outcome::Refused);
    EXPECT_EQ(d.cause, matrixbot::Failure::Cause::Passing);
    EXPECT_THAT(d.failure, HasSubstr(": 503 Service Unavailable"));
}

// The unit table of the waits: the floor, the budget.
TEST(WaitBeforeNextTry, AFloorAndABudget) {
    struct Case {
        const char* name;
        std::optional<std::chrono::milliseconds> asked;
        std::chrono::milliseconds left;
        std::optional<std::chrono::milliseconds> wait;
    };
    const auto unasked = 2s;
    const Case cases[] = {
        {"none asked", std::nullopt, 5min, 2s},
        {"asked 0", 0ms, 5min, 2s},
        {"asked negative", -3s, 5min, 2s},
        {"a past date (read as 0)", 0ms, 5min, 2s},
        {"asked below a second", 999ms, 5min, 2s},
        {"asked a second", 1s, 5min, 1s},
        {"asked all that is left", 5min, 5min, 5min},
        {"asked beyond the budget", 5min + 1ms, 5min, std::nullopt},
        {"asked the most", std::chrono::milliseconds::max(), 5min, std::nullopt},
        {"none asked, no budget left for it", std::nullopt, 1999ms, std::nullopt},
        {"asked 0, no budget left for the doubling", 0ms, 1s, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(matrixbot::WaitBeforeNextTry(c.asked, unasked, c.left), c.wait) << c.name;
    EXPECT_EQ(matrixbot::kWaitAskedFloor, 1s);

    EXPECT_EQ(matrixbot::DoublingWait(1, 2s, 5min), 2s);
    EXPECT_EQ(matrixbot::DoublingWait(3, 2s, 5min), 8s);
    EXPECT_EQ(matrixbot::DoublingWait(9, 2s, 5min), 512s) << "doubled until past the cap";
    EXPECT_EQ(matrixbot::DoublingWait(1000, 2s, 5min), 512s) << "and no further";
}

TEST_F(DeliveryTest, ConnectionFailuresAndTheTimeLimitAreTriedAgain) {
    // No connection: the login is tried again, then the process would end.
    {
        account.HomeserverUrl = "https://127.0.0.1:" + std::to_string(ClosedPort());
        options.retryWaitsTimeLimit = 6s;
        testing_support::LogCapture log;
        Delivery d = Deliver();
        EXPECT_EQ(d.outcome, Delivery::Outcome::NotSent);
        EXPECT_THAT(d.failure, testing::StartsWith("request error: "));
        EXPECT_EQ(pauses, Waits({2s, 4s}));
        ASSERT_EQ(log.Lines().size(), 2u);
        EXPECT_THAT(log.Lines()[0],
                    MatchesRegex("homeserver request failed \\(POST /_matrix/client/r0/login\\): "
                                 "request error: .*: trying again in 2000 ms\n"));
    }
    account.HomeserverUrl = homeserver.Url();
    options.retryWaitsTimeLimit = matrixbot::kRetryWaitsTimeLimit;
    // A connection dropped in the middle of the answer, and an answer that
    // takes longer than the time limit.
    options.requestTimeLimit = 300ms;
    for (const Reply& passing :
         {Reply{.body = std::string(3000, '{'), .contentType = "application/json", .cutAfter = 10},
          Reply{.stall = true}}) {
        pauses.clear();
        homeserver.ClearRequests();
        homeserver.QueueSendReplies({passing});
        testing_support::LogCapture log;
        Delivery d = Deliver();
        EXPECT_EQ(d.outcome, Delivery::Outcome::Delivered) << d.failure;
        EXPECT_EQ(pauses, Waits({2s}));
        EXPECT_THAT(Methods(), ElementsAre("POST login", "PUT send", "PUT send", "POST logout"));
        ASSERT_EQ(log.Lines().size(), 1u);
        EXPECT_THAT(log.Lines()[0], HasSubstr("/send/m.room.message/"));
        EXPECT_THAT(log.Lines()[0],
                    MatchesRegex(".*\\): (failed to read response body|request error): .*: trying "
                                 "again in 2000 ms\n"));
    }
}

TEST_F(DeliveryTest, FailuresThatWillNotPassAreNotTriedAgain) {
    const Reply cases[] = {
        JsonReply(400, R"({"errcode":"M_BAD_JSON","error":"x"})"),
        JsonReply(401, ""),
        JsonReply(404, ""),
        JsonReply(501, ""),
        JsonReply(200, "not json"),
        JsonReply(200, "[1]"),
        Reply{.status = 503, .body = "x", .endlessChunks = true},       // over the answer limit
        Reply{.body = "{", .headers = {{"Content-Encoding", "gzip"}}},  // cannot be decoded
        RedirectTo(300, "/elsewhere"),
    };
    for (const Reply& reply : cases) {
        homeserver.ClearRequests();
        homeserver.QueueSendReplies({reply});
        testing_support::LogCapture log;
        Delivery d = Deliver();
        EXPECT_EQ(d.outcome, Delivery::Outcome::Refused) << reply.status << " " << reply.body;
        EXPECT_EQ(d.cause, matrixbot::Failure::Cause::Final) << reply.status << " " << reply.body;
        EXPECT_THAT(Methods(), ElementsAre("POST login", "PUT send", "POST logout"))
            << reply.status << " " << reply.body;
        EXPECT_TRUE(pauses.empty());
        EXPECT_TRUE(log.Lines().empty());
    }
}

// A certificate that fails verification will not pass: no second try.
TEST_F(DeliveryTest, ACertificateThatFailsVerificationIsNotTriedAgain) {
    testing_support::TestCa stranger("stranger CA");
    HttpsServer untrusted([](const RecordedRequest&) { return JsonReply(200, "{}"); },
                          stranger.Issue({"127.0.0.1", "localhost"}, "server"));
    account.HomeserverUrl = untrusted.Url();
    testing_support::LogCapture log;
    Delivery d = Deliver();
    EXPECT_EQ(d.outcome, Delivery::Outcome::NotSent);
    EXPECT_THAT(d.failure, testing::StartsWith("request error: "));
    EXPECT_TRUE(pauses.empty());
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_EQ(untrusted.RequestCount(), 0u);
}

// ---- Redirects ----

TEST_F(DeliveryTest, ALoginRedirectedOnTheSameHostIsPostedAgainNeverAsAGet) {
    int logins = 0;
    for (int status : {301, 302, 303, 307, 308}) {
        logins += 2;
        homeserver.ClearRequests();
        homeserver.QueueLoginReplies({RedirectTo(status, "/moved/_matrix/client/r0/login")});
        Delivery d = Deliver();
        EXPECT_EQ(d.outcome, Delivery::Outcome::Delivered) << status << ": " << d.failure;
        auto requests = homeserver.Requests();
        ASSERT_EQ(requests.size(), 4u) << status;
        EXPECT_EQ(requests[1].method, "POST") << status;
        EXPECT_EQ(requests[1].target, "/moved/_matrix/client/r0/login") << status;
        EXPECT_EQ(requests[1].body, requests[0].body) << status;
        // The token of the second login, the one that was redirected.
        EXPECT_EQ(requests[2].Header("Authorization"), "Bearer token-" + std::to_string(logins))
            << status;
        for (const auto& r : requests) EXPECT_NE(r.method, "GET") << status;
    }
}

TEST_F(DeliveryTest, ARedirectedSendKeepsItsMethodBodyAndToken) {
    homeserver.QueueSendReplies({RedirectTo(302, homeserver.Url("/b/_matrix/client/r0/rooms/x/send/"
                                                                "m.room.message/t1"))});
    Delivery d = Deliver();
    EXPECT_EQ(d.outcome, Delivery::Outcome::Delivered) << d.failure;
    auto requests = homeserver.Requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[2].method, "PUT");
    EXPECT_EQ(requests[2].target, "/b/_matrix/client/r0/rooms/x/send/m.room.message/t1");
    EXPECT_EQ(requests[2].body, Content());
    EXPECT_EQ(requests[2].Header("Authorization"), "Bearer token-1");
}

TEST_F(DeliveryTest, ARedirectToAnotherHostFailsAndSendsNothingThere) {
    HttpsServer other(
        [](const RecordedRequest&) { return JsonReply(200, R"({"access_token":"x"})"); });
    struct Case {
        std::string location;
        std::string named;  // the host the failure text names
    };
    const std::string port = std::to_string(other.Port());
    const Case cases[] = {
        {other.Url(kLoginPath), "127.0.0.1:" + port},
        {other.UrlOnHost("localhost", std::string(kLoginPath) + "?access_token=s3cret"),
         "localhost:" + port},
        {"https://user:s3cret@localhost:" + port + "/login", "localhost:" + port},
        {"https://localhost" + std::string(kLoginPath), "localhost"},
    };
    for (const Case& c : cases) {
        homeserver.ClearRequests();
        homeserver.QueueLoginReplies({RedirectTo(307, c.location)});
        testing_support::LogCapture log;
        Delivery d = Deliver();
        EXPECT_EQ(d.outcome, Delivery::Outcome::NotSent);
        EXPECT_EQ(d.failure, "request error: refused a redirect to another host: " + c.named);
        EXPECT_THAT(d.failure, Not(HasSubstr("login")));
        EXPECT_THAT(d.failure, Not(HasSubstr("s3cret")));
        EXPECT_EQ(homeserver.Requests().size(), 1u);  // not tried again
        EXPECT_TRUE(log.Lines().empty());
    }
    // The send's redirect: the token does not go there either.
    homeserver.ClearRequests();
    homeserver.QueueSendReplies({RedirectTo(308, other.Url("/send"))});
    Delivery d = Deliver();
    EXPECT_EQ(d.outcome, Delivery::Outcome::Refused);
    EXPECT_EQ(d.failure, "request error: refused a redirect to another host: 127.0.0.1:" + port);
    EXPECT_EQ(other.RequestCount(), 0u);
}

TEST_F(DeliveryTest, ARedirectFromHttpsToHttpIsRefused) {
    const std::string plain =
        "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/_matrix/client/r0/login";
    homeserver.QueueLoginReplies({RedirectTo(307, plain)});
    Delivery d = Deliver();
    EXPECT_EQ(d.outcome, Delivery::Outcome::NotSent);
    EXPECT_THAT(d.failure, MatchesRegex("request error: refused a redirect from https to http: "
                                        "127\\.0\\.0\\.1:[0-9]+"));
}

TEST_F(DeliveryTest, AtMostTenRedirectsInARow) {
    EXPECT_EQ(matrixbot::kRedirectsMax, 10);
    HttpsServer hops([](const RecordedRequest& r) {
        int n = std::stoi(r.path.substr(5));  // "/hop/<n>/..."
        if (n == 0) return JsonReply(200, R"({"access_token":"t"})");
        return RedirectTo(307, "/hop/" + std::to_string(n - 1) + "/");
    });
    for (int redirects : {10, 11}) {
        matrixbot::Client client =
            *matrixbot::NewClient(hops.Url("/hop/" + std::to_string(redirects) + "/"));
        client.options.clock = &clock;
        auto login = matrixbot::Login(client, "bot", "pw");
        if (redirects == 10) {
            EXPECT_TRUE(login) << login.error().text;
            EXPECT_EQ(client.accessToken, "t");
        } else {
            ASSERT_FALSE(login);
            EXPECT_EQ(login.error().text, "request error: Maximum (10) redirects followed");
            EXPECT_EQ(login.error().cause, matrixbot::Failure::Cause::Final);
        }
    }
    // A smaller limit.
    matrixbot::Client client = *matrixbot::NewClient(hops.Url("/hop/3/"), {.redirectsMax = 2});
    EXPECT_EQ(matrixbot::Login(client, "bot", "pw").error().text,
              "request error: Maximum (2) redirects followed");
}

// ---- Retry-After ----

TEST(RetryAfterWait, SecondsAndTheThreeDateForms) {
    const timing::WallTime now = FakeClock::kStart;  // Tue, 14 Nov 2023 22:13:20 GMT
    struct Case {
        const char* value;
        std::optional<std::chrono::milliseconds> wait;
    };
    const Case cases[] = {
        {"0", 0ms},
        {"120", 120s},
        {" 7\t", 7s},
        {"Tue, 14 Nov 2023 22:13:21 GMT", 1s},
        {"Tuesday, 14-Nov-23 22:15:20 GMT", 120s},
        {"Tue Nov 14 23:13:20 2023", 1h},
        {"Wed Nov  1 00:00:00 2023", 0ms},
        {"Wed, 01 Jan 2070 00:00:00 GMT",
         std::chrono::ceil<std::chrono::milliseconds>(
             timing::WallTime(std::chrono::seconds(3155760000)) - now)},
        {"99999999999999999999", std::chrono::milliseconds::max()},
        {"", std::nullopt},
        {"-1", std::nullopt},
        {"1.5", std::nullopt},
        {"Tue, 14 Nov 2023 22:13:21 UTC", std::nullopt},
        {"Tue, 31 Nov 2023 22:13:21 GMT", std::nullopt},
        {"Tue, 14 Nov 2023 24:00:00 GMT", std::nullopt},
        {"Tue, 4 Nov 2023 22:13:21 GMT", std::nullopt},
        {"tomorrow", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(matrixbot::RetryAfterWait(c.value, now), c.wait) << c.value;
}

}  // namespace
