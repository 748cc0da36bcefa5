#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "matrix-bot/content.hpp"
#include "matrix-bot/matrix-bot.hpp"
#include "modules/config.hpp"
#include "modules/http.hpp"
#include "modules/log.hpp"
#include "support/fake-homeserver.hpp"
#include "support/test-pki.hpp"

namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::MatchesRegex;
using testing::StartsWith;
using testing_support::FakeHomeserver;
using testing_support::JsonReply;
using testing_support::RecordedRequest;
using testing_support::Reply;

constexpr const char* kRoom = "!room:localhost";
constexpr const char* kLoginPath = "/_matrix/client/r0/login";

// Collects log records while it lives.
class LogCapture {
  public:
    LogCapture() {
        logger::SetSink([this](std::string_view record) { records_.emplace_back(record); });
    }
    ~LogCapture() { logger::SetSink({}); }
    const std::vector<std::string>& Records() const { return records_; }

  private:
    std::vector<std::string> records_;
};

class MatrixBotTest : public testing::Test {
  protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        http::SetCaFile(testing_support::SharedCa().CaFile());
        saved_ = config::Cfg.Bot;
        UseHomeserver(homeserver.Url());
    }
    void TearDown() override { config::Cfg.Bot = saved_; }

    static void UseHomeserver(std::string url, std::string user = "newsbot",
                              std::string password = "s3cret") {
        config::Cfg.Bot = {std::move(url), std::move(user), std::move(password)};
    }

    static void Send(const matrixbot::DeliveryOptions& options = {}) {
        matrixbot::SendMessage(options, kRoom, "Topic", "Title", "Text", "https://example.org/1");
    }

    // The failure text SendMessage aborts with; fails the test when it returns.
    static std::string AbortText(const matrixbot::DeliveryOptions& options = {}) {
        try {
            Send(options);
        } catch (const matrixbot::AbortError& e) {
            return e.Text();
        }
        ADD_FAILURE() << "SendMessage returned";
        return {};
    }

    FakeHomeserver homeserver;

  private:
    config::Bot saved_;
};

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
        const char* url;
        const char* path;
    };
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
        matrixbot::NewClientResult created = matrixbot::NewClient(c.homeserverUrl);
        ASSERT_TRUE(created.client) << c.homeserverUrl << ": " << created.error;
        matrixbot::RequestTarget target =
            matrixbot::BuildRequestTarget(created.client->baseUrl, {"login"});
        EXPECT_EQ(target.url, c.url) << c.homeserverUrl;
        EXPECT_EQ(target.path, c.path) << c.homeserverUrl;
    }
}

TEST(MatrixRequestTarget, EachSegmentIsEncodedOnItsOwn) {
    url::Url base = matrixbot::NewClient("https://hs.example/").client->baseUrl;
    matrixbot::RequestTarget send = matrixbot::BuildRequestTarget(
        base, {"rooms", "!abc:hs.example", "send", "m.room.message", "newsbot_1_1"});
    EXPECT_EQ(send.url,
              "https://hs.example/_matrix/client/r0/rooms/%21abc:hs.example/send/m.room.message/"
              "newsbot_1_1");
    EXPECT_EQ(send.path,
              "/_matrix/client/r0/rooms/!abc:hs.example/send/m.room.message/newsbot_1_1");

    matrixbot::RequestTarget odd =
        matrixbot::BuildRequestTarget(base, {"rooms", "", "send", "a/b?c#d %", "x"});
    EXPECT_EQ(odd.url, "https://hs.example/_matrix/client/r0/rooms//send/a%2Fb%3Fc%23d%20%25/x");
    EXPECT_EQ(odd.path, "/_matrix/client/r0/rooms//send/a/b?c#d %/x");
}

TEST(MatrixClient, UnparsableHomeserverUrlGivesTheParserError) {
    for (const char* bad : {"127.0.0.1:8008", "https://hs.example/%zz", "%", "https://hs:8448x"}) {
        matrixbot::NewClientResult created = matrixbot::NewClient(bad);
        EXPECT_FALSE(created.client) << bad;
        EXPECT_EQ(created.error, url::Parse(bad).error) << bad;
    }
}

TEST(MatrixClient, TransactionIdsCountFromOne) {
    matrixbot::Client client = *matrixbot::NewClient("https://hs.example").client;
    EXPECT_THAT(matrixbot::NextTransactionId(client), MatchesRegex("newsbot_[0-9]{19}_1"));
    EXPECT_THAT(matrixbot::NextTransactionId(client), MatchesRegex("newsbot_[0-9]{19}_2"));
}

TEST_F(MatrixBotTest, LogsInThenSendsTheComposedContent) {
    Send();
    auto requests = homeserver.Requests();
    ASSERT_EQ(requests.size(), 2u);

    const RecordedRequest& login = requests[0];
    EXPECT_EQ(login.method, "POST");
    EXPECT_EQ(login.target, kLoginPath);
    EXPECT_EQ(login.body, matrixbot::LoginBody("newsbot", "s3cret"));
    EXPECT_EQ(login.Header("User-Agent"), "newsbot/0.1.0");
    EXPECT_EQ(login.Header("Content-Type"), "application/json");
    EXPECT_FALSE(login.HasHeader("Authorization"));

    const RecordedRequest& send = requests[1];
    EXPECT_EQ(send.method, "PUT");
    EXPECT_THAT(send.target,
                MatchesRegex("/_matrix/client/r0/rooms/%21room:localhost/send/m\\.room\\.message/"
                             "newsbot_[0-9]+_1"));
    EXPECT_EQ(send.body, matrixbot::ContentJson(matrixbot::ComposeMessage(
                             "Topic", "Title", "Text", "https://example.org/1")));
    EXPECT_EQ(send.Header("User-Agent"), "newsbot/0.1.0");
    EXPECT_EQ(send.Header("Content-Type"), "application/json");
    EXPECT_EQ(send.Header("Authorization"), "Bearer token-1");
}

TEST_F(MatrixBotTest, LoginBodyFollowsTheAccount) {
    struct Case {
        const char* user;
        const char* password;
    };
    for (const Case& c : {Case{"bot", "pw"}, Case{"", "pw"}, Case{"bot", ""}}) {
        UseHomeserver(homeserver.Url(), c.user, c.password);
        Send();
    }
    auto requests = homeserver.Requests();
    ASSERT_EQ(requests.size(), 6u);
    EXPECT_EQ(
        requests[0].body,
        R"({"type":"m.login.password","identifier":{"type":"m.id.user","user":"bot"},"password":"pw"})");
    EXPECT_EQ(requests[2].body,
              R"({"type":"m.login.password","identifier":{"type":"m.id.user"},"password":"pw"})");
    EXPECT_EQ(requests[4].body,
              R"({"type":"m.login.password","identifier":{"type":"m.id.user","user":"bot"}})");
}

TEST_F(MatrixBotTest, BasePathAndQueryGoWithEveryRequest) {
    for (const char* base : {"/hs/?z=1&a=b%20c", "/hs?z=1&a=b%20c"}) {
        UseHomeserver(homeserver.Url(base));
        Send();
    }
    auto requests = homeserver.Requests();
    ASSERT_EQ(requests.size(), 4u);
    for (std::size_t i = 0; i < 4; i += 2) {
        EXPECT_EQ(requests[i].target, "/hs/_matrix/client/r0/login?a=b+c&z=1");
        EXPECT_THAT(requests[i + 1].target,
                    MatchesRegex("/hs/_matrix/client/r0/rooms/%21room:localhost/send/"
                                 "m\\.room\\.message/newsbot_[0-9]+_1\\?a=b\\+c&z=1"));
    }
}

TEST_F(MatrixBotTest, EveryMessageLogsInAfreshOnOnePooledConnection) {
    Send();
    Send();
    auto requests = homeserver.Requests();
    ASSERT_EQ(requests.size(), 4u);
    std::vector<std::string> methods;
    for (const auto& r : requests) methods.push_back(r.method);
    EXPECT_THAT(methods, ElementsAre("POST", "PUT", "POST", "PUT"));
    EXPECT_EQ(requests[1].Header("Authorization"), "Bearer token-1");
    EXPECT_EQ(requests[3].Header("Authorization"), "Bearer token-2");
    EXPECT_THAT(requests[1].target, MatchesRegex(".*/newsbot_[0-9]+_1"));
    EXPECT_THAT(requests[3].target, MatchesRegex(".*/newsbot_[0-9]+_1"));
    EXPECT_NE(requests[1].target, requests[3].target);
    EXPECT_EQ(homeserver.ConnectionCount(), 1u);
}

TEST_F(MatrixBotTest, RefusedLoginAbortsWithTheErrcodeText) {
    homeserver.SetLoginReply(
        JsonReply(403, R"({"errcode":"M_FORBIDDEN","error":"Invalid username or password"})"));
    EXPECT_EQ(AbortText(),
              "failed to POST /_matrix/client/r0/login: M_FORBIDDEN (HTTP 403): Invalid username "
              "or password");
    EXPECT_EQ(homeserver.Requests().size(), 1u);
}

TEST_F(MatrixBotTest, ErrorBodiesWithoutUsableErrcode) {
    struct Case {
        int status;
        std::string body;
        std::string text;
    };
    const std::string prefix = "failed to POST /hs/_matrix/client/r0/login: ";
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
    std::size_t expectedRequests = 0;
    for (const auto& c : cases) {
        homeserver.SetLoginReply(JsonReply(c.status, c.body));
        EXPECT_EQ(AbortText(), c.text) << c.status << " " << c.body;
        // No second attempt, not even for 502, 503 and 504.
        EXPECT_EQ(homeserver.Requests().size(), ++expectedRequests) << c.status;
    }
}

TEST_F(MatrixBotTest, UndecodableLoginResponsesAbort) {
    struct Case {
        Reply reply;
        std::string textStart;
    };
    const Case cases[] = {
        {JsonReply(200, "<html></html>"), "failed to unmarshal response body: "},
        {JsonReply(200, "[1]"), "failed to unmarshal response body: expected a JSON object"},
        {JsonReply(200, R"({"access_token":5})"), "failed to unmarshal response body: "},
        {Reply{.body = std::string(3000, '{'), .contentType = "application/json", .cutAfter = 10},
         "failed to read response body: "},
    };
    for (const auto& c : cases) {
        homeserver.SetLoginReply(c.reply);
        EXPECT_THAT(AbortText(), StartsWith(c.textStart)) << c.reply.body;
    }
}

TEST_F(MatrixBotTest, LoginWithoutTokenSendsWithoutAuthorization) {
    homeserver.SetLoginReply(JsonReply(200, R"({"user_id":"@bot:localhost"})"));
    homeserver.SetSendReply(
        JsonReply(401, R"({"errcode":"M_MISSING_TOKEN","error":"Missing access token"})"));
    LogCapture log;
    Send();
    auto requests = homeserver.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_FALSE(requests[1].HasHeader("Authorization"));
    ASSERT_EQ(log.Records().size(), 1u);
    EXPECT_THAT(log.Records()[0],
                MatchesRegex("[0-9/]{10} [0-9:]{8} failed to send message failed to PUT "
                             "/_matrix/client/r0/rooms/!room:localhost/send/m\\.room\\.message/"
                             "newsbot_[0-9]+_1: M_MISSING_TOKEN \\(HTTP 401\\): Missing access "
                             "token\n"));
}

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
        {JsonReply(200, R"({"event_id":1})"),
         "failed to unmarshal response body: \"event_id\" is number, not a string"},
    };
    for (const auto& c : cases) {
        homeserver.SetSendReply(c.reply);
        std::size_t before = homeserver.Requests().size();
        LogCapture log;
        Send();  // returns normally
        EXPECT_EQ(homeserver.Requests().size(), before + 2) << c.reply.body;
        ASSERT_EQ(log.Records().size(), 1u) << c.reply.body;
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
    const matrixbot::DeliveryOptions shortLimit{.requestTimeLimit = 300ms};

    homeserver.SetSendReply(Reply{.stall = true});
    {
        LogCapture log;
        Send(shortLimit);
        ASSERT_EQ(log.Records().size(), 1u);
        EXPECT_THAT(log.Records()[0], HasSubstr("failed to send message request error: "));
    }

    homeserver.SetLoginReply(Reply{.stall = true});
    EXPECT_THAT(AbortText(shortLimit), StartsWith("request error: "));
}

TEST_F(MatrixBotTest, HomeserverUrlsThatCannotWork) {
    struct Case {
        const char* homeserverUrl;
        std::string text;
    };
    const Case cases[] = {
        {"127.0.0.1:8008", url::Parse("127.0.0.1:8008").error},
        {"https://hs.example/%2", url::Parse("https://hs.example/%2").error},
        {"localhost:8448", "request error: unsupported protocol scheme \"localhost\""},
        {"", "request error: no host in request URL"},
    };
    for (const auto& c : cases) {
        UseHomeserver(c.homeserverUrl);
        EXPECT_EQ(AbortText(), c.text) << c.homeserverUrl;
    }
    EXPECT_TRUE(homeserver.Requests().empty());
}

// What a page check holds while it calls SendMessage: something that must be
// released before the process ends.
class ReleaseProbe {
  public:
    explicit ReleaseProbe(const char* name) : name_(name) {}
    ~ReleaseProbe() {
        std::string line = std::string("released ") + name_ + "\n";
        (void)!write(STDERR_FILENO, line.data(), line.size());
    }

  private:
    const char* name_;
};

void PageCheck() {
    ReleaseProbe body("body");
    ReleaseProbe handle("handle");
    ReleaseProbe statement("statement");
    matrixbot::SendMessage(kRoom, "Topic", "Title", "Text", "https://example.org/1");
}

// What main does with the error.
void RunLikeMain() {
    try {
        PageCheck();
    } catch (const matrixbot::AbortError& e) {
        matrixbot::AbortProcess(e);
    }
}

// The releases in order, then the abort line, then at least one stack frame.
testing::Matcher<const std::string&> ReleasesThenAbortLine(std::string text) {
    std::string line = "abort: " + text + "\n";
    return testing::Truly([line](const std::string& err) {
        std::size_t releases = err.find("released statement\nreleased handle\nreleased body\n");
        std::size_t abort = err.find(line);
        return releases != std::string::npos && abort != std::string::npos && releases < abort &&
               err.find("[0x", abort + line.size()) != std::string::npos;
    });
}

TEST_F(MatrixBotTest, RefusedLoginEndsTheProcessAfterTheCallersReleases) {
    homeserver.SetLoginReply(
        JsonReply(403, R"({"errcode":"M_FORBIDDEN","error":"Invalid password"})"));
    EXPECT_EXIT(
        RunLikeMain(), testing::ExitedWithCode(2),
        ReleasesThenAbortLine(
            "failed to POST /_matrix/client/r0/login: M_FORBIDDEN (HTTP 403): Invalid password"));
}

TEST_F(MatrixBotTest, UnparsableHomeserverUrlEndsTheProcess) {
    UseHomeserver("https://hs.example/%");
    EXPECT_EXIT(RunLikeMain(), testing::ExitedWithCode(2),
                ReleasesThenAbortLine(url::Parse("https://hs.example/%").error));
}

}  // namespace
