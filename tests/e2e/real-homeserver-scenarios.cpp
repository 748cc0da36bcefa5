// The real bot and the real preview against real homeservers (Synapse and
// Dendrite, each scenario on both): what the bot sends, a second account in
// the room reads back. The pages come from the local stand-in for the two
// sites, as in the other scenarios; the homeserver runs in the scenario's
// namespaces on plain http on loopback, with its rate limits as shipped.

#include <algorithm>
#include <nlohmann/json.hpp>

#include "expected-messages.hpp"
#include "real-homeserver.hpp"
#include "relay.hpp"
#include "scenario.hpp"
#include "support/news-pages.hpp"

#ifndef NEWSBOT_PREVIEW_BINARY
#error "NEWSBOT_PREVIEW_BINARY must name the preview's binary"
#endif

namespace e2e {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Pair;
using ::testing::SizeIs;
using Json = nlohmann::json;

// Dendrite wants at least 8 characters.
constexpr const char* kBotPassword = "newsbot-password";
constexpr const char* kReaderPassword = "reader-password";
constexpr int kHomeserverPort = 8008;

// The server's own text for a login with a wrong password.
std::string WrongPasswordText(HomeserverKind kind) {
    return kind == HomeserverKind::Synapse
               ? "Invalid username or password"
               : "The username or password was incorrect or the account does not exist.";
}

class RealHomeserverScenario : public EndToEnd,
                               public ::testing::WithParamInterface<HomeserverKind> {
  protected:
    void SetUp() override {
        EndToEnd::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (std::string why = NotRunReason(GetParam()); !why.empty())
            GTEST_SKIP() << "not run on " << HomeserverName(GetParam()) << ": " << why;
    }

    void TearDown() override {
        StopBot();
        if (homeserver) {
            if (HasFailure())
                std::cout << "The end of " << HomeserverName(GetParam()) << "'s log:\n"
                          << FileTail(homeserver->Log()) << "\n";
            homeserver->Kill();
        }
        EndToEnd::TearDown();
    }

    // The sites with these pages (the fixture pages when empty), the
    // homeserver on `port`, the bot's and the reader's accounts, and a room
    // made by the reader that the bot has joined unless `botJoins` is false.
    void Start(FakeServer::Options sites, bool botJoins = true, int port = kHomeserverPort) {
        if (sites.schoolPage.empty()) sites.schoolPage = Fixture("nordwald-schule.html");
        if (sites.townPage.empty()) sites.townPage = Fixture("talbrunn-aktuelles.html");
        Trust(StartServer("sites", sites));
        MapHosts({{"127.0.0.1", kAllHosts}});
        homeserver.emplace(RealHomeserver::Options{GetParam(), RunDir() / "homeserver", port});
        Account registered = homeserver->Register("newsbot", kBotPassword);
        botUserId = registered.userId;
        reader = homeserver->Register("reader", kReaderPassword);
        room = homeserver->CreateRoom(
            reader, botJoins ? std::vector{botUserId} : std::vector<std::string>{});
        if (botJoins) homeserver->Join(registered, room);
        // The registration's device goes, so that only the bot's own logins count.
        homeserver->Logout(registered);
    }

    // The config: both checks post into the room, the bot on the real server.
    void Configure(std::string_view schoolTimes, std::string_view townTimes,
                   std::string_view password = kBotPassword) {
        ConfigOptions config;
        config.schoolTimes = schoolTimes;
        config.townTimes = townTimes;
        config.schoolRoom = room;
        config.townRoom = room;
        config.homeserverUrl = "http://127.0.0.1:" + std::to_string(kHomeserverPort);
        config.password = password;
        WriteConfig(BotConfig(config));
    }

    // The bot account has no device but the one a fresh login makes.
    void ExpectNoDeviceLeft() {
        Account fresh = homeserver->Login("newsbot", kBotPassword);
        EXPECT_THAT(homeserver->Devices(fresh), ElementsAre(fresh.deviceId));
        homeserver->Logout(fresh);
    }

    std::vector<Json> RoomMessages() { return homeserver->Messages(reader, room); }

    std::optional<RealHomeserver> homeserver;
    std::string botUserId;
    Account reader;
    std::string room;
};

// The event's content equals `composed`, member for member.
void ExpectContent(const Json& event, std::string_view composed) {
    const Json want = Json::parse(composed);
    const Json& got = event.at("content");
    for (const char* member : {"msgtype", "body", "format", "formatted_body"})
        EXPECT_EQ(got.value(member, Json()), want.at(member)) << member;
    EXPECT_EQ(got, want);
}

// The school's new item: one event in the room, from the bot, its content as
// the bot composed it; the bot leaves no device behind.
TEST_P(RealHomeserverScenario, SchoolItemIsReadBackAsComposed) {
    Start({});
    Configure("07:00", "18:00");
    StartBot();
    ASSERT_TRUE(WaitForStderr(" request school 07:00 ")) << BotStderr();
    EXPECT_TRUE(BotRunning());
    StopBot();

    EXPECT_THAT(LogMessages(),
                ElementsAre(kSchoolHeaderLine, RequestRecord("school", "07:00", BotZone())));
    const std::vector<Json> events = RoomMessages();
    ASSERT_THAT(events, SizeIs(1));
    EXPECT_EQ(events[0].at("sender"), botUserId);
    ExpectContent(events[0], kSchoolMessage);
    ExpectNoDeviceLeft();
}

// The town's 8 new items: 8 events, each once, in the order the bot sends
// them (page order), with the server's default rate limits, and the run
// within its pacing (2 s after each item) and 30 s more.
TEST_P(RealHomeserverScenario, TownsEightItemsArriveOnceInOrderWithinThePacing) {
    constexpr int kNew = 8;
    std::vector<testing_support::NewsItem> items;
    for (int i = 1; i <= kNew + 1; ++i)
        items.push_back({.title = "Meldung " + std::to_string(i),
                         .href = "/aktuelles/meldung-" + std::to_string(i),
                         .excerpt = "Text " + std::to_string(i)});
    const fs::path page = RunDir() / "town.html";
    WriteFile(page, testing_support::TownPage(items));
    FakeServer::Options sites;
    sites.townPage = page;
    Start(sites);
    Configure("13:30", "07:00");
    SeedTitle(DataDb(), "talbrunn", "Meldung 9");
    StartBot();
    ASSERT_TRUE(WaitForStderr(" request talbrunn 07:00 ")) << BotStderr();
    const auto runTook = std::chrono::system_clock::now() - BotStarted() - 60s;
    EXPECT_TRUE(BotRunning());
    StopBot();

    EXPECT_LE(runTook, kNew * 2s + 30s)
        << std::chrono::duration_cast<std::chrono::seconds>(runTook).count() << " s";
    const std::vector<Json> events = RoomMessages();
    ASSERT_THAT(events, SizeIs(kNew)) << BotStderr();
    for (int i = 0; i < kNew; ++i) {
        const std::string n = std::to_string(i + 1);
        const std::string body =
            events[static_cast<std::size_t>(i)].at("content").value("body", "");
        EXPECT_EQ(body, "Thema: Talbrunn - Aktuelles \n#### Meldung " + n + "\nText " + n +
                            "\nhttps://www.talbrunn.de/aktuelles/meldung-" + n);
    }
    EXPECT_THAT(StoredTitles(DataDb()), ElementsAre(Pair("talbrunn", "Meldung 1")));
    ExpectNoDeviceLeft();
}

// A wrong password: the server refuses the login with M_FORBIDDEN and its own
// text, which ends the process with status 2 and a stack dump.
TEST_P(RealHomeserverScenario, WrongPasswordEndsTheProcessWithTheServersText) {
    Start({});
    Configure("07:00", "18:00", "wrong-password");
    StartBot();
    ASSERT_EQ(WaitForExit(), 2) << BotStderr();

    const std::vector<std::string> lines = Lines(BotStderr());
    ASSERT_GE(lines.size(), 3u) << BotStderr();
    EXPECT_EQ(Message(lines[0]), kSchoolHeaderLine);
    EXPECT_TRUE(MatchWhole("[A-Za-z]+: failed to POST /_matrix/client/r0/login: M_FORBIDDEN "
                           "\\(HTTP 403\\): " +
                               RegexEscape(WrongPasswordText(GetParam())),
                           lines[1])
                    .has_value())
        << lines[1];
    std::string dump;
    for (std::size_t i = 2; i < lines.size(); ++i) dump += lines[i] + "\n";
    EXPECT_THAT(dump, HasSubstr("(main+")) << "no stack dump down to main";
    EXPECT_THAT(RoomMessages(), IsEmpty());
}

// The bot not in the room: the server's refusal is logged, the bot goes on,
// and the next run does not post the item again.
TEST_P(RealHomeserverScenario, RefusedSendIsLoggedAndNotPostedAgain) {
    Start({}, /*botJoins=*/false);
    Configure("07:00, 07:01", "18:00");
    StartBot();
    ASSERT_TRUE(WaitForStderr(" request school 07:01 ", kFirstRunDeadline + 60s)) << BotStderr();
    EXPECT_TRUE(BotRunning());
    StopBot();

    const std::vector<std::string> messages = LogMessages();
    ASSERT_THAT(messages, SizeIs(4)) << BotStderr();
    EXPECT_EQ(messages[0], kSchoolHeaderLine);
    EXPECT_TRUE(MatchWhole("failed to send message failed to PUT /_matrix/client/r0/rooms/" +
                               RegexEscape(room) +
                               "/send/m\\.room\\.message/newsbot_[0-9]+_[0-9]+: M_FORBIDDEN "
                               "\\(HTTP 403\\): .*not in room.*",
                           messages[1])
                    .has_value())
        << messages[1];
    EXPECT_THAT(messages[2], RequestRecord("school", "07:00", BotZone()));
    EXPECT_THAT(messages[3], HasSubstr("request school 07:01 "));
    EXPECT_THAT(RoomMessages(), IsEmpty());
    ExpectNoDeviceLeft();
}

// An item whose text is far over the event limit: the bot cuts the content to
// fit 60,000 bytes of JSON, and the real server takes it.
TEST_P(RealHomeserverScenario, ContentCutToFitIsTakenByTheServer) {
    std::string longText;
    while (longText.size() < 150'000) longText += "Größe &amp; Maß &lt;zählen&gt; für alle. ";
    const fs::path page = RunDir() / "long-school.html";
    WriteFile(page, testing_support::SchoolPage({testing_support::SchoolEntry(
                        "Ein sehr langer Bericht", longText, "/aktuelles/bericht")}));
    FakeServer::Options sites;
    sites.schoolPage = page;
    Start(sites);
    Configure("07:00", "18:00");
    StartBot();
    ASSERT_TRUE(WaitForStderr(" request school 07:00 ")) << BotStderr();
    StopBot();

    const std::vector<Json> events = RoomMessages();
    ASSERT_THAT(events, SizeIs(1)) << BotStderr();
    const Json& content = events[0].at("content");
    // The bot's JSON writes <, > and & as \u003c, \u003e and \u0026; the
    // server's, as read here, as they are.
    const std::string json = content.dump();
    const std::size_t botBytes =
        json.size() +
        5 * static_cast<std::size_t>(std::count_if(
                json.begin(), json.end(), [](char c) { return c == '<' || c == '>' || c == '&'; }));
    EXPECT_LE(botBytes, 60'000u);
    EXPECT_GE(botBytes, 59'900u);
    const std::string body = content.value("body", "");
    EXPECT_TRUE(
        body.starts_with("Thema: Nordwald-Schule - Aktuelles \n#### Ein sehr langer "
                         "Bericht\nGröße & Maß <zählen> für alle."))
        << body.substr(0, 200);
    EXPECT_TRUE(body.ends_with("…\nhttps://www.nordwald-schule.de/aktuelles/bericht"))
        << body.substr(body.size() > 200 ? body.size() - 200 : 0);
    EXPECT_THAT(content.value("formatted_body", ""), HasSubstr("…"));
}

// newsbot-preview --send-test: one test message per check, each taken with
// an event ID that the reader finds in the room.
TEST_P(RealHomeserverScenario, SendTestMessagesReachTheRoom) {
    Start({});
    Configure("07:00", "08:00");
    Ran ran = RunToEnd({NEWSBOT_PREVIEW_BINARY, "--send-test"});
    ASSERT_EQ(ran.status, 0) << ran.out << ran.err;
    EXPECT_EQ(ran.err, "");

    const std::vector<Json> events = RoomMessages();
    ASSERT_THAT(events, SizeIs(2)) << ran.out;
    EXPECT_EQ(ran.out, "school: sent to " + room + ", event ID " +
                           events[0].at("event_id").get<std::string>() +
                           "\n"
                           "talbrunn: sent to " +
                           room + ", event ID " + events[1].at("event_id").get<std::string>() +
                           "\n");
    for (const Json& event : events) {
        EXPECT_EQ(event.at("sender"), botUserId);
        EXPECT_THAT(event.at("content").value("body", ""), HasSubstr("Testnachricht von newsbot"));
    }
    ExpectNoDeviceLeft();
}

// The server killed by its PID right after the bot's login, as the bot's send
// reaches it (held at a relay, so it never arrives), and started again: the
// bot's tries of the same send get through once the server is back, and the
// message is in the room exactly once.
TEST_P(RealHomeserverScenario, ServerKilledAfterTheLoginAndRestartedGetsTheMessageOnce) {
    Start({}, /*botJoins=*/true, kHomeserverPort + 1);
    Relay relay(kHomeserverPort, kHomeserverPort + 1, "PUT /_matrix/client/r0/rooms/");
    Configure("07:00", "18:00");
    StartBot();
    ASSERT_TRUE(relay.WaitHeld(kFirstRunDeadline)) << BotStderr();
    homeserver->Kill();
    relay.DropHeld();
    homeserver->Start();
    ASSERT_TRUE(WaitForStderr(" request school 07:00 ")) << BotStderr();
    EXPECT_TRUE(BotRunning());
    StopBot();

    const std::vector<std::string> messages = LogMessages();
    ASSERT_GE(messages.size(), 3u) << BotStderr();
    EXPECT_EQ(messages.front(), kSchoolHeaderLine);
    for (std::size_t i = 1; i + 1 < messages.size(); ++i)
        EXPECT_TRUE(MatchWhole("homeserver request failed \\(PUT /_matrix/client/r0/rooms/" +
                                   RegexEscape(room) +
                                   "/send/m\\.room\\.message/newsbot_[0-9]+_1\\): request error: "
                                   ".*: trying again in [0-9]+ ms",
                               messages[i])
                        .has_value())
            << messages[i];
    EXPECT_THAT(messages.back(), RequestRecord("school", "07:00", BotZone()));
    const std::vector<Json> events = RoomMessages();
    ASSERT_THAT(events, SizeIs(1));
    ExpectContent(events[0], kSchoolMessage);
    ExpectNoDeviceLeft();
}

INSTANTIATE_TEST_SUITE_P(RealHomeserver, RealHomeserverScenario,
                         ::testing::Values(HomeserverKind::Synapse, HomeserverKind::Dendrite),
                         [](const auto& info) { return HomeserverName(info.param); });

// The fixture's wait for a server that never answers ends at its limit, and
// the failure quotes the end of the server's log.
TEST_F(EndToEnd, RealHomeserverFixtureGivesUpOnAServerThatNeverAnswers) {
    WriteFile(RunDir() / "script", "echo starting up >&2; exec sleep 60\n");
    Process silent({"/bin/sh", (RunDir() / "script").string()}, ChildEnvironment(), RunDir(),
                   RunDir() / "silent.out", RunDir() / "silent.log");
    try {
        WaitUntilAnswering(silent, "127.0.0.1", kHomeserverPort, RunDir() / "silent.log",
                           std::chrono::milliseconds(500));
        ADD_FAILURE() << "no failure";
    } catch (const std::runtime_error& e) {
        EXPECT_THAT(e.what(),
                    HasSubstr("did not answer GET /_matrix/client/versions within 500 ms"));
        EXPECT_THAT(e.what(), HasSubstr("starting up"));
    }
}

}  // namespace
}  // namespace e2e
