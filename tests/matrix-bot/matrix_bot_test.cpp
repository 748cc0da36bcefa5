// Delivery: the client's requests and failure texts, rate limits, the
// outcomes of one event and the abort path.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "matrix-bot/delivery-support.hpp"
#include "matrix-bot/matrix-bot.hpp"
#include "message/content.hpp"
#include "modules/config/config.hpp"
#include "modules/http/http.hpp"
#include "modules/logger/log.hpp"
#include "support/fake-clock.hpp"
#include "support/fake-homeserver.hpp"
#include "support/log-capture.hpp"
#include "support/test-pki.hpp"

namespace {

using namespace std::chrono_literals;
using delivery_support::Delivery;
using delivery_support::kLoginPath;
using delivery_support::kRoom;
using delivery_support::RateLimitRecord;
using delivery_support::Record;
using delivery_support::Waits;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::MatchesRegex;
using testing::StartsWith;
using testing_support::FakeHomeserver;
using testing_support::JsonReply;
using testing_support::RateLimitedReply;
using testing_support::RecordedRequest;
using testing_support::Reply;
using testing_support::RetryHint;

// One try of each request: no time for a wait after a passing failure.
const matrixbot::DeliveryOptions kOneTry{.retryWaitsTimeLimit = std::chrono::milliseconds(0)};

using testing_support::LogCapture;

// The account the tests deliver for; each test starts with the fake homeserver's.
config::Bot& Account() {
    // A function-local static, built on first use and kept for the life of the process. The
    // reference lets UseHomeserver overwrite the account in place, so a change made by one test
    // would last into the next without the reset in SetUp.
    static config::Bot account;
    return account;
}

// The one message the tests deliver, as the bot delivers it.
void SendTheMessage(const matrixbot::DeliveryOptions& options = {}) {
    // The account is read at the moment of the call, so a test calls UseHomeserver first and sends
    // afterwards.
    delivery_support::SendOne(Account(), options, kRoom, delivery_support::Content());
}

// googletest builds a new fixture object for each test, so the fake homeserver starts there with
// an empty request list, its normal replies and token numbers from 1. Within one test all of that
// carries over from send to send unless the test clears it.
class MatrixBotTest : public testing::Test {
  protected:
    void SetUp() override {
        // In this style the child process runs the binary anew for the one test, SetUp and the
        // lines before EXPECT_EXIT included. It therefore sets up its own homeserver and replies,
        // and the requests it makes do not show in the parent's fake.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        http::SetCaFile(testing_support::SharedCa().CaFile());
        UseHomeserver(homeserver.Url());
    }

    // Replaces all three fields of the shared account. The defaults stand in for what a test
    // leaves out, so a test that changes just the URL still logs in as newsbot.
    static void UseHomeserver(std::string url, std::string user = "newsbot",
                              std::string password = "s3cret") {
        Account() = {std::move(url), std::move(user), std::move(password)};
    }

    static void Send(const matrixbot::DeliveryOptions& options = {}) { SendTheMessage(options); }

    // The failure text SendMessage aborts with; fails the test when it returns.
    static std::string AbortText(const matrixbot::DeliveryOptions& options = {}) {
        // AbortError alone is turned into text. Another exception passes through and is reported
        // by googletest as a failure of the running test.
        try {
            Send(options);
        } catch (const matrixbot::AbortError& e) {
            return e.Text();
        }
        // FAIL() would need a function returning void, hence ADD_FAILURE. The empty text returned
        // after it also makes the caller's comparison fail.
        ADD_FAILURE() << "SendMessage returned";
        return {};
    }

    // Declared as a member, it is already running when SetUp asks for its URL and stays up until
    // the test body is over.
    FakeHomeserver homeserver;
};

// An empty user drops the "user" key but keeps "identifier" with its type, and an empty password
// drops the "password" key. The comparison is on the exact text, so the order of the members is
// checked too.
TEST(MatrixLoginBody, MembersInOrderAndEmptyOnesLeftOut) {
    EXPECT_EQ(matrixbot::LoginBody("bot", "pw"),
              R"({"type":"m.login.password","identifier":{"type":"m.id.user","user":"bot"},)"
              R"("password":"pw"})");
    EXPECT_EQ(matrixbot::LoginBody("", "pw"),
              R"({"type":"m.login.password","identifier":{"type":"m.id.user"},"password":"pw"})");
    EXPECT_EQ(matrixbot::LoginBody("bot", ""),
              R"({"type":"m.login.password","identifier":{"type":"m.id.user","user":"bot"}})");
    EXPECT_EQ(matrixbot::LoginBody("", ""),
              R"({"type":"m.login.password","identifier":{"type":"m.id.user"}})");
    EXPECT_EQ(matrixbot::LoginBody("b<t", "p\"w&\xff"),
              R"({"type":"m.login.password","identifier":{"type":"m.id.user","user":"b\u003ct"},)"
              R"("password":"p\"w\u0026\ufffd"})");
}

TEST(MatrixRequestTarget, BuiltFromTheHomeserverUrl) {
    struct Case {
        const char* homeserverUrl;
        // The URL in the form that goes on the wire, with its escapes and query.
        const char* url;
        // The decoded path without the query, which is the form the failure texts and the log
        // records show.
        const char* path;
    };
    // The query is taken apart and written again: z=1&a=x%2by&m comes out as a=x%2By&m=&z=1,
    // sorted by name, with upper-case escapes and an equals sign after a name without a value. A
    // fragment and a lone question mark are dropped, and a trailing slash on the base does not
    // double the one before _matrix.
    const Case cases[] = {
        {"https://hs.example", "https://hs.example/_matrix/client/r0/login", kLoginPath},
        {"https://hs.example/", "https://hs.example/_matrix/client/r0/login", kLoginPath},
        {"https://hs.example:8448/matrix/",
         "https://hs.example:8448/matrix/_matrix/client/r0/login",
         "/matrix/_matrix/client/r0/login"},
        {"https://hs.example/a%20b", "https://hs.example/a%20b/_matrix/client/r0/login",
         "/a b/_matrix/client/r0/login"},
        {"https://hs.example/?z=1&a=x%2by&m",
         "https://hs.example/_matrix/client/r0/login?a=x%2By&m=&z=1", kLoginPath},
        {"https://hs.example/?", "https://hs.example/_matrix/client/r0/login", kLoginPath},
        {"https://hs.example/#frag", "https://hs.example/_matrix/client/r0/login", kLoginPath},
        // A bare host name is https on that host.
        {"hs.example", "https://hs.example/_matrix/client/r0/login", kLoginPath},
        {"hs.example/base", "https://hs.example/base/_matrix/client/r0/login",
         "/base/_matrix/client/r0/login"},
        {"//hs.example", "https://hs.example/_matrix/client/r0/login", kLoginPath},
        // With a port but no scheme the host name is read as the scheme.
        {"hs.example:8448", "hs.example:8448/_matrix/client/r0/login",
         "8448/_matrix/client/r0/login"},
        {"", "https:///_matrix/client/r0/login", kLoginPath},
    };
    for (const auto& c : cases) {
        tl::expected<matrixbot::Client, std::string> created =
            matrixbot::NewClient(c.homeserverUrl);
        // ASSERT, because the next statement dereferences the result. The streamed error() is
        // evaluated only when the assertion fails, which is the case in which an error exists.
        ASSERT_TRUE(created) << c.homeserverUrl << ": " << created.error();
        matrixbot::RequestTarget target =
            matrixbot::BuildRequestTarget(created->baseUrl, {"login"});
        EXPECT_EQ(target.url, c.url) << c.homeserverUrl;
        EXPECT_EQ(target.path, c.path) << c.homeserverUrl;
    }
}

TEST(MatrixRequestTarget, EachSegmentIsEncodedOnItsOwn) {
    url::Url base = matrixbot::NewClient("https://hs.example/")->baseUrl;
    // The exclamation mark of the room id is escaped to %21 while the colon stays as it is. The
    // path keeps both in plain form.
    matrixbot::RequestTarget send = matrixbot::BuildRequestTarget(
        base, {"rooms", "!abc:hs.example", "send", "m.room.message", "newsbot_1_1"});
    EXPECT_EQ(send.url,
              "https://hs.example/_matrix/client/r0/rooms/%21abc:hs.example/send/m.room.message/"
              "newsbot_1_1");
    EXPECT_EQ(send.path,
              "/_matrix/client/r0/rooms/!abc:hs.example/send/m.room.message/newsbot_1_1");

    // An empty segment is kept as two slashes in a row rather than collapsed. The reserved
    // characters of "a/b?c#d %" must be escaped inside their segment: a bare slash would split it
    // in two, and a bare question mark would start the query.
    matrixbot::RequestTarget odd =
        matrixbot::BuildRequestTarget(base, {"rooms", "", "send", "a/b?c#d %", "x"});
    EXPECT_EQ(odd.url, "https://hs.example/_matrix/client/r0/rooms//send/a%2Fb%3Fc%23d%20%25/x");
    // The decoded path is for reading only: the slash from inside the segment can no longer be
    // told from a separator.
    EXPECT_EQ(odd.path, "/_matrix/client/r0/rooms//send/a/b?c#d %/x");
}

TEST(MatrixClient, UnparsableHomeserverUrlGivesTheParserError) {
    // The first one fails because a URL scheme must begin with a letter, whereas hs.example:8448
    // parses with the host name as its scheme. The others have a broken percent escape or a port
    // that is not a number.
    for (const char* bad : {"127.0.0.1:8008", "https://hs.example/%zz", "%", "https://hs:8448x"}) {
        tl::expected<matrixbot::Client, std::string> created = matrixbot::NewClient(bad);
        ASSERT_FALSE(created) << bad;
        // Compared with the parser's own error, so NewClient has to hand the text on unchanged,
        // with nothing put before or after it.
        EXPECT_EQ(created.error(), url::Parse(bad).error()) << bad;
    }
}

TEST(MatrixClient, TransactionIdsCountFromOne) {
    matrixbot::Client client = *matrixbot::NewClient("https://hs.example");
    // Nanoseconds since 1970 have 19 digits from 2001 until 2286, so the fixed width shows that
    // the unit is nanoseconds and not milliseconds or seconds. The last part is the client's own
    // counter, which goes up with each call.
    EXPECT_THAT(matrixbot::NextTransactionId(client), MatchesRegex("newsbot_[0-9]{19}_1"));
    EXPECT_THAT(matrixbot::NextTransactionId(client), MatchesRegex("newsbot_[0-9]{19}_2"));
    // The time is the wall time of the client's clock, in nanoseconds.
    testing_support::FakeClock clock;
    clock.Advance(std::chrono::nanoseconds(42));
    // A new client counts from 1 again. The fake clock starts at 1700000000 s, so after advancing
    // by 42 ns the id must hold 1700000000000000042, which shows that no digits are lost to
    // rounding.
    client = *matrixbot::NewClient("https://hs.example", {.clock = &clock});
    EXPECT_EQ(matrixbot::NextTransactionId(client), "newsbot_1700000000000000042_1");
}

TEST_F(MatrixBotTest, LogsInThenSendsTheComposedContent) {
    Send();
    auto requests = homeserver.Requests();
    // ASSERT rather than EXPECT, since the lines below index into the list and would read past its
    // end if a request were missing.
    ASSERT_EQ(requests.size(), 3u);

    const RecordedRequest& login = requests[0];
    EXPECT_EQ(login.method, "POST");
    EXPECT_EQ(login.target, kLoginPath);
    EXPECT_EQ(login.body, matrixbot::LoginBody("newsbot", "s3cret"));
    EXPECT_EQ(login.Header("User-Agent"), "newsbot/0.1.0");
    EXPECT_EQ(login.Header("Content-Type"), "application/json");
    // There is no token before the login is answered, so the login itself must go out without this
    // header.
    EXPECT_FALSE(login.HasHeader("Authorization"));

    const RecordedRequest& send = requests[1];
    EXPECT_EQ(send.method, "PUT");
    // The target is matched as received, with %21 for the exclamation mark. The time in the
    // transaction id varies from run to run, but the counter must be 1 because this is the first
    // send of its client.
    EXPECT_THAT(send.target,
                MatchesRegex("/_matrix/client/r0/rooms/%21room:localhost/send/m\\.room\\.message/"
                             "newsbot_[0-9]+_1"));
    EXPECT_EQ(send.body, message::ContentJson(message::ComposeMessage("Topic", "Title", "Text",
                                                                      "https://example.org/1")));
    EXPECT_EQ(send.Header("User-Agent"), "newsbot/0.1.0");
    EXPECT_EQ(send.Header("Content-Type"), "application/json");
    // The fake numbers its tokens by login, so token-1 is the one handed out in the answer to
    // requests[0].
    EXPECT_EQ(send.Header("Authorization"), "Bearer token-1");

    // The login is logged out after its send.
    const RecordedRequest& logout = requests[2];
    EXPECT_EQ(logout.method, "POST");
    EXPECT_EQ(logout.target, "/_matrix/client/r0/logout");
    EXPECT_EQ(logout.body, "{}");
    EXPECT_EQ(logout.Header("Content-Type"), "application/json");
    EXPECT_EQ(logout.Header("Authorization"), "Bearer token-1");
}

TEST_F(MatrixBotTest, LoginBodyFollowsTheAccount) {
    struct Case {
        const char* user;
        const char* password;
    };
    // A user or password that is left empty must be missing from the body that is really sent, not
    // just from what LoginBody returns when called by itself.
    for (const Case& c : {Case{"bot", "pw"}, Case{"", "pw"}, Case{"bot", ""}}) {
        UseHomeserver(homeserver.Url(), c.user, c.password);
        Send();
    }
    auto requests = homeserver.Requests();
    // Three messages with a login, a send and a logout each, so the logins are found at 0, 3 and
    // 6.
    ASSERT_EQ(requests.size(), 9u);
    EXPECT_EQ(
        requests[0].body,
        R"({"type":"m.login.password","identifier":{"type":"m.id.user","user":"bot"},"password":"pw"})");
    EXPECT_EQ(requests[3].body,
              R"({"type":"m.login.password","identifier":{"type":"m.id.user"},"password":"pw"})");
    EXPECT_EQ(requests[6].body,
              R"({"type":"m.login.password","identifier":{"type":"m.id.user","user":"bot"}})");
}

TEST_F(MatrixBotTest, BasePathAndQueryGoWithEveryRequest) {
    // The two bases differ in the slash before the question mark alone and must give the same
    // targets. The query comes out sorted, with the %20 in b%20c written as a plus sign, hence
    // a=b+c&z=1.
    for (const char* base : {"/hs/?z=1&a=b%20c", "/hs?z=1&a=b%20c"}) {
        UseHomeserver(homeserver.Url(base));
        Send();
    }
    auto requests = homeserver.Requests();
    ASSERT_EQ(requests.size(), 6u);
    // Steps from message to message: i is the login, i + 1 the send and i + 2 the logout.
    for (std::size_t i = 0; i < 6; i += 3) {
        EXPECT_EQ(requests[i].target, "/hs/_matrix/client/r0/login?a=b+c&z=1");
        EXPECT_THAT(requests[i + 1].target,
                    MatchesRegex("/hs/_matrix/client/r0/rooms/%21room:localhost/send/"
                                 "m\\.room\\.message/newsbot_[0-9]+_1\\?a=b\\+c&z=1"));
        EXPECT_EQ(requests[i + 2].target, "/hs/_matrix/client/r0/logout?a=b+c&z=1");
    }
}

TEST_F(MatrixBotTest, EveryMessageLogsInAfreshOnOnePooledConnection) {
    Send();
    Send();
    auto requests = homeserver.Requests();
    ASSERT_EQ(requests.size(), 6u);
    std::vector<std::string> methods;
    for (const auto& r : requests) methods.push_back(r.method);
    // Two full rounds of login, send and logout. A token kept over from the first message would
    // leave out the second login and show up here as a shorter list.
    EXPECT_THAT(methods, ElementsAre("POST", "PUT", "POST", "POST", "PUT", "POST"));
    EXPECT_EQ(requests[1].Header("Authorization"), "Bearer token-1");
    EXPECT_EQ(requests[2].Header("Authorization"), "Bearer token-1");
    EXPECT_EQ(requests[4].Header("Authorization"), "Bearer token-2");
    EXPECT_EQ(requests[5].Header("Authorization"), "Bearer token-2");
    EXPECT_THAT(requests[1].target, MatchesRegex(".*/newsbot_[0-9]+_1"));
    EXPECT_THAT(requests[4].target, MatchesRegex(".*/newsbot_[0-9]+_1"));
    // Both ids end in _1, since the count starts again with each message. What keeps them apart is
    // the time part, and it matters: a homeserver may take a second send with the same id and
    // token for a repeat of the first.
    EXPECT_NE(requests[1].target, requests[4].target);
    // The connection outlives the single SendMessage call: six requests from two messages went
    // over one connection.
    EXPECT_EQ(homeserver.ConnectionCount(), 1u);
}

TEST_F(MatrixBotTest, RefusedLoginAbortsWithTheErrcodeText) {
    // The reply stays set for the logins that follow, unlike the Queue functions, whose replies
    // are used up one by one.
    homeserver.SetLoginReply(
        JsonReply(403, R"({"errcode":"M_FORBIDDEN","error":"Invalid username or password"})"));
    EXPECT_EQ(AbortText(),
              "failed to POST /_matrix/client/r0/login: M_FORBIDDEN (HTTP 403): Invalid username "
              "or password");
    // A refused login gives no token, so there is nothing to send with and nothing to log out.
    EXPECT_EQ(homeserver.Requests().size(), 1u);
}

TEST_F(MatrixBotTest, ErrorBodiesWithoutUsableErrcode) {
    struct Case {
        int status;
        std::string body;
        std::string text;
    };
    const std::string prefix = "failed to POST /hs/_matrix/client/r0/login: ";
    // An errcode counts only as a non-empty string in a JSON object; otherwise the text falls back
    // to the status line. With a usable errcode but no usable "error" string, the text ends after
    // the colon and space, which is why the last two expected texts have a trailing blank.
    const Case cases[] = {
        {502, "<html>Bad Gateway</html>", prefix + "502 Bad Gateway"},
        {503, "", prefix + "503 Service Unavailable"},
        {504, R"({"error":"upstream"})", prefix + "504 Gateway Timeout"},
        {400, R"({"errcode":"","error":"x"})", prefix + "400 Bad Request"},
        {400, R"({"errcode":7,"error":"x"})", prefix + "400 Bad Request"},
        {400, R"(["M_X"])", prefix + "400 Bad Request"},
        {401, R"({"errcode":"M_X","error":5})", prefix + "M_X (HTTP 401): "},
        {401, R"({"errcode":"M_X"})", prefix + "M_X (HTTP 401): "},
    };
    UseHomeserver(homeserver.Url("/hs/"));
    // The requests are not cleared between the cases, so the expected total grows by one per case,
    // and a second attempt in some case would show at once.
    std::size_t expectedRequests = 0;
    for (const auto& c : cases) {
        homeserver.SetLoginReply(JsonReply(c.status, c.body));
        // With no time for a wait, no second attempt, not even for 502, 503
        // and 504 (their retries: delivery_test).
        EXPECT_EQ(AbortText(kOneTry), c.text) << c.status << " " << c.body;
        EXPECT_EQ(homeserver.Requests().size(), ++expectedRequests) << c.status;
    }
}

TEST_F(MatrixBotTest, UndecodableLoginResponsesAbort) {
    struct Case {
        Reply reply;
        std::string textStart;
    };
    // The second body is valid JSON but not an object, so it needs a check beyond parsing. The
    // last reply announces 3000 bytes and stops after 10, so it fails while being read, before any
    // decoding, and has a different text.
    const Case cases[] = {
        {JsonReply(200, "<html></html>"), "failed to unmarshal response body: "},
        {JsonReply(200, "[1]"), "failed to unmarshal response body: expected a JSON object"},
        {JsonReply(200, R"({"access_token":5})"), "failed to unmarshal response body: "},
        {Reply{.body = std::string(3000, '{'), .contentType = "application/json", .cutAfter = 10},
         "failed to read response body: "},
    };
    for (const auto& c : cases) {
        homeserver.SetLoginReply(c.reply);
        // A body cut short is a dropped connection, tried again given time.
        EXPECT_THAT(AbortText(kOneTry), StartsWith(c.textStart)) << c.reply.body;
    }
}

TEST_F(MatrixBotTest, LoginWithoutTokenIsAFailedLogin) {
    struct Case {
        const char* body;
        const char* text;
    };
    // A null token counts as missing, while an empty string has a text of its own. All three
    // answers have status 200, so the status alone does not make a login.
    const Case cases[] = {
        {R"({"user_id":"@bot:localhost"})",
         "failed to unmarshal response body: \"access_token\" is missing"},
        {R"({"access_token":null})",
         "failed to unmarshal response body: \"access_token\" is missing"},
        {R"({"access_token":""})", "failed to unmarshal response body: \"access_token\" is empty"},
    };
    for (const Case& c : cases) {
        homeserver.ClearRequests();
        homeserver.SetLoginReply(JsonReply(200, c.body));
        // Made inside the loop, so the records it holds belong to this one case.
        LogCapture log;
        EXPECT_EQ(AbortText(), c.text) << c.body;
        // No send without a token, and no logout.
        EXPECT_EQ(homeserver.Requests().size(), 1u) << c.body;
        EXPECT_TRUE(log.Records().empty()) << c.body;
    }
}

// Deliver reports each outcome as a value, logs nothing and throws nothing;
// the account is the one it is given.
TEST_F(MatrixBotTest, DeliverReportsEachOutcomeWithoutLoggingOrThrowing) {
    using Outcome = Delivery::Outcome;
    // Ready-made JSON instead of a composed message. Deliver is expected to pass it on byte for
    // byte as the body of the send.
    const std::string content = R"({"msgtype":"m.text","body":"x"})";
    struct Case {
        std::string name;
        config::Bot account;
        // Left empty, the reply set before stays in force, because the fake keeps a reply until
        // another one is set. That makes the order of the cases matter: the send refusal stays in
        // place, and the case after it never gets as far as a send.
        std::optional<Reply> loginReply;
        std::optional<Reply> sendReply;
        // NotSent stands for a failure before the send, in setting up the client or in the login.
        // Refused means the send itself was made and answered with a failure.
        Outcome outcome;
        // Matched against the whole text, not a part of it. Empty means that no failure text is
        // expected.
        std::string failureRegex;
        std::size_t requests;
    };
    const Case cases[] = {
        {"delivered", {homeserver.Url(), "newsbot", "s3cret"}, {}, {}, Outcome::Delivered, "", 3},
        {"no client",
         {"https://hs.example/%", "newsbot", "s3cret"},
         {},
         {},
         Outcome::NotSent,
         "invalid .*",
         0},
        {"send refused",
         {homeserver.Url(), "newsbot", "s3cret"},
         {},
         JsonReply(403, "oops"),
         Outcome::Refused,
         "failed to PUT /_matrix/client/r0/rooms/!room:localhost/send/m\\.room\\.message/"
         "newsbot_[0-9]+_1: 403 Forbidden",
         3},  // login, send, logout
        {"login refused",
         {homeserver.Url(), "other", "wrong"},
         JsonReply(403, R"({"errcode":"M_FORBIDDEN","error":"Invalid password"})"),
         {},
         Outcome::NotSent,
         "failed to POST /_matrix/client/r0/login: M_FORBIDDEN \\(HTTP 403\\): Invalid password",
         1},  // the login reply stays: last
    };
    for (const auto& c : cases) {
        if (c.loginReply) homeserver.SetLoginReply(*c.loginReply);
        if (c.sendReply) homeserver.SetSendReply(*c.sendReply);
        // The fake's list runs on through all the cases, so each one looks at the requests from
        // this index on.
        const std::size_t before = homeserver.Requests().size();
        LogCapture log;
        const Delivery delivery = delivery_support::Deliver(c.account, {}, kRoom, content);
        EXPECT_EQ(delivery.outcome, c.outcome) << c.name;
        if (c.failureRegex.empty()) {
            EXPECT_EQ(delivery.failure, "") << c.name;
        } else {
            EXPECT_THAT(delivery.failure, MatchesRegex(c.failureRegex)) << c.name;
        }
        EXPECT_TRUE(log.Records().empty()) << c.name;
        const auto requests = homeserver.Requests();
        ASSERT_EQ(requests.size(), before + c.requests) << c.name;
        // The URL that cannot be parsed leads to no request at all, so there is no body to
        // compare.
        if (c.requests > 0) {
            EXPECT_EQ(requests[before].body,
                      matrixbot::LoginBody(c.account.User, c.account.Password))
                << c.name;
        }
        // More than one request means that the login succeeded and the send went out right after
        // it.
        if (c.requests > 1) {
            EXPECT_EQ(requests[before + 1].body, content) << c.name;
        }
    }
}

// A failed send does not throw, in contrast to a failed login: the message is given up with one
// record and the call returns. The second case has status 200, but a body that cannot be decoded
// is a failure all the same.
TEST_F(MatrixBotTest, FailedSendIsLoggedOnceAndNotRepeated) {
    struct Case {
        Reply reply;
        std::string failureRegex;  // the failure text in the record
    };
    const Case cases[] = {
        {JsonReply(500, "oops"),
         "failed to PUT /_matrix/client/r0/rooms/!room:localhost/send/m\\.room\\.message/"
         "newsbot_[0-9]+_1: 500 Internal Server Error"},
        {JsonReply(200, "not json"), "failed to unmarshal response body: .*parse error.*"},
    };
    for (const auto& c : cases) {
        homeserver.SetSendReply(c.reply);
        std::size_t before = homeserver.Requests().size();
        LogCapture log;
        // No time for a wait: the 500 is not tried again (its retries: delivery_test).
        Send(kOneTry);  // returns normally
        // The login, the send and the logout.
        EXPECT_EQ(homeserver.Requests().size(), before + 3) << c.reply.body;
        ASSERT_EQ(log.Records().size(), 1u) << c.reply.body;
        // The pattern covers the whole record, from the date and time to the newline, so a second
        // text on the same line would not match.
        EXPECT_THAT(log.Records()[0], MatchesRegex("[0-9/]{10} [0-9:]{8} failed to send message " +
                                                   c.failureRegex + "\n"));
    }
}

TEST_F(MatrixBotTest, SuccessfulSendLogsNothing) {
    LogCapture log;
    Send();
    EXPECT_TRUE(log.Records().empty());
}

TEST_F(MatrixBotTest, TimeLimitIsATransportFailure) {
    // No time for a wait: the time limit is not tried again (its retries: delivery_test).
    const matrixbot::DeliveryOptions shortLimit{.requestTimeLimit = 300ms,
                                                .retryWaitsTimeLimit = 0ms};

    // The login is still answered normally, so the limit of 300 ms is hit by the send and ends in
    // a record rather than in an AbortError.
    homeserver.SetSendReply(Reply{.stall = true});
    {
        LogCapture log;
        Send(shortLimit);
        ASSERT_EQ(log.Records().size(), 1u);
        EXPECT_THAT(log.Records()[0], HasSubstr("failed to send message request error: "));
    }

    // With the login stalled too, the same limit is hit one step earlier. The stalled send reply
    // is still set but is not reached.
    homeserver.SetLoginReply(Reply{.stall = true});
    EXPECT_THAT(AbortText(shortLimit), StartsWith("request error: "));
}

TEST_F(MatrixBotTest, HomeserverUrlsThatCannotWork) {
    struct Case {
        const char* homeserverUrl;
        std::string text;
    };
    // The first two fail in the parser. The other two parse, and fail when the request is made:
    // localhost is taken for the scheme, and the empty URL becomes https with no host.
    const Case cases[] = {
        {"127.0.0.1:8008", url::Parse("127.0.0.1:8008").error()},
        {"https://hs.example/%2", url::Parse("https://hs.example/%2").error()},
        {"localhost:8448", "request error: unsupported protocol scheme \"localhost\""},
        {"", "request error: no host in request URL"},
    };
    for (const auto& c : cases) {
        UseHomeserver(c.homeserverUrl);
        EXPECT_EQ(AbortText(), c.text) << c.homeserverUrl;
    }
    // Checked once for all four: none of these accounts points at the fake, and none may fall back
    // to an earlier URL.
    EXPECT_TRUE(homeserver.Requests().empty());
}

TEST_F(MatrixBotTest, RateLimitedLoginWaitsAndSendsTheSameLoginAgain) {
    UseHomeserver(homeserver.Url("/hs/"));
    homeserver.QueueLoginReplies({RateLimitedReply(1234ms)});
    LogCapture log;
    std::vector<std::size_t> recordsAtPause;
    auto passTime = homeserver.TimePassingPause();
    // Wraps the fake's own pause: first it notes how many records exist at that moment, then it
    // lets the time pass. The captured locals are used only while Send runs.
    Send({.pause = [&](std::chrono::nanoseconds d) {
        recordsAtPause.push_back(log.Records().size());
        passTime(d);
    }});

    EXPECT_EQ(homeserver.Pauses(), Waits({1234ms}));
    ASSERT_EQ(log.Records().size(), 1u);
    EXPECT_THAT(log.Records()[0],
                Record(RateLimitRecord("POST /hs/_matrix/client/r0/login", 1234)));
    EXPECT_THAT(recordsAtPause, ElementsAre(1u));  // the record comes before the wait

    auto requests = homeserver.Requests();
    ASSERT_EQ(requests.size(), 4u);  // two logins, the send, the logout
    // The second login repeats the first one unchanged, under the base path /hs as well.
    for (int i : {0, 1}) {
        EXPECT_EQ(requests[i].method, "POST");
        EXPECT_EQ(requests[i].target, "/hs/_matrix/client/r0/login");
        EXPECT_EQ(requests[i].body, matrixbot::LoginBody("newsbot", "s3cret"));
        EXPECT_FALSE(requests[i].HasHeader("Authorization"));
    }
    // Login 2 answered token-2; the send goes on with it.
    EXPECT_EQ(requests[2].method, "PUT");
    // The fake counts the limited login as well, so the accepted one gets token-2. A token-1 here
    // would mean that the token was not taken from the answer that succeeded.
    EXPECT_EQ(requests[2].Header("Authorization"), "Bearer token-2");
}

TEST_F(MatrixBotTest, RateLimitedSendKeepsItsTransactionIdAndToken) {
    UseHomeserver(homeserver.Url("/hs/"));
    // Two limited answers in a row, each with its own wait. The third send is then answered
    // normally.
    homeserver.QueueSendReplies({RateLimitedReply(2500ms), RateLimitedReply(1400ms)});
    LogCapture log;
    Send({.pause = homeserver.TimePassingPause()});

    auto requests = homeserver.Requests();
    ASSERT_EQ(requests.size(), 5u);  // the login, three sends, the logout
    EXPECT_EQ(requests[0].method, "POST");
    const RecordedRequest& first = requests[1];
    EXPECT_THAT(first.target, MatchesRegex("/hs/_matrix/client/r0/rooms/%21room:localhost/send/"
                                           "m\\.room\\.message/newsbot_[0-9]+_1"));
    for (int i : {2, 3}) {
        EXPECT_EQ(requests[i].method, "PUT");
        // The target contains the transaction id, which must stay the same for a repeat: by the
        // Matrix protocol the homeserver knows a repeated send by it and does not post the message
        // twice.
        EXPECT_EQ(requests[i].target, first.target);
        EXPECT_EQ(requests[i].body, first.body);
        EXPECT_EQ(requests[i].Header("Authorization"), "Bearer token-1");
    }
    EXPECT_EQ(homeserver.Pauses(), Waits({2500ms, 1400ms}));
    // The decoded path, as in the failure texts.
    std::string path = "PUT " + first.path;
    EXPECT_THAT(path, StartsWith("PUT /hs/_matrix/client/r0/rooms/!room:localhost/send/"));
    // The record shows the decoded path, with the exclamation mark itself, while the target on the
    // wire has %21.
    EXPECT_THAT(log.Records(), ElementsAre(Record(RateLimitRecord(path, 2500)),
                                           Record(RateLimitRecord(path, 1400))));
}

TEST_F(MatrixBotTest, RateLimitWaitComesFromTheAnswer) {
    // Takes the reply by value and returns the changed copy, so "bare" can be used for several
    // cases without collecting headers.
    auto withHeader = [](Reply reply, std::string value) {
        reply.headers.emplace_back("retry-after", std::move(value));
        return reply;
    };
    const Reply bare = JsonReply(429, R"({"errcode":"M_LIMIT_EXCEEDED","error":"slow down"})");
    struct Case {
        Reply reply;
        std::chrono::milliseconds wait;
    };
    // A wish is usable from 1000 ms up to the budget of 300000 ms, and without a usable one the
    // wait is 5000 ms. Fractions in the body are cut off, so 1500.9 gives 1500. The header is read
    // as whole seconds with blanks around it allowed, so "  12 " gives 12000, while dates, signs
    // and fractions are not used. Only a retry_after_ms at the top level of the body counts, so a
    // nested one leaves the decision to the header.
    const Case cases[] = {
        {RateLimitedReply(1000ms), 1000ms},
        // Asked for below a second: none asked.
        {RateLimitedReply(999ms), 5000ms},
        {RateLimitedReply(1ms), 5000ms},
        {JsonReply(429, R"({"retry_after_ms":0})"), 5000ms},
        {JsonReply(429, R"({"retry_after_ms":0.5})"), 5000ms},
        {withHeader(bare, "0"), 5000ms},
        {JsonReply(429, R"({"retry_after_ms":1500.9})"), 1500ms},
        {RateLimitedReply(7000ms, RetryHint::HeaderSeconds), 7000ms},
        {withHeader(bare, "  12 "), 12000ms},
        // The body's wish comes before the header's.
        {withHeader(RateLimitedReply(3000ms), "7"), 3000ms},
        // Unusable wishes count as none.
        {withHeader(JsonReply(429, R"({"retry_after_ms":"300"})"), "2"), 2000ms},
        {JsonReply(429, R"({"retry_after_ms":-5})"), 5000ms},
        {JsonReply(429, R"({"retry_after_ms":null})"), 5000ms},
        {withHeader(bare, "Wed, 21 Oct 2015 07:28:00 GMT"), 5000ms},
        {withHeader(bare, "-3"), 5000ms},
        {withHeader(bare, "1.5"), 5000ms},
        {RateLimitedReply(9000ms, RetryHint::None), 5000ms},
        {Reply{.status = 429, .body = "<html>Too Many Requests</html>"}, 5000ms},
        {Reply{.status = 429, .body = "[1]", .contentType = "application/json"}, 5000ms},
        // The whole budget, 5 minutes, at once.
        {RateLimitedReply(300000ms), 300000ms},
        {withHeader(bare, "300"), 300000ms},
        {JsonReply(429, R"({"retry_after_ms":-1e400})"), 5000ms},
        {withHeader(JsonReply(429, R"({"a":{"retry_after_ms":1e400}})"), "2"), 2000ms},
        {JsonReply(429, R"({"a":{"retry_after_ms":100},"retry_after_ms":2000})"), 2000ms},
        {JsonReply(429, R"({"retry_after_ms":[100]})"), 5000ms},
    };
    for (const Case& c : cases) {
        // One limited answer is queued; the login after it is accepted again, so each case has
        // exactly one wait.
        homeserver.QueueLoginReplies({c.reply});
        std::vector<std::chrono::nanoseconds> pauses;
        LogCapture log;
        // Notes the wait and returns at once. Without it, the cases would really sleep, two of
        // them for five minutes each.
        Send({.pause = [&](std::chrono::nanoseconds d) { pauses.push_back(d); }});
        EXPECT_EQ(pauses, Waits({c.wait})) << c.reply.body;
        ASSERT_EQ(log.Records().size(), 1u) << c.reply.body;
        EXPECT_THAT(log.Records()[0],
                    Record(RateLimitRecord("POST /_matrix/client/r0/login", c.wait.count())));
    }
    // Ties the 5000 ms of the table to the constant, so a change of the default is noticed here by
    // name.
    EXPECT_EQ(matrixbot::kRateLimitDefaultWait, 5s);
}

// A 429 that asks for more than is left of the request's budget fails it at
// once, as a passing failure: no wait, no record; a login so limited is the
// exit-2 path.
TEST_F(MatrixBotTest, ARateLimitBeyondTheBudgetFailsAtOnce) {
    auto withHeader = [](Reply reply, std::string value) {
        reply.headers.emplace_back("Retry-After", std::move(value));
        return reply;
    };
    const Reply bare =
        JsonReply(429, R"({"errcode":"M_LIMIT_EXCEEDED","error":"Too Many Requests"})");
    // The first wish is one millisecond over the budget of 300000 ms. The very large ones do not
    // fit the integer types used for durations and must still count as too long, not wrap round to
    // a short or negative wait. In the case with both, the header's 2 s must not replace the
    // oversized wish in the body.
    const Reply cases[] = {
        RateLimitedReply(300001ms),
        RateLimitedReply(3600000ms),
        JsonReply(429, R"({"retry_after_ms":18446744073709551615})"),
        JsonReply(429, R"({"retry_after_ms":1e300})"),
        // Beyond a double's range: still a number, and beyond the budget.
        JsonReply(429, R"({"retry_after_ms":1e400})"),
        withHeader(JsonReply(429, R"({"errcode":"M_LIMIT_EXCEEDED","retry_after_ms":1E400,"x":1})"),
                   "2"),
        withHeader(bare, "301"),
        withHeader(bare, "99999999999999999999999999"),
    };
    for (const Reply& reply : cases) {
        homeserver.ClearRequests();
        homeserver.QueueSendReplies({reply});
        std::vector<std::chrono::nanoseconds> pauses;
        const matrixbot::DeliveryOptions options{
            .pause = [&](std::chrono::nanoseconds d) { pauses.push_back(d); }};
        LogCapture log;
        const Delivery d =
            delivery_support::Deliver(Account(), options, kRoom, delivery_support::Content());
        EXPECT_EQ(d.outcome, Delivery::Outcome::Refused) << reply.body;
        // The cause tells a caller that the failure may pass with time, which the outcome Refused
        // alone does not say.
        EXPECT_EQ(d.cause, matrixbot::Failure::Cause::Passing) << reply.body;
        // Two forms are allowed, since some of these bodies have an errcode and others have just
        // the number, for which the status line is used.
        EXPECT_THAT(d.failure, MatchesRegex(".*: (M_LIMIT_EXCEEDED \\(HTTP 429\\)|429 Too Many "
                                            "Requests).*"))
            << reply.body;
        EXPECT_TRUE(pauses.empty()) << reply.body;
        EXPECT_TRUE(log.Records().empty()) << reply.body;
        EXPECT_EQ(homeserver.Requests().size(), 3u) << "login, one send, logout: " << reply.body;
    }
    // What is left counts: after a wait of 4 min, a 429 asking 61 s fails.
    LogCapture log;
    homeserver.ClearRequests();
    // The budget is 300 s. The first wait takes 240 s of it and leaves 60 s, so the 61 s asked for
    // next are too many, though 61 s would be accepted from a fresh budget. The pause below lets
    // no time pass, so it is the length of the waits that is charged, not time measured on a
    // clock.
    homeserver.QueueSendReplies({RateLimitedReply(240000ms), RateLimitedReply(61000ms)});
    std::vector<std::chrono::nanoseconds> pauses;
    const Delivery d = delivery_support::Deliver(
        Account(), {.pause = [&](std::chrono::nanoseconds w) { pauses.push_back(w); }}, kRoom,
        delivery_support::Content());
    EXPECT_EQ(d.cause, matrixbot::Failure::Cause::Passing);
    // The first wait alone: the second answer ended the send without a pause.
    EXPECT_EQ(pauses, Waits({240000ms}));

    // The same excess on a login leads to an AbortError, since without a token there is no message
    // to give up and go on from.
    homeserver.SetLoginReply(RateLimitedReply(300001ms));
    EXPECT_EQ(AbortText(),
              "failed to POST /_matrix/client/r0/login: M_LIMIT_EXCEEDED (HTTP 429): Too Many "
              "Requests");
}

TEST_F(MatrixBotTest, TenRateLimitedLoginAnswersAbortAsBefore) {
    // Nine are waited out...
    homeserver.QueueLoginReplies(std::vector<Reply>(9, RateLimitedReply(1000ms)));
    {
        LogCapture log;
        Send({.pause = homeserver.TimePassingPause()});
        EXPECT_EQ(log.Records().size(), 9u);
        EXPECT_EQ(homeserver.Requests().size(), 12u);  // ten logins, the send, the logout
    }
    homeserver.ClearRequests();
    // ...the tenth fails the login.
    homeserver.SetLoginReply(RateLimitedReply(1000ms));
    LogCapture log;
    EXPECT_EQ(AbortText({.pause = homeserver.TimePassingPause()}),
              "failed to POST /_matrix/client/r0/login: M_LIMIT_EXCEEDED (HTTP 429): Too Many "
              "Requests");
    // All ten requests are logins: no send, and no logout, follows the failed one.
    EXPECT_EQ(homeserver.Requests().size(),
              static_cast<std::size_t>(matrixbot::kRateLimitMaxAnswers));
    // ClearRequests does not clear the pauses, so the nine from the first part are still counted
    // along with the nine of the second.
    EXPECT_EQ(homeserver.Pauses().size(), 9u + 9u);
    // The tenth answer gets no record, as nothing is waited for after it. It appears in the abort
    // text instead.
    ASSERT_EQ(log.Records().size(), 9u);
    for (const std::string& record : log.Records())
        EXPECT_THAT(record, Record(RateLimitRecord("POST /_matrix/client/r0/login", 1000)));
}

TEST_F(MatrixBotTest, TenRateLimitedSendAnswersLoseTheMessageAsBefore) {
    homeserver.SetSendReply(RateLimitedReply(2000ms, RetryHint::HeaderSeconds));
    LogCapture log;
    Send({.pause = homeserver.TimePassingPause()});  // returns normally
    auto requests = homeserver.Requests();
    ASSERT_EQ(requests.size(), 1u + 10u + 1u);  // the login, ten sends, the logout
    // Indexes 1 to 10 are the sends and 11 is the logout. All ten use the same target and so the
    // same transaction id.
    for (std::size_t i = 2; i < 11; ++i) EXPECT_EQ(requests[i].target, requests[1].target);
    EXPECT_EQ(requests[11].target, "/_matrix/client/r0/logout");
    EXPECT_EQ(homeserver.Pauses(), std::vector<std::chrono::nanoseconds>(9, 2s));
    // Nine records for the waits and a tenth for the lost message. With waits of 2 s they add up
    // to 18 s, so again the count ends the send and not the budget.
    ASSERT_EQ(log.Records().size(), 10u);
    for (std::size_t i = 0; i < 9; ++i)
        EXPECT_THAT(log.Records()[i], Record(RateLimitRecord("PUT " + requests[1].path, 2000)));
    EXPECT_THAT(log.Records()[9],
                Record("failed to send message failed to PUT " + requests[1].path +
                       ": M_LIMIT_EXCEEDED (HTTP 429): Too Many Requests"));
}

TEST_F(MatrixBotTest, AStatusThatWillNotPassEndsTheSendAtOnce) {
    // A 501 after a 429 ends the send like any 501: of the 5xx only 500, 502,
    // 503 and 504 are tried again (delivery_test).
    for (const std::vector<Reply>& script :
         {std::vector<Reply>{JsonReply(501, "")},
          std::vector<Reply>{RateLimitedReply(10ms), JsonReply(501, "")}}) {
        homeserver.ClearRequests();
        homeserver.QueueSendReplies(script);
        std::vector<std::chrono::nanoseconds> pauses;
        LogCapture log;
        // The wish of 10 ms in the second script is below a second, so the default wait applies.
        // The pause merely notes it, which keeps the test fast.
        Send({.pause = [&](std::chrono::nanoseconds d) { pauses.push_back(d); }});
        auto requests = homeserver.Requests();
        // The login, one send for each reply in the script, and the logout.
        ASSERT_EQ(requests.size(), 1u + script.size() + 1u);
        // There is a wait after each answer except the last, the 501: none for the first script
        // and one for the second.
        EXPECT_EQ(pauses.size(), script.size() - 1);
        // ASSERT, because back() on an empty list is undefined behaviour. In the second script the
        // record of the wait comes first, so the failure is looked for at the end.
        ASSERT_FALSE(log.Records().empty());
        EXPECT_THAT(log.Records().back(), Record("failed to send message failed to PUT " +
                                                 requests[1].path + ": 501 Not Implemented"));
    }
}

TEST_F(MatrixBotTest, DefaultPauseSleeps) {
    homeserver.QueueLoginReplies({RateLimitedReply(1000ms)});
    LogCapture log;
    auto start = std::chrono::steady_clock::now();
    // No pause is given, so the delivery really sleeps. A second is the shortest wish that is
    // honoured, so a shorter one would make this test longer: it would wait the default 5 s.
    Send();
    EXPECT_GE(std::chrono::steady_clock::now() - start, 1000ms);
    // Two logins, the send and the logout: the delivery went on normally after the sleep.
    EXPECT_EQ(homeserver.Requests().size(), 4u);
}

// The fake's limit as a homeserver with its default settings has it: a burst
// of logins, then one every few minutes. Every message still goes out.
TEST_F(MatrixBotTest, MessagesGetThroughAHomeserversLoginLimit) {
    homeserver.LimitLogins({.burst = 2, .interval = 150s});
    homeserver.LimitSends({.burst = 1, .interval = 2s, .hint = RetryHint::HeaderSeconds});
    LogCapture log;
    // The fake's clock moves through these pauses, so the limits below are reckoned on simulated
    // time and the test does not wait for minutes.
    const matrixbot::DeliveryOptions options{.pause = homeserver.TimePassingPause()};
    for (int i = 0; i < 4; ++i) Send(options);

    // The send's wait of 2 s counts towards the next login's.
    EXPECT_EQ(homeserver.Pauses(), Waits({2s, 148s, 150s}));
    EXPECT_EQ(homeserver.LimitedAnswers(), 3);
    std::vector<std::string> methods;
    for (const auto& r : homeserver.Requests()) methods.push_back(r.method);
    // Each message ends with its logout (not under the login limit).
    EXPECT_THAT(methods, ElementsAre("POST", "PUT", "POST",          //
                                     "POST", "PUT", "PUT", "POST",   //
                                     "POST", "POST", "PUT", "POST",  //
                                     "POST", "POST", "PUT", "POST"));
    ASSERT_EQ(log.Records().size(), 3u);
    // The path holds a transaction id with the current time, so this record is checked in parts,
    // while the two login records are compared in full.
    EXPECT_THAT(log.Records()[0], HasSubstr("/send/m.room.message/"));
    EXPECT_THAT(log.Records()[0], HasSubstr("): trying again in 2000 ms"));
    EXPECT_THAT(log.Records()[1], Record(RateLimitRecord("POST /_matrix/client/r0/login", 148000)));
    EXPECT_THAT(log.Records()[2], Record(RateLimitRecord("POST /_matrix/client/r0/login", 150000)));
}

TEST_F(MatrixBotTest, DecoderErrorsQuoteNoPartOfTheBody) {
    struct Case {
        std::string body;
        std::string secret;
    };
    // Each body breaks the decoder in a different way: a string cut short, a control character, a
    // byte that is not UTF-8, half a surrogate pair, a value without quotes and a number out of
    // range. The second field is a piece of the body that must not turn up in the error.
    const Case cases[] = {
        {R"({"access_token":"syt_c2VjcmV0_leaked)", "c2VjcmV0"},
        {"{\"access_token\":\"syt_c2VjcmV0\x01\"}", "c2VjcmV0"},
        {"{\"access_token\":\"syt_c2VjcmV0\xff\"}", "c2VjcmV0"},
        {R"({"access_token":"syt_c2VjcmV0\uD800"})", "c2VjcmV0"},
        {R"({"access_token":syt_c2VjcmV0})", "c2VjcmV0"},
        {R"({"n":1e99999})", "99999"},
    };
    for (const Case& c : cases) {
        homeserver.SetLoginReply(JsonReply(200, c.body));
        std::string text = AbortText();
        EXPECT_THAT(text, StartsWith("failed to unmarshal response body: ")) << c.body;
        EXPECT_THAT(text, testing::Not(HasSubstr(c.secret))) << text;
        // The JSON library ends its syntax errors with "last read" and the text it had just taken
        // in, which here would be the token. The whole phrase has to be gone, not just the piece
        // searched for above.
        EXPECT_THAT(text, testing::Not(HasSubstr("last read"))) << text;
    }
    homeserver.SetLoginReply(JsonReply(200, cases[0].body));
    // The position and the reason are kept, as they help and give nothing away. The body is 36
    // bytes long, so the missing quote is noticed at column 37, at the end of the input.
    EXPECT_EQ(AbortText(),
              "failed to unmarshal response body: [json.exception.parse_error.101] parse error at "
              "line 1, column 37: syntax error while parsing value - invalid string: missing "
              "closing quote");
}

TEST_F(MatrixBotTest, AnswersOverTheLimitFailUnread) {
    // The text names the limit and nothing of what was received, in line with the rule for decoder
    // errors.
    const std::string tooLarge =
        "failed to read response body: response body exceeds the limit of 64 bytes";
    // A login answer of exactly the limit is read; one byte more is not.
    std::string token = R"({"access_token":"syt_c2VjcmV0","user_id":"@b:l","device_id":"D")";
    // Blanks before the closing brace fill the body up to the limit without changing its meaning.
    // The opening part has 63 bytes, so no blank is needed and the brace makes 64. It must not get
    // longer than that, or the unsigned subtraction wraps round.
    std::string atLimit = token + std::string(64 - token.size() - 1, ' ') + "}";
    ASSERT_EQ(atLimit.size(), 64u);
    const matrixbot::DeliveryOptions small{.homeserverAnswerMaxBytes = 64};
    struct Case {
        Reply reply;
        std::string abortText;  // empty: the login succeeds
    };
    // The size comes before the status: a refusal or a rate limit whose body is too large gives
    // the size failure, not the errcode text or a wait. Blanks count too, so one more after a
    // complete object is already too many.
    const Case cases[] = {
        {JsonReply(200, atLimit), ""},
        {JsonReply(200, atLimit + " "), tooLarge},
        {JsonReply(403,
                   R"({"errcode":"M_FORBIDDEN","error":"c2VjcmV0)" + std::string(60, 'x') + "\"}"),
         tooLarge},
        // A rate limit answer that never ends is not waited out.
        {Reply{.status = 429,
               .body = R"({"retry_after_ms":1,"c2VjcmV0":")",
               .contentType = "application/json",
               .endlessChunks = true},
         tooLarge},
        {Reply{.body = "c2VjcmV0", .endlessChunks = true}, tooLarge},
    };
    for (const Case& c : cases) {
        homeserver.SetLoginReply(c.reply);
        homeserver.ClearRequests();
        // The limit holds for the answers to all the requests of a message. At exactly 64 bytes
        // the login is read, and the send and logout follow as usual.
        if (c.abortText.empty()) {
            LogCapture log;
            Send(small);
            EXPECT_TRUE(log.Records().empty()) << c.reply.body;
            EXPECT_EQ(homeserver.Requests().size(), 3u) << c.reply.body;
            continue;
        }
        EXPECT_EQ(AbortText(small), c.abortText) << c.reply.body;
        EXPECT_EQ(homeserver.Requests().size(), 1u) << c.reply.body;
    }

    // The send: the message is lost with the usual record.
    homeserver.SetLoginReply(JsonReply(200, atLimit));
    // The login answer fits, so the endless body hits the send. It is cut off at the limit instead
    // of being read for ever.
    homeserver.SetSendReply(Reply{.body = "c2VjcmV0", .endlessChunks = true});
    LogCapture log;
    Send(small);
    ASSERT_EQ(log.Records().size(), 1u);
    EXPECT_THAT(log.Records()[0], Record("failed to send message " + tooLarge));
}

TEST_F(MatrixBotTest, AnEndlessAnswerStopsAtOneMebibyte) {
    // Pins the default used when the options do not set a limit. 1024 * 1024 is the 1048576 in the
    // text below.
    EXPECT_EQ(matrixbot::kHomeserverAnswerMaxBytes, 1024u * 1024u);
    homeserver.SetLoginReply(
        Reply{.status = 429, .body = std::string(4096, '{'), .endlessChunks = true});
    EXPECT_EQ(AbortText(),
              "failed to read response body: response body exceeds the limit of 1048576 bytes");
}

// The answer to a send may be cut short like that of a login. Its error goes to the log instead of
// an AbortError, and the log must not repeat the body either.
TEST_F(MatrixBotTest, SendDecoderErrorQuotesNoPartOfTheBody) {
    homeserver.SetSendReply(JsonReply(200, R"({"event_id":"$c2VjcmV0)"));
    LogCapture log;
    Send();
    ASSERT_EQ(log.Records().size(), 1u);
    EXPECT_THAT(log.Records()[0], HasSubstr("failed to send message failed to unmarshal response "
                                            "body: [json.exception.parse_error.101] parse error"));
    EXPECT_THAT(log.Records()[0], testing::Not(HasSubstr("c2VjcmV0")));
}

// What a page check holds while it calls SendMessage: something that must be
// released before the process ends.
class ReleaseProbe {
  public:
    explicit ReleaseProbe(const char* name) : name_(name) {}
    // Writes straight to the file descriptor, with no stream buffer in between, so the line is out
    // in its place before the process ends. The death tests read the child's standard error.
    ~ReleaseProbe() {
        std::string line = std::string("released ") + name_ + "\n";
        (void)!write(STDERR_FILENO, line.data(), line.size());
    }

  private:
    // Not owned. The probes are given string literals, which outlive them.
    const char* name_;
};

void PageCheck(const matrixbot::DeliveryOptions& options) {
    // Locals are destroyed in the reverse order of their declaration, so when the exception leaves
    // this function the lines come out as statement, handle, body. ReleasesThenAbortLine expects
    // just that order.
    ReleaseProbe body("body");
    ReleaseProbe handle("handle");
    ReleaseProbe statement("statement");
    SendTheMessage(options);
}

// What main does with the error.
void RunLikeMain(const matrixbot::DeliveryOptions& options = {}) {
    try {
        PageCheck(options);
    } catch (const matrixbot::AbortError& e) {
        // The handler runs after the stack has been unwound, so the probes have written their
        // lines by now. Ending the process at the place of the failure instead would skip their
        // destructors. When no AbortError comes, the function returns and EXPECT_EXIT fails, as
        // the child did not exit.
        matrixbot::AbortProcess(e);
    }
}

// The releases in order, then the abort line, then at least one stack frame.
testing::Matcher<const std::string&> ReleasesThenAbortLine(std::string text) {
    std::string line = "abort: " + text + "\n";
    // The line is captured by value, because the matcher is used after this function has returned.
    return testing::Truly([line](const std::string& err) {
        std::size_t releases = err.find("released statement\nreleased handle\nreleased body\n");
        std::size_t abort = err.find(line);
        // Both texts must be present before their positions are compared, since find gives npos
        // when there is no match. The search for a frame address starts behind the abort line, so
        // one printed earlier does not count.
        return releases != std::string::npos && abort != std::string::npos && releases < abort &&
               err.find("[0x", abort + line.size()) != std::string::npos;
    });
}

TEST_F(MatrixBotTest, RefusedLoginEndsTheProcessAfterTheCallersReleases) {
    homeserver.SetLoginReply(
        JsonReply(403, R"({"errcode":"M_FORBIDDEN","error":"Invalid password"})"));
    // The exit code and the output are both checked: the child must end with 2, and its standard
    // error must satisfy the matcher. The reply set above is in force in the child too, as it runs
    // the test from the top.
    EXPECT_EXIT(
        RunLikeMain(), testing::ExitedWithCode(2),
        ReleasesThenAbortLine(
            "failed to POST /_matrix/client/r0/login: M_FORBIDDEN (HTTP 403): Invalid password"));
}

TEST_F(MatrixBotTest, UnparsableHomeserverUrlEndsTheProcess) {
    UseHomeserver("https://hs.example/%");
    // No request is made on this path, yet the releases, the abort line and the exit code are the
    // same as for a refused login.
    EXPECT_EXIT(RunLikeMain(), testing::ExitedWithCode(2),
                ReleasesThenAbortLine(url::Parse("https://hs.example/%").error()));
}

TEST_F(MatrixBotTest, TenRateLimitedLoginAnswersEndTheProcess) {
    homeserver.SetLoginReply(JsonReply(429, R"({"errcode":"M_LIMIT_EXCEEDED","error":"Too Many )"
                                            R"(Requests","retry_after_ms":1000})"));
    // The pause does nothing, so the nine waits cost no time in the child. A captureless lambda
    // will do, since what happens in the child cannot be handed back to the parent.
    EXPECT_EXIT(RunLikeMain({.pause = [](std::chrono::nanoseconds) {}}), testing::ExitedWithCode(2),
                ReleasesThenAbortLine("failed to POST /_matrix/client/r0/login: M_LIMIT_EXCEEDED "
                                      "(HTTP 429): Too Many Requests"));
}

TEST_F(MatrixBotTest, CutLoginAnswerLeavesTheTokenOutOfTheAbortLine) {
    homeserver.SetLoginReply(JsonReply(200, R"({"access_token":"syt_c2VjcmV0_leaked)"));
    // The second matcher looks at everything the child wrote to standard error, the stack frames
    // included, not just at the abort line.
    EXPECT_EXIT(RunLikeMain(), testing::ExitedWithCode(2),
                testing::AllOf(ReleasesThenAbortLine(
                                   "failed to unmarshal response body: "
                                   "[json.exception.parse_error.101] parse error at line 1, "
                                   "column 37: syntax error while parsing value - invalid string: "
                                   "missing closing quote"),
                               testing::Not(HasSubstr("c2VjcmV0"))));
}

}  // namespace
