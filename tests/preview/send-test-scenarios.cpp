// newsbot-preview --send-test against the fake homeserver: one message of the
// bot's form into each check's room, delivered as the bot delivers; nothing
// else requested, no page fetched, no data.db made.

#include "scenario.hpp"

namespace e2e {
namespace {

using ::testing::ElementsAreArray;

const std::string kConfig = TwoPageConfig("07:00", "08:00", R"('sec"ret <&> \ pw')");

constexpr const char* kLoginBody =
    R"json({"type":"m.login.password","identifier":{"type":"m.id.user","user":"newsbot"},"password":"sec\"ret \u003c\u0026\u003e \\ pw"})json";

// The test messages: the check's topic, the test title and text, and the
// check's page address as the link, composed as every message of the bot.
constexpr const char* kSchoolTestMessage =
    R"json({"msgtype":"m.text","body":"Thema: Nordwald-Schule - Aktuelles \n#### Testnachricht von newsbot\nWenn diese Nachricht ankommt, kann newsbot in diesen Raum schreiben.\nhttps://nordwald-schule.de","format":"org.matrix.custom.html","formatted_body":"Thema: Nordwald-Schule - Aktuelles \u003ch4\u003eTestnachricht von newsbot\u003c/h4\u003eWenn diese Nachricht ankommt, kann newsbot in diesen Raum schreiben.\u003cbr\u003ehttps://nordwald-schule.de"})json";
constexpr const char* kTownTestMessage =
    R"json({"msgtype":"m.text","body":"Thema: Talbrunn - Aktuelles \n#### Testnachricht von newsbot\nWenn diese Nachricht ankommt, kann newsbot in diesen Raum schreiben.\nhttps://www.talbrunn.de/aktuelles","format":"org.matrix.custom.html","formatted_body":"Thema: Talbrunn - Aktuelles \u003ch4\u003eTestnachricht von newsbot\u003c/h4\u003eWenn diese Nachricht ankommt, kann newsbot in diesen Raum schreiben.\u003cbr\u003ehttps://www.talbrunn.de/aktuelles"})json";

// One request as a test send must make it.
struct Expected {
    std::string method;
    std::string targetPattern;  // the whole target, an extended regular expression
    std::string authorization;  // empty: none
    std::string body;
};

// One test message into a room (as it appears in the path).
struct TestMessage {
    std::string roomInPath;
    std::string content;
};

// The requests of one test send: one login, the messages with its token
// (each with the next transaction counter), one logout.
std::vector<Expected> OneLogin(int login, const std::vector<TestMessage>& messages) {
    const std::string token = "Bearer token-" + std::to_string(login);
    std::vector<Expected> want = {{"POST", "/_matrix/client/r0/login", "", kLoginBody}};
    int counter = 0;
    for (const TestMessage& m : messages)
        want.push_back({"PUT",
                        "/_matrix/client/r0/rooms/" + m.roomInPath +
                            "/send/m\\.room\\.message/newsbot_[0-9]+_" + std::to_string(++counter),
                        token, m.content});
    want.push_back({"POST", "/_matrix/client/r0/logout", token, "{}"});
    return want;
}

void ExpectRequests(const std::vector<Request>& got, const std::vector<Expected>& want) {
    ASSERT_EQ(got.size(), want.size()) << [&] {
        std::string out;
        for (const auto& r : got) out += "\n  " + r.method + " " + r.host + r.target;
        return out;
    }();
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE("request " + std::to_string(i + 1) + ": " + got[i].method + " " +
                     got[i].target);
        EXPECT_EQ(got[i].host, kHomeserverHost);
        EXPECT_EQ(got[i].method, want[i].method);
        EXPECT_TRUE(MatchWhole(want[i].targetPattern, got[i].target).has_value());
        EXPECT_EQ(got[i].Header("Authorization").value_or(""), want[i].authorization);
        EXPECT_EQ(got[i].Header("Content-Type"), "application/json");
        EXPECT_EQ(got[i].body, want[i].body);
    }
}

class SendTest : public EndToEnd {
  protected:
    FakeServer& Homeserver(int loginStatus = 200) {
        FakeServer::Options options;
        options.schoolPage = Fixture("nordwald-schule.html");
        options.townPage = Fixture("talbrunn-aktuelles.html");
        options.loginStatus = loginStatus;
        FakeServer& server = StartServer("sites", options);
        MapHosts({{"127.0.0.1", kAllHosts}});
        Trust(server);
        WriteConfig(kConfig);
        return server;
    }

    // Runs the preview with `args`; checks that it left nothing behind.
    Ran Preview(std::vector<std::string> args) {
        args.insert(args.begin(), NEWSBOT_PREVIEW_BINARY);
        Ran ran = RunToEnd(args);
        for (const auto& entry : fs::directory_iterator(WorkDir()))
            EXPECT_EQ(entry.path().filename(), "config.yaml") << "left behind";
        return ran;
    }
};

TEST_F(SendTest, OneMessageOfTheBotsFormIntoEachChecksRoom) {
    FakeServer& server = Homeserver();
    Ran ran = Preview({"--send-test"});
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.out,
              "school: sent to !schoolnews:newsbot.test, event ID $event1\n"
              "talbrunn: sent to !townnews:newsbot.test, event ID $event2\n");
    EXPECT_EQ(ran.err, "");
    // One login for both messages.
    ExpectRequests(server.Requests(),
                   OneLogin(1, {{"%21schoolnews:newsbot\\.test", kSchoolTestMessage},
                                {"%21townnews:newsbot\\.test", kTownTestMessage}}));

    // A check named alone gets the one message, into its own room.
    const std::size_t before = server.Requests().size();
    ran = Preview({"--send-test", "talbrunn"});
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.out, "talbrunn: sent to !townnews:newsbot.test, event ID $event3\n");
    const auto requests = server.Requests();
    ExpectRequests({requests.begin() + static_cast<std::ptrdiff_t>(before), requests.end()},
                   OneLogin(2, {{"%21townnews:newsbot\\.test", kTownTestMessage}}));
}

TEST_F(SendTest, RefusedLoginIsExitStatus1WithTheHomeserversText) {
    FakeServer& server = Homeserver(403);
    Ran ran = Preview({"--send-test", "school"});
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.out,
              "school: not sent to !schoolnews:newsbot.test: failed to POST "
              "/_matrix/client/r0/login: M_FORBIDDEN (HTTP 403): Invalid username or password\n");
    EXPECT_EQ(ran.err, "") << "no abort line, no stack dump";
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/_matrix/client/r0/login");

    // With another option it is wrong usage, and nothing is requested.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--send-test", "--json"}, {"--send-test", "--page", "school=config.yaml"}}) {
        ran = Preview(args);
        EXPECT_EQ(ran.status, 2) << args.back();
        EXPECT_EQ(ran.out, "");
    }
    EXPECT_EQ(server.Requests().size(), 1u);

    // Both checks: one login, refused, whose text each check's line gives.
    ran = Preview({"--send-test"});
    EXPECT_EQ(ran.status, 1);
    const std::string refused =
        "failed to POST /_matrix/client/r0/login: M_FORBIDDEN (HTTP 403): Invalid username or "
        "password\n";
    EXPECT_EQ(ran.out, "school: not sent to !schoolnews:newsbot.test: " + refused +
                           "talbrunn: not sent to !townnews:newsbot.test: " + refused);
    EXPECT_EQ(server.Requests().size(), 2u) << "one login more";
}

// An entry whose room_id is empty or absent has no room to send to: nothing
// is requested for it (no send to rooms//send), and the test send fails.
TEST_F(SendTest, NoRoomIsRefusedWithoutARequest) {
    FakeServer& server = Homeserver();
    WriteConfig(R"(pages:
  - page: school
    update_time: [07:00]
    room_id: ''
  - page: talbrunn
    update_time: [08:00]
bot:
  homeserver_url: https://matrix.newsbot.test
  user: newsbot
  password: secret
)");
    Ran ran = Preview({"--send-test"});
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.out,
              "school: no room to send to: room_id is empty\n"
              "talbrunn: no room to send to: room_id is empty\n");
    EXPECT_EQ(server.Requests().size(), 0u);
}

}  // namespace
}  // namespace e2e
