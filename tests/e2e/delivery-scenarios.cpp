// The real bot against a homeserver that behaves as real ones do during
// maintenance: a send answered 503, a login redirected, a redirect to another
// host, a refused logout, waits asked for below a second or beyond the
// budget, TLS handshakes that stall or are reset.

#include "expected-messages.hpp"
#include "scenario.hpp"

namespace e2e {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// The school at 07:00; the town at a time that does not come up.
const std::string kConfig = TwoPageConfig("07:00", "18:00", "'pw-s3cret'");

constexpr const char* kLoginBody =
    R"({"type":"m.login.password","identifier":{"type":"m.id.user","user":"newsbot"},"password":"pw-s3cret"})";

class Delivery : public EndToEnd {
  protected:
    // Runs the school check once against a fake server with `options` (its
    // pages and addresses filled in here), and stops the bot after the
    // request record; false when the bot ended before it.
    FakeServer& Start(FakeServer::Options options) {
        options.schoolPage = Fixture("nordwald-schule.html");
        FakeServer& server = StartServer("sites", options);
        MapHosts({{"127.0.0.1", kAllHosts}});
        Trust(server);
        WriteConfig(kConfig);
        StartBot();
        return server;
    }

    bool RunOnce() {
        bool seen = WaitForStderr(" request school 07:00 ");
        bool running = BotRunning();
        StopBot();
        return seen && running;
    }
};

std::vector<std::string> Summary(const std::vector<Request>& requests) {
    std::vector<std::string> out;
    for (const auto& r : requests) out.push_back(r.method + " " + r.host + r.path);
    return out;
}

const std::string kLogin = std::string("POST ") + kHomeserverHost + "/_matrix/client/r0/login";
const std::string kLogout = std::string("POST ") + kHomeserverHost + "/_matrix/client/r0/logout";
const std::string kFetch = std::string("GET ") + kSchoolHost + "/";

// Two 503s, then the send gets through: one message, three PUTs with one
// transaction ID, each after the answer's Retry-After, then the logout.
TEST_F(Delivery, ASendAnswered503TwiceIsDeliveredOnce) {
    FakeServer::Options options;
    options.unavailableSends = 2;
    FakeServer& server = Start(options);
    ASSERT_TRUE(RunOnce()) << BotStderr();

    auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 6u);
    const std::string send = "PUT " + std::string(kHomeserverHost) + requests[2].path;
    EXPECT_THAT(Summary(requests), ElementsAre(kFetch, kLogin, send, send, send, kLogout));
    for (int i : {3, 4}) {
        EXPECT_EQ(requests[i].target, requests[2].target);
        EXPECT_EQ(requests[i].body, kSchoolMessage);
        EXPECT_EQ(requests[i].Header("Authorization"), "Bearer token-1");
        EXPECT_GE(requests[i].monoNanos - requests[i - 1].monoNanos, 900'000'000);
    }
    EXPECT_EQ(requests[5].Header("Authorization"), "Bearer token-1");
    EXPECT_EQ(requests[5].body, "{}");

    const std::string retry = "homeserver request failed (PUT " + requests[2].path +
                              "): 503 Service Unavailable: trying again in 1000 ms";
    EXPECT_THAT(LogMessages(), ElementsAre(kSchoolHeaderLine, retry, retry,
                                           RequestRecord("school", "07:00", BotZone())));
}

// A 302 on the login: the login is posted again to the Location on the same
// host, never turned into a GET (whose answer, the login flows, holds no token).
TEST_F(Delivery, ALoginRedirectedWith302IsPostedAgain) {
    FakeServer::Options options;
    options.loginRedirect = 302;
    options.loginLocation = "/moved/_matrix/client/r0/login";
    FakeServer& server = Start(options);
    ASSERT_TRUE(RunOnce()) << BotStderr();

    auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_EQ(requests[2].method, "POST");
    EXPECT_EQ(requests[2].target, "/moved/_matrix/client/r0/login");
    EXPECT_EQ(requests[1].body, kLoginBody);
    EXPECT_EQ(requests[2].body, kLoginBody);
    EXPECT_EQ(requests[3].method, "PUT");
    EXPECT_EQ(requests[3].Header("Authorization"), "Bearer token-1");
    EXPECT_EQ(requests[3].body, kSchoolMessage);
    EXPECT_THAT(Summary({requests[4]}), ElementsAre(kLogout));
    for (const auto& r : requests)
        EXPECT_NE(r.method + r.host, "GET" + std::string(kHomeserverHost));
    EXPECT_THAT(LogMessages(),
                ElementsAre(kSchoolHeaderLine, RequestRecord("school", "07:00", BotZone())));
}

// A 307 to another host: the password does not go there; the login fails,
// and the process ends (status 2) with a text that names that host alone.
TEST_F(Delivery, ALoginRedirectedToAnotherHostEndsTheProcess) {
    FakeServer::Options options;
    options.loginRedirect = 307;
    options.loginLocation = std::string("https://") + kTownHost + "/capture?token=abc";
    FakeServer& server = Start(options);
    ASSERT_EQ(WaitForExit(), 2) << BotStderr();

    EXPECT_THAT(Summary(server.Requests()), ElementsAre(kFetch, kLogin));
    const auto lines = Lines(BotStderr());
    ASSERT_GE(lines.size(), 2u);
    EXPECT_TRUE(MatchWhole("[A-Za-z]+: request error: refused a redirect to another host: " +
                               RegexEscape(kTownHost),
                           lines[1])
                    .has_value())
        << lines[1];
    EXPECT_THAT(BotStderr(), Not(HasSubstr("capture")));
    EXPECT_THAT(BotStderr(), Not(HasSubstr("pw-s3cret")));
}

// A refused logout is one record; the message counts as delivered and the
// bot goes on.
TEST_F(Delivery, ARefusedLogoutIsOneRecord) {
    FakeServer::Options options;
    options.logoutStatus = 401;
    FakeServer& server = Start(options);
    ASSERT_TRUE(RunOnce()) << BotStderr();

    EXPECT_THAT(Summary(server.Requests()),
                ElementsAre(kFetch, kLogin, HasSubstr("/send/m.room.message/"), kLogout));
    EXPECT_THAT(LogMessages(),
                ElementsAre(kSchoolHeaderLine,
                            "failed to log out: failed to POST /_matrix/client/r0/logout: "
                            "M_UNKNOWN_TOKEN (HTTP 401): Invalid access token passed.",
                            RequestRecord("school", "07:00", BotZone())));
}

// Sends answered 503 with "Retry-After: 0" for 5 s: a wait asked for below a
// second counts as none asked, so the tries are 2 s and then 4 s apart, and
// the third gets through.
TEST_F(Delivery, AWaitAskedBelowASecondCountsAsNone) {
    FakeServer::Options options;
    options.unavailableSendsFor = std::chrono::seconds(5);
    options.retryAfter = "0";
    FakeServer& server = Start(options);
    ASSERT_TRUE(RunOnce()) << BotStderr();

    auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 6u);
    const std::string send = "PUT " + std::string(kHomeserverHost) + requests[2].path;
    EXPECT_THAT(Summary(requests), ElementsAre(kFetch, kLogin, send, send, send, kLogout));
    EXPECT_EQ(requests[3].target, requests[2].target);
    EXPECT_EQ(requests[4].target, requests[2].target);
    EXPECT_GE(requests[3].monoNanos - requests[2].monoNanos, 1'900'000'000);
    EXPECT_GE(requests[4].monoNanos - requests[3].monoNanos, 3'900'000'000);
    const std::string retry =
        "homeserver request failed (PUT " + requests[2].path + "): 503 Service Unavailable: ";
    EXPECT_THAT(LogMessages(), ElementsAre(kSchoolHeaderLine, retry + "trying again in 2000 ms",
                                           retry + "trying again in 4000 ms",
                                           RequestRecord("school", "07:00", BotZone())));
}

// A 429 that asks for more than the 5 minutes that all waits of a request
// share: the send fails at once, without a wait, and the bot goes on.
TEST_F(Delivery, ARateLimitBeyondTheBudgetFailsTheSendAtOnce) {
    FakeServer::Options options;
    options.rateLimitSend = std::chrono::minutes(5) + std::chrono::milliseconds(1);
    FakeServer& server = Start(options);
    ASSERT_TRUE(RunOnce()) << BotStderr();

    auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 4u);
    const std::string send = "PUT " + std::string(kHomeserverHost) + requests[2].path;
    EXPECT_THAT(Summary(requests), ElementsAre(kFetch, kLogin, send, kLogout));
    const auto messages = LogMessages();
    EXPECT_THAT(messages, Contains("failed to send message failed to PUT " + requests[2].path +
                                   ": M_LIMIT_EXCEEDED (HTTP 429): Too Many Requests"));
    for (const std::string& message : messages)
        EXPECT_THAT(message, Not(HasSubstr("rate limited"))) << "no wait";
}

// The send's TLS handshake stalls past the bot's 10 s limit: it is tried
// again, as a dropped connection, and the message is delivered once.
TEST_F(Delivery, AStalledTlsHandshakeIsTriedAgain) {
    FakeServer::Options options;
    options.stallHandshake = 2;  // the login's is the first, the send's the second
    FakeServer& server = Start(options);
    ASSERT_TRUE(RunOnce()) << BotStderr();

    auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 4u) << "the stalled try sent no request";
    const std::string send = "PUT " + std::string(kHomeserverHost) + requests[2].path;
    EXPECT_THAT(Summary(requests), ElementsAre(kFetch, kLogin, send, kLogout));
    EXPECT_EQ(requests[2].body, kSchoolMessage);
    EXPECT_THAT(LogMessages(),
                ElementsAre(kSchoolHeaderLine,
                            "homeserver request failed (PUT " + requests[2].path +
                                "): request error: TLS handshake timed out after 10000 "
                                "milliseconds: trying again in 2000 ms",
                            RequestRecord("school", "07:00", BotZone())));
}

// The login's TLS handshake is reset by the server: the login is tried
// again, as a dropped connection, rather than end the process.
TEST_F(Delivery, AResetTlsHandshakeIsTriedAgain) {
    FakeServer::Options options;
    options.resetHandshake = 1;
    FakeServer& server = Start(options);
    ASSERT_TRUE(RunOnce()) << BotStderr();

    auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_THAT(Summary({requests[1], requests[3]}), ElementsAre(kLogin, kLogout));
    EXPECT_EQ(requests[2].body, kSchoolMessage);
    const auto messages = LogMessages();
    ASSERT_EQ(messages.size(), 3u) << BotStderr();
    EXPECT_TRUE(MatchWhole("homeserver request failed \\(POST /_matrix/client/r0/login\\): "
                           "request error: .*: trying again in 2000 ms",
                           messages[1])
                    .has_value())
        << messages[1];
}

}  // namespace
}  // namespace e2e
