// The real bot announcing each item once through the store's and the run's
// hiccups: a store locked by another connection right after a send, a second
// bot in the same directory or on the same store through a link, two items with one title and a run
// that ends between them, the town's first run killed after its login, and a store of the version
// before on a read-only mount.

#include <sqlite3.h>
#include <sys/mount.h>

#include <thread>

#include "expected-messages.hpp"
#include "scenario.hpp"
#include "store-reads.hpp"

namespace e2e {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::Pair;

// The school at 07:00, the town at a time that does not come up.
const std::string kSchoolConfig = TwoPageConfig("07:00", "18:00");

// The town at 07:00, the school at a time that does not come up.
const std::string kTownConfig = TwoPageConfig("13:30", "07:00");

constexpr const char* kSchoolTitle = "Sommerfest & Tag der offenen Tür";

// A connection of the test's own on data.db.
class Connection {
  public:
    explicit Connection(const fs::path& db) {
        if (sqlite3_open_v2(db.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            throw std::runtime_error("cannot open " + db.string());
    }
    ~Connection() { sqlite3_close_v2(db_); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    void Sql(const char* sql) {
        if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string(sql) + ": " + sqlite3_errmsg(db_));
    }
    // Whether the table exists (false while the store is busy).
    bool HasTable(const char* name) {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db_, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?", -1,
                           &stmt, nullptr);
        sqlite3_bind_text(stmt, 1, name, -1, SQLITE_STATIC);
        const bool found = sqlite3_step(stmt) == SQLITE_ROW;
        sqlite3_finalize(stmt);
        return found;
    }
    // The rows of `announced` for the page, "title link" each.
    std::vector<std::string> Announced(const char* page) { return AnnouncedRows(db_, page); }

  private:
    sqlite3* db_ = nullptr;
};

FakeServer::Options Serving(const fs::path& school, const fs::path& town) {
    FakeServer::Options options;
    options.schoolPage = school;
    options.townPage = town;
    return options;
}

class StoreOnceEndToEnd : public EndToEnd {
  protected:
    FakeServer& Sites(const FakeServer::Options& options, std::string_view config) {
        FakeServer& sites = StartServer("sites", options);
        MapHosts({{"127.0.0.1", kAllHosts}});
        Trust(sites);
        WriteConfig(config);
        return sites;
    }

    // Takes the store's write lock with `begin` as soon as the first send has
    // arrived (held unanswered), lets the send be answered, and keeps the
    // lock 8 s, well beyond the busy timeout of 5 s.
    void LockTheStoreRightAfterTheSend(FakeServer& sites, const char* begin) {
        ASSERT_TRUE(sites.WaitHeld("send", 1, kFirstRunDeadline)) << BotStderr();
        Connection other(DataDb());
        other.Sql(begin);
        sites.Release("send", 1);
        std::this_thread::sleep_for(8s);
        other.Sql("ROLLBACK");
    }
};

// The school's end of its record after the send meets a store locked for 8 s:
// it waits the lock out, and the bot goes on with the entry posted once.
TEST_F(StoreOnceEndToEnd, SchoolWaitsOutAStoreLockedRightAfterItsSend) {
    FakeServer::Options options = Serving(Fixture("nordwald-schule.html"), {});
    options.holdSend = 1;
    FakeServer& sites = Sites(options, kSchoolConfig);
    StartBot();
    LockTheStoreRightAfterTheSend(sites, "BEGIN IMMEDIATE");

    // The request record follows the run's last write, the end of its record.
    ASSERT_TRUE(WaitForStderr(" request school 07:00 ", 60s)) << BotStderr();
    EXPECT_TRUE(Connection(DataDb()).Announced("school").empty());
    EXPECT_TRUE(BotRunning()) << BotStderr();
    StopBot();
    EXPECT_THAT(LogMessages(),
                ElementsAre(kSchoolHeaderLine, RequestRecord("school", "07:00", BotZone())));
    EXPECT_THAT(StoredTitles(DataDb()), ElementsAre(Pair("school", kSchoolTitle)));
    EXPECT_EQ(Sends(sites.Requests()).size(), 1u);
}

// The town's record of its one new item meets a store locked (exclusively,
// so that not even reading goes) for 8 s: it waits, then the walk goes on to
// the stored title, and the item is posted once.
TEST_F(StoreOnceEndToEnd, TownWaitsOutAStoreLockedRightAfterItsSend) {
    FakeServer::Options options = Serving({}, Fixture("talbrunn-aktuelles.html"));
    options.holdSend = 1;
    FakeServer& sites = Sites(options, kTownConfig);
    SeedTitle(DataDb(), "talbrunn", "Umleitung Hauptstraße");
    StartBot();
    LockTheStoreRightAfterTheSend(sites, "BEGIN EXCLUSIVE");

    ASSERT_TRUE(WaitForStderr(" request talbrunn 07:00 ", 60s)) << BotStderr();
    EXPECT_TRUE(BotRunning()) << BotStderr();
    StopBot();
    EXPECT_THAT(LogMessages(), ElementsAre("talb", "ok", "Find",
                                           "Review 0: 12.07.2024 Neues Rathaus "
                                           "https://www.talbrunn.de/aktuelles/neues-rathaus",
                                           "Review 1: 10.07.2024 Umleitung Hauptstraße "
                                           "/aktuelles/umleitung-hauptstrasse",
                                           RequestRecord("talbrunn", "07:00", BotZone())));
    EXPECT_THAT(StoredTitles(DataDb()), ElementsAre(Pair("talbrunn", "Neues Rathaus")));
    EXPECT_THAT(Connection(DataDb()).Announced("talbrunn"), IsEmpty());
    const auto sends = Sends(sites.Requests());
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_EQ(sends[0].body, kTownMessage0);
}

// A second bot started in the working directory of a running one ends at
// once with exit 1 and its one record, touching nothing; the first goes on
// and posts the entry once.
TEST_F(StoreOnceEndToEnd, ASecondBotInTheDirectoryEndsAtOnce) {
    FakeServer& sites = Sites(Serving(Fixture("nordwald-schule.html"), {}), kSchoolConfig);
    StartBot();
    // The first bot holds its lock once it has made data.db, and has done
    // with the file once its last table is there.
    ASSERT_TRUE(WaitFor(
        [&] { return fs::exists(DataDb()) && Connection(DataDb()).HasTable("announced"); }, 30s))
        << BotStderr();
    const std::string before = ReadFile(DataDb());

    const Ran second = RunToEnd({BotBinary()}, 30s);
    EXPECT_EQ(second.status, 1);
    const auto lines = Lines(second.err);
    ASSERT_EQ(lines.size(), 1u) << second.err;
    EXPECT_THAT(lines[0],
                ::testing::EndsWith(" another newsbot is already running in this directory"));
    EXPECT_EQ(ReadFile(DataDb()), before);

    ASSERT_TRUE(WaitForStderr(" request school 07:00 ")) << BotStderr();
    EXPECT_TRUE(BotRunning());
    StopBot();
    EXPECT_THAT(StoredTitles(DataDb()), ElementsAre(Pair("school", kSchoolTitle)));
    EXPECT_EQ(Sends(sites.Requests()).size(), 1u);
}

// A bot started in another directory whose data.db links to the running
// bot's store ends at once with the same record, touching nothing.
TEST_F(StoreOnceEndToEnd, ABotWhoseStoreLinksToARunningOnesEndsAtOnce) {
    FakeServer& sites = Sites(Serving(Fixture("nordwald-schule.html"), {}), kSchoolConfig);
    StartBot();
    ASSERT_TRUE(WaitFor(
        [&] { return fs::exists(DataDb()) && Connection(DataDb()).HasTable("announced"); }, 30s))
        << BotStderr();
    const std::string before = ReadFile(DataDb());
    const fs::path other = WorkDir().parent_path() / "other";
    fs::create_directory(other);
    fs::copy_file(WorkDir() / "config.yaml", other / "config.yaml");
    fs::create_symlink(fs::path("..") / WorkDir().filename() / "data.db", other / "data.db");

    const Ran second = RunToEnd({BotBinary()}, 30s, other);
    EXPECT_EQ(second.status, 1);
    const auto lines = Lines(second.err);
    ASSERT_EQ(lines.size(), 1u) << second.err;
    EXPECT_THAT(lines[0],
                ::testing::EndsWith(" another newsbot is already running in this directory"));
    EXPECT_EQ(ReadFile(DataDb()), before);

    ASSERT_TRUE(WaitForStderr(" request school 07:00 ")) << BotStderr();
    EXPECT_TRUE(BotRunning());
    StopBot();
    EXPECT_THAT(StoredTitles(DataDb()), ElementsAre(Pair("school", kSchoolTitle)));
    EXPECT_EQ(Sends(sites.Requests()).size(), 1u);
}

// Two new town items with one title; the run ends between them (killed
// while the second send waits for its answer, after the first was taken).
// The restart posts the second one again, and not the first.
TEST_F(StoreOnceEndToEnd, EqualTitlesAreEachPostedOnceAcrossAnEndedRun) {
    FakeServer::Options options = Serving({}, Fixture("talbrunn-equal-titles.html"));
    options.holdSend = 2;
    FakeServer& sites = Sites(options, kTownConfig);
    SeedTitle(DataDb(), "talbrunn", "Sommerfest 2024");
    StartBot();
    ASSERT_TRUE(sites.WaitHeld("send", 2, kFirstRunDeadline)) << BotStderr();
    StopBot();
    ASSERT_TRUE(WaitForExit(10s));
    sites.Release("send", 2);
    ASSERT_EQ(Sends(sites.Requests()).size(), 2u);

    StartBot();
    ASSERT_TRUE(WaitForStderr(" request talbrunn 07:00 ")) << BotStderr();
    EXPECT_TRUE(BotRunning()) << BotStderr();
    StopBot();
    const auto sends = Sends(sites.Requests());
    ASSERT_EQ(sends.size(), 3u);
    EXPECT_THAT(sends[0].body, HasSubstr("stellenausschreibung-bauhof"));
    EXPECT_THAT(sends[1].body, HasSubstr("stellenausschreibung-kita"));
    EXPECT_THAT(sends[2].body, HasSubstr("stellenausschreibung-kita"));
    EXPECT_THAT(StoredTitles(DataDb()), ElementsAre(Pair("talbrunn", "Stellenausschreibung")));
    EXPECT_THAT(Connection(DataDb()).Announced("talbrunn"), IsEmpty());
}

// The town's first run is killed while its login is under way: its item is
// stored as pending, and the next run posts it, once.
TEST_F(StoreOnceEndToEnd, TownFirstRunKilledAfterItsLoginIsPostedByTheNext) {
    FakeServer::Options options = Serving({}, Fixture("talbrunn-aktuelles.html"));
    options.holdLogin = 1;
    FakeServer& sites = Sites(options, kTownConfig);
    StartBot();
    ASSERT_TRUE(sites.WaitHeld("login", 1, kFirstRunDeadline)) << BotStderr();
    StopBot();
    ASSERT_TRUE(WaitForExit(10s));
    sites.Release("login", 1);
    EXPECT_THAT(StoredTitles(DataDb()), ElementsAre(Pair("talbrunn", "Neues Rathaus")));
    EXPECT_THAT(Connection(DataDb()).Announced("talbrunn"),
                ElementsAre("Neues Rathaus https://www.talbrunn.de/aktuelles/neues-rathaus"));
    EXPECT_THAT(Sends(sites.Requests()), IsEmpty());

    StartBot();
    ASSERT_TRUE(WaitForStderr(" request talbrunn 07:00 ")) << BotStderr();
    EXPECT_TRUE(BotRunning()) << BotStderr();
    StopBot();
    EXPECT_THAT(LogMessages(), ElementsAre("talb", "ok", "Find",
                                           "Review 0: 12.07.2024 Neues Rathaus "
                                           "https://www.talbrunn.de/aktuelles/neues-rathaus",
                                           RequestRecord("talbrunn", "07:00", BotZone())));
    const auto sends = Sends(sites.Requests());
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_EQ(sends[0].body, kTownMessage0);
    EXPECT_THAT(StoredTitles(DataDb()), ElementsAre(Pair("talbrunn", "Neues Rathaus")));
    EXPECT_THAT(Connection(DataDb()).Announced("talbrunn"), IsEmpty());
}

// A store of the version before `announced` on a read-only mount: start-up
// logs why the table could not be made, and the run stops at its first write
// with that cause, not with the missing table. Nothing is posted.
TEST_F(StoreOnceEndToEnd, EarlierStoreOnAReadOnlyMountNamesTheRealCause) {
    FakeServer& sites = Sites(Serving(Fixture("nordwald-schule.html"), {}), kSchoolConfig);
    SeedTitle(DataDb(), "school", "Alt");
    const std::string before = ReadFile(DataDb());
    BindOver(WorkDir(), WorkDir());
    ASSERT_EQ(mount(nullptr, WorkDir().c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr),
              0);
    StartBot();
    ASSERT_EQ(WaitForExit(), 1) << BotStderr();
    const auto lines = Lines(BotStderr());
    ASSERT_EQ(lines.size(), 2u) << BotStderr();
    EXPECT_THAT(lines[0], ::testing::EndsWith(
                              " \"attempt to write a readonly database\": CREATE TABLE IF NOT "
                              "EXISTS announced (page_id VARCHAR(255), page_title TEXT, "
                              "page_link TEXT);"));
    EXPECT_THAT(lines.back(), ::testing::EndsWith(" attempt to write a readonly database"));
    EXPECT_THAT(BotStderr(), Not(HasSubstr("no such table")));
    EXPECT_THAT(Sends(sites.Requests()), IsEmpty());
    EXPECT_EQ(ReadFile(DataDb()), before);
    umount2(WorkDir().c_str(), MNT_DETACH);
}

}  // namespace
}  // namespace e2e
