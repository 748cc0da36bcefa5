// The real bot with a store that cannot take the record of a send: a send
// already made is recorded however long the store takes, so that nothing is
// posted twice.

#include <sqlite3.h>

#include <thread>

#include "expected-messages.hpp"
#include "scenario.hpp"

namespace e2e {
namespace {

using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::Pair;
using ::testing::StartsWith;

const std::string kTownConfig = TwoPageConfig("13:30", "07:00");

constexpr const char* kTownItem0 =
    "Review 0: 12.07.2024 Neues Rathaus https://www.talbrunn.de/aktuelles/neues-rathaus";
constexpr const char* kTownItem1 =
    "Review 1: 10.07.2024 Umleitung Hauptstraße /aktuelles/umleitung-hauptstrasse";

// The rows of `announced` for the page, "title link" each ("-": no link).
std::vector<std::string> Announced(const fs::path& db, const char* page) {
    std::vector<std::string> rows;
    sqlite3* conn = nullptr;
    if (sqlite3_open_v2(db.c_str(), &conn, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(conn,
                           "SELECT page_title || ' ' || coalesce(page_link, '-') FROM announced "
                           "WHERE page_id = ? ORDER BY rowid",
                           -1, &stmt, nullptr);
        sqlite3_bind_text(stmt, 1, page, -1, SQLITE_STATIC);
        while (sqlite3_step(stmt) == SQLITE_ROW)
            rows.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
        sqlite3_finalize(stmt);
    }
    sqlite3_close(conn);
    return rows;
}

std::vector<Request> Sends(const std::vector<Request>& requests) {
    std::vector<Request> sends;
    for (const auto& r : requests)
        if (r.method == "PUT") sends.push_back(r);
    return sends;
}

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
    EXPECT_THAT(Announced(DataDb(), "talbrunn"), IsEmpty());
    ASSERT_EQ(Sends(sites.Requests()).size(), 1u);
}

}  // namespace
}  // namespace e2e
