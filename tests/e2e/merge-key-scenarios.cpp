// The real bot with a config.yaml that shares its settings through YAML merge
// keys: the merged settings fill the entries, which then run at their times.

#include "expected-messages.hpp"
#include "scenario.hpp"

namespace e2e {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

// Both entries take the time 07:00 from the defaults; the town entry's own
// update_time wins, so only the school runs at the first tick. The bot
// section comes whole from a merged mapping.
constexpr const char* kMergedConfig = R"(defaults: &defaults
  update_time: [07:00]
  room_id: '!wrong:newsbot.test'
account: &account
  homeserver_url: https://matrix.newsbot.test
  user: newsbot
  password: pw
pages:
  - <<: *defaults
    page: school
    room_id: '!schoolnews:newsbot.test'
  - <<: [*defaults]
    page: talbrunn
    update_time: [18:00]
    room_id: '!townnews:newsbot.test'
bot:
  <<: *account
)";

TEST_F(EndToEnd, MergeKeysFillAnEntryThatThenRunsAtItsTime) {
    FakeServer::Options options;
    options.schoolPage = Fixture("nordwald-schule.html");
    options.townPage = Fixture("talbrunn-aktuelles.html");
    FakeServer& sites = StartServer("sites", options);
    MapHosts({{"127.0.0.1", kAllHosts}});
    Trust(sites);
    WriteConfig(kMergedConfig);
    StartBot();

    ASSERT_TRUE(WaitForStderr(" request school 07:00 ")) << BotStderr();
    EXPECT_TRUE(BotRunning()) << "the bot ended after the check";
    StopBot();

    EXPECT_THAT(LogMessages(),
                ElementsAre(kSchoolHeaderLine, RequestRecord("school", "07:00", BotZone())));
    EXPECT_THAT(StoredTitles(DataDb()),
                ElementsAre(Pair("school", "Sommerfest & Tag der offenen Tür")));
    const auto requests = sites.Requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].host, kSchoolHost);
    EXPECT_EQ(requests[0].target, "/");
    EXPECT_EQ(requests[1].target, "/_matrix/client/r0/login");
    EXPECT_EQ(requests[1].body,
              R"({"type":"m.login.password","identifier":{"type":"m.id.user","user":"newsbot"},)"
              R"("password":"pw"})");
    EXPECT_TRUE(MatchWhole("/_matrix/client/r0/rooms/%21schoolnews:newsbot\\.test/send/"
                           "m\\.room\\.message/newsbot_[0-9]+_1",
                           requests[2].target)
                    .has_value())
        << requests[2].target;
    EXPECT_EQ(requests[2].body, kSchoolMessage);
    EXPECT_EQ(requests[3].target, "/_matrix/client/r0/logout");
}

}  // namespace
}  // namespace e2e
