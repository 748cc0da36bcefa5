// The bot's writes after a send against a store that another connection has
// locked: they wait it out through the run's sleep instead of ending the
// process after the busy timeout, up to the run's limit, and are then tried
// again until the store takes them.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "modules/database/busy-wait.hpp"
#include "modules/database/database.hpp"
#include "pages/page-world.hpp"
#include "pages/school-decision.hpp"
#include "pages/talbrunn-decision.hpp"
#include "support/news-pages.hpp"

namespace {

using page_world::PageWorld;

// The first send is answered with a rate limit of this wait, so that the run
// pauses once before its message goes out: there the test locks the store.
constexpr std::chrono::milliseconds kRateLimitWait{1000};

pages::PageCheck CheckAt(std::string_view key, const std::string& address) {
    pages::PageCheck check = key == "school" ? pages::SchoolCheck() : pages::TalbrunnCheck();
    check.address = address;
    check.linkBase = address;
    return check;
}

class BusyAfterSend : public PageWorld {
  protected:
    // Runs `check` with the store locked (BEGIN IMMEDIATE through a
    // connection of the test's own) from the run's first pause, the send's
    // rate-limit wait, until the `releaseAt`th pause of a busy retry (never
    // when 0). Counts the busy retries' pauses in `busyPauses`.
    void RunLocked(const pages::PageCheck& check, int releaseAt, timing::Nanos limit) {
        homeserver.QueueSendReplies({testing_support::RateLimitedReply(kRateLimitWait)});
        bool first = true;
        const auto sleep = [&](std::chrono::nanoseconds d) {
            if (std::exchange(first, false)) {
                locker.emplace(StorePath());
                auto err = database::Exec(*locker, "BEGIN IMMEDIATE");
                ASSERT_TRUE(err) << err.error();
                return;
            }
            // Closing the connection rolls its transaction back.
            if (d == database::kBusyRetryInterval && ++busyPauses == releaseAt) locker.reset();
        };
        bot::RunOnBot(check, {pages, account, StorePath(), sleep, limit});
    }

    std::optional<database::Handle> locker;
    int busyPauses = 0;
};

// The write after the send (the school's end of its pending record, the
// town's record of the item, then each run's final store) meets the lock and
// waits it out; the run goes on, the item is posted once and the store ends
// as after an undisturbed run. Without the wait the write would end the
// process after 5 s, and the next run would post the item again.
TEST_F(BusyAfterSend, WritesAfterTheSendWaitOutALockedStore) {
    struct Case {
        const char* name;
        std::string_view key;
        std::string page;
        std::optional<std::string> stored;  // before the run
    };
    const Case cases[] = {
        {"school, changed title", "school",
         testing_support::SchoolPage({testing_support::SchoolEntry("Neu", "S", "/n")}), "Alt"},
        {"town, a new item above the stored one", "talbrunn",
         testing_support::TownPage({{"Neu"}, {"Alt"}}), "Alt"},
        {"town, first run", "talbrunn", testing_support::TownPage({{"Neu"}, {"Alt"}}),
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreshState();
        homeserver.ClearRequests();
        busyPauses = 0;
        if (c.stored) Store(c.key, *c.stored);
        Serve(c.page);
        RunLocked(CheckAt(c.key, SiteUrl("/aktuelles")), 3, database::kRecordSendBusyTimeLimit);
        EXPECT_EQ(busyPauses, 3);
        EXPECT_FALSE(locker);
        EXPECT_EQ(Messages().size(), 2u);  // the rate-limited try, then the message
        EXPECT_EQ(Stored(c.key), "Neu");
        database::Handle db(StorePath());
        const auto records = database::ReadAnnounced(db, c.key);
        ASSERT_TRUE(records) << records.error();
        EXPECT_TRUE(records->empty());
    }
}

// A lock that outlasts the run's limit does not end the process: the write
// is logged as not made yet and tried again after the record retry's pause,
// and goes through once the lock is gone; the item is posted once and the
// store ends as after an undisturbed run.
TEST_F(BusyAfterSend, ALockBeyondTheLimitIsLoggedAndTriedAgainUntilItGoes) {
    for (const std::string_view key : {"school", "talbrunn"}) {
        SCOPED_TRACE(key);
        FreshState();
        homeserver.ClearRequests();
        Store(key, "Alt");
        Serve(key == "school"
                  ? testing_support::SchoolPage({testing_support::SchoolEntry("Neu", "S", "/n")})
                  : testing_support::TownPage({{"Neu"}, {"Alt"}}));
        const pages::PageCheck check = CheckAt(key, SiteUrl("/aktuelles"));
        homeserver.QueueSendReplies({testing_support::RateLimitedReply(kRateLimitWait)});
        constexpr auto kRetry = std::chrono::milliseconds(700);
        int retries = 0;
        bool first = true;
        const auto sleep = [&](std::chrono::nanoseconds d) {
            if (std::exchange(first, false)) {
                locker.emplace(StorePath());
                auto begun = database::Exec(*locker, "BEGIN IMMEDIATE");
                ASSERT_TRUE(begun) << begun.error();
                return;
            }
            // The lock goes during the second pause between the tries.
            if (d == kRetry && ++retries == 2) locker.reset();
        };
        bot::BotRun run{pages, account, StorePath(), sleep, std::chrono::milliseconds(500)};
        run.recordRetry.interval = kRetry;
        bot::RunOnBot(check, run);
        EXPECT_EQ(retries, 2);
        EXPECT_FALSE(locker);
        // Logged once: the log interval has not passed between the tries.
        EXPECT_EQ(std::count(log.begin(), log.end(),
                             "cannot record the announcement of Neu yet: database is locked: "
                             "trying again\n"),
                  1);
        EXPECT_EQ(Messages().size(), 2u);
        EXPECT_EQ(Stored(key), "Neu");
        database::Handle db(StorePath());
        const auto records = database::ReadAnnounced(db, key);
        ASSERT_TRUE(records) << records.error();
        EXPECT_TRUE(records->empty());
    }
}

}  // namespace
