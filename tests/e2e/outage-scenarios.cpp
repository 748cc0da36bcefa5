// The real bot through an outage of the homeserver and a store that cannot
// take the record of a send: an item whose send failed for a passing cause
// is kept for the next run, and a send already made is recorded before its
// logout and however long the store takes, so that nothing is lost and
// nothing is posted twice.

#include <thread>

#include "expected-messages.hpp"
#include "scenario.hpp"
#include "store-reads.hpp"

namespace e2e {
namespace {

using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::Pair;
using ::testing::StartsWith;

const std::string kSchoolConfig = TwoPageConfig("07:00", "18:00");
const std::string kTownConfig = TwoPageConfig("13:30", "07:00");

constexpr const char* kSchoolTitle = "Sommerfest & Tag der offenen Tür";
constexpr const char* kTownItem0 =
    "Review 0: 12.07.2024 Neues Rathaus https://www.talbrunn.de/aktuelles/neues-rathaus";
constexpr const char* kTownItem1 =
    "Review 1: 10.07.2024 Umleitung Hauptstraße /aktuelles/umleitung-hauptstrasse";
constexpr const char* kTownItem2 =
    "Review 2: 01.07.2024 Sommerfest 2024 /aktuelles/sommerfest-2024";

// Every try the homeserver's client makes of one request: the ten it gives a
// send that keeps meeting a 503 with "Retry-After: 1".
constexpr int kTriesOfOneRequest = 10;

class Outage : public EndToEnd {
  protected:
    FakeServer& Sites(FakeServer::Options options, std::string_view config) {
        options.schoolPage = Fixture("nordwald-schule.html");
        options.townPage = Fixture("talbrunn-aktuelles.html");
        FakeServer& sites = StartServer("sites", options);
        MapHosts({{"127.0.0.1", kAllHosts}});
        Trust(sites);
        WriteConfig(config);
        return sites;
    }

    // One run at the first tick; the bot is stopped after its request record.
    void RunOnce(std::string_view page) {
        ASSERT_TRUE(WaitForStderr(" request " + std::string(page) + " 07:00 ")) << BotStderr();
        EXPECT_TRUE(BotRunning()) << BotStderr();
        StopBot();
    }

    // The log without the records of the client's tries.
    std::vector<std::string> Messages() const {
        std::vector<std::string> out;
        for (std::string& m : LogMessages())
            if (!m.starts_with("homeserver request failed (")) out.push_back(std::move(m));
        return out;
    }
};

// The school's send meets a homeserver down for longer than the client's
// tries: the entry is kept (its title stored, its record pending), the bot
// goes on, and the next run announces it once.
TEST_F(Outage, SchoolEntryWhoseSendFailedForAPassingCauseIsAnnouncedByTheNextRun) {
    FakeServer::Options options;
    options.unavailableSends = kTriesOfOneRequest;
    FakeServer& sites = Sites(options, kSchoolConfig);
    StartBot();
    RunOnce("school");
    EXPECT_THAT(Messages(), ElementsAre(kSchoolHeaderLine, StartsWith("failed to send message "),
                                        std::string("kept for the next run: ") + kSchoolTitle,
                                        RequestRecord("school", "07:00", BotZone())));
    EXPECT_THAT(StoredTitles(DataDb()), ElementsAre(Pair("school", kSchoolTitle)));
    EXPECT_THAT(AnnouncedRows(DataDb(), "school"), ElementsAre(std::string(kSchoolTitle) + " -"));
    EXPECT_EQ(Sends(sites.Requests()).size(), std::size_t{kTriesOfOneRequest});

    StartBot();
    RunOnce("school");
    EXPECT_THAT(Messages(),
                ElementsAre(kSchoolHeaderLine, RequestRecord("school", "07:00", BotZone())));
    const auto sends = Sends(sites.Requests());
    ASSERT_EQ(sends.size(), std::size_t{kTriesOfOneRequest + 1});
    EXPECT_EQ(sends.back().body, kSchoolMessage);
    EXPECT_THAT(AnnouncedRows(DataDb(), "school"), IsEmpty());
}

// Two new town items, and the first send meets the outage: the run ends
// there (no further item, no pause, the stored title stays), and the next
// run announces both, each once, and stores the topmost title.
TEST_F(Outage, TownItemWhoseSendFailedIsAnnouncedWithThoseAfterItByTheNextRun) {
    FakeServer::Options options;
    options.unavailableSends = kTriesOfOneRequest;
    FakeServer& sites = Sites(options, kTownConfig);
    SeedTitle(DataDb(), "talbrunn", "Sommerfest 2024");
    StartBot();
    RunOnce("talbrunn");
    EXPECT_THAT(Messages(),
                ElementsAre("talb", "ok", "Find", kTownItem0, StartsWith("failed to send message "),
                            "kept for the next run: Neues Rathaus",
                            RequestRecord("talbrunn", "07:00", BotZone())));
    EXPECT_THAT(StoredTitles(DataDb()), ElementsAre(Pair("talbrunn", "Sommerfest 2024")));
    EXPECT_THAT(AnnouncedRows(DataDb(), "talbrunn"), IsEmpty());

    StartBot();
    RunOnce("talbrunn");
    EXPECT_THAT(Messages(), ElementsAre("talb", "ok", "Find", kTownItem0, kTownItem1, kTownItem2,
                                        RequestRecord("talbrunn", "07:00", BotZone())));
    const auto sends = Sends(sites.Requests());
    ASSERT_EQ(sends.size(), std::size_t{kTriesOfOneRequest + 2});
    EXPECT_EQ(sends[kTriesOfOneRequest].body, kTownMessage0);
    EXPECT_EQ(sends[kTriesOfOneRequest + 1].body, kTownMessage1);
    EXPECT_THAT(StoredTitles(DataDb()), ElementsAre(Pair("talbrunn", "Neues Rathaus")));
    EXPECT_THAT(AnnouncedRows(DataDb(), "talbrunn"), IsEmpty());
}

// The disk fills up while the town's send is under way: the record of the
// send cannot be written, and the bot neither ends nor goes on until it is;
// once there is room it records the item and the run goes on to the stored
// title. The item is posted once.
TEST_F(Outage, TownRecordsItsSendOnceAFullDiskHasRoomAgain) {
    SmallDisk disk(WorkDir(), 1 << 20);
    FakeServer::Options options;
    options.holdSend = 1;
    FakeServer& sites = Sites(options, kTownConfig);
    SeedTitle(DataDb(), "talbrunn", "Umleitung Hauptstraße");
    StartBot();
    ASSERT_TRUE(sites.WaitHeld("send", 1, kFirstRunDeadline)) << BotStderr();
    disk.Fill();
    sites.Release("send", 1);
    const std::string cannot = " cannot record the announcement of Neues Rathaus yet: ";
    ASSERT_TRUE(WaitForStderr(cannot, 60s)) << BotStderr();
    // Two tries later it still waits, and has logged the failure once.
    std::this_thread::sleep_for(2 * std::chrono::seconds(5) + 1s);
    EXPECT_TRUE(BotRunning()) << BotStderr();
    EXPECT_THAT(BotStderr(), Not(::testing::HasSubstr(" request talbrunn ")));
    disk.Free();
    RunOnce("talbrunn");
    const auto messages = Messages();
    ASSERT_EQ(messages.size(), 7u) << BotStderr();
    EXPECT_THAT(messages, ElementsAre("talb", "ok", "Find", kTownItem0,
                                      ::testing::AllOf(StartsWith(cannot.substr(1)),
                                                       ::testing::HasSubstr("full"),
                                                       EndsWith(": trying again")),
                                      kTownItem1, RequestRecord("talbrunn", "07:00", BotZone())));
    EXPECT_THAT(StoredTitles(DataDb()), ElementsAre(Pair("talbrunn", "Neues Rathaus")));
    EXPECT_THAT(AnnouncedRows(DataDb(), "talbrunn"), IsEmpty());
    ASSERT_EQ(Sends(sites.Requests()).size(), 1u);
}

// The bot is killed while the logout after its sends is still under way:
// what it sent is recorded already, so the next run posts nothing again.
// The run logs out at its end, so the town's record of its item is ended
// already by the stored title.
class KilledDuringTheLogout : public Outage {
  protected:
    // `recorded`: the rows of `announced` when the logout is held.
    void Run(const char* page, const std::string& config, const char* storedAfter,
             const std::vector<std::string>& recorded) {
        FakeServer::Options options;
        options.holdLogout = 1;
        FakeServer& sites = Sites(options, config);
        if (std::string_view(page) == "talbrunn")
            SeedTitle(DataDb(), "talbrunn", "Umleitung Hauptstraße");
        StartBot();
        ASSERT_TRUE(sites.WaitHeld("logout", 1, kFirstRunDeadline)) << BotStderr();
        StopBot();
        ASSERT_TRUE(WaitForExit(10s));
        sites.Release("logout", 1);
        EXPECT_EQ(AnnouncedRows(DataDb(), page), recorded);
        ASSERT_EQ(Sends(sites.Requests()).size(), 1u);

        StartBot();
        RunOnce(page);
        EXPECT_EQ(Sends(sites.Requests()).size(), 1u);
        EXPECT_THAT(StoredTitles(DataDb()), ElementsAre(Pair(page, storedAfter)));
        EXPECT_THAT(AnnouncedRows(DataDb(), page), IsEmpty());
    }
};

TEST_F(KilledDuringTheLogout, SchoolHasRecordedItsEntry) {
    Run("school", kSchoolConfig, kSchoolTitle, {});
}

TEST_F(KilledDuringTheLogout, TownHasRecordedItsItem) {
    Run("talbrunn", kTownConfig, "Neues Rathaus", {});
}

}  // namespace
}  // namespace e2e
