// Runs that end early, killed or aborted at each point, and the run after
// them: every item is posted exactly once, none is lost, and the stored title
// ends as a run that went through would store it. The run that ends early
// runs in a child process (killed with SIGKILL from inside at the chosen
// point, or ending through the abort of a refused login); the fake site and
// homeserver run in this process and serve both. The child is this test
// program started afresh (fork, then exec), not a bare fork: a fork copies
// the locks that the servers' threads may hold at that moment (the
// allocator's among them), and the child could wait on them for ever.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "bot/bot-side.hpp"
#include "pages/page-world.hpp"
#include "pages/school-decision.hpp"
#include "pages/talbrunn-decision.hpp"
#include "support/news-pages.hpp"

namespace {

using page_world::PageWorld;
using testing_support::FakeHomeserver;
using testing_support::JsonReply;

void Nothing(FakeHomeserver&) {}

// The town's page with these titles, each linking to /n/<title>.
std::string TownPage(const std::vector<std::string>& titles) {
    std::vector<testing_support::NewsItem> items;
    for (const auto& t : titles) items.push_back({.title = t, .href = "/n/" + t});
    return testing_support::TownPage(items);
}

// The school's page with the one entry `title`.
std::string SchoolPage(const std::string& title) {
    return testing_support::SchoolPage({testing_support::SchoolEntry(title, "S", "/n")});
}

// How the first run ends early: killed at this pause of the check (the 2 s
// pause after a town item and the wait out of a homeserver's rate limit),
// counted from 1; 0 for a run that is not killed.
struct Ending {
    int killAtPause = 0;
};

[[noreturn]] void Kill() {
    raise(SIGKILL);
    _exit(99);  // not reached
}

// What the child is to run, handed over in its environment:
// "<check> <killAtPause> <site address> <homeserver address> <CA file>".
constexpr const char* kChildVariable = "NEWSBOT_EARLY_END_CHILD";

enum class Check { Town, School };

// The page entries of the runs, in the parent and in the child.
const std::vector<config::PageItem> kEntries{{"school", {"07:00"}, page_world::kSchoolRoom},
                                             {"talbrunn", {"08:00"}, page_world::kTownRoom}};

void RunCheck(Check check, const std::string& site, const bot::BotRun& run) {
    pages::PageCheck row = check == Check::Town ? pages::TalbrunnCheck() : pages::SchoolCheck();
    row.address = check == Check::Town ? site + "/aktuelles" : site;
    row.linkBase = row.address;
    bot::RunOnBot(row, run);
}

class EarlyEnd : public PageWorld {
  protected:
    // Runs `check` in a fresh child process that ends as a run of the bot
    // would (killed at `ending`, or an abort); its wait status.
    int RunInChild(Check check, const Ending& ending) {
        std::ostringstream order;
        order << (check == Check::Town ? "town" : "school") << ' ' << ending.killAtPause << ' '
              << SiteUrl() << ' ' << homeserver.Url() << ' '
              << testing_support::SharedCa().CaFile();
        const std::string orderText = order.str();
        std::fflush(nullptr);
        const pid_t child = fork();
        if (child == 0) {
            // The bot's abort line and stack dump are not this test's output.
            const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
            if (devNull >= 0) dup2(devNull, STDERR_FILENO);
            setenv(kChildVariable, orderText.c_str(), 1);
            char program[] = "/proc/self/exe";
            char filter[] = "--gtest_filter=EarlyEndChild.RunsTheOrderedCheck";
            char* argv[] = {program, filter, nullptr};
            execv(program, argv);
            _exit(98);
        }
        int status = 0;
        waitpid(child, &status, 0);
        return status;
    }

    void Town(std::function<void(std::chrono::nanoseconds)> sleep) {
        RunCheck(Check::Town, SiteUrl(), {kEntries, account, StorePath(), std::move(sleep)});
    }
    void School(std::function<void(std::chrono::nanoseconds)> sleep) {
        RunCheck(Check::School, SiteUrl(), {kEntries, account, StorePath(), std::move(sleep)});
    }

    // How often each title was posted, from the "#### <title>" line of the body.
    std::map<std::string, int> Posted() const {
        std::map<std::string, int> count;
        for (const auto& m : Messages()) {
            const std::string body = nlohmann::json::parse(m.json)["body"];
            const auto at = body.find("#### ");
            const auto end = body.find('\n', at);
            ++count[body.substr(at + 5, end - at - 5)];
        }
        return count;
    }

    // The page's rows of `announced`.
    std::vector<std::string> Announced(std::string_view key) {
        database::Handle db(StorePath());
        auto got = database::ReadAnnounced(db, key);
        EXPECT_TRUE(got) << got.error();
        std::vector<std::string> titles;
        if (!got) return titles;
        for (const auto& item : *got) titles.push_back(item.title);
        return titles;
    }
};

// The town: three new items above the stored one. Whichever point the first
// run ends at, after the second run each item has been posted once and the
// topmost title is stored with no record left.
TEST_F(EarlyEnd, TownItemsArePostedOnceWhereverARunEnds) {
    struct Case {
        const char* name;
        std::function<void(FakeHomeserver&)> arrange;  // on the homeserver
        Ending ending;
        bool killed;  // else it exits with status 2
        int postedBeforeRestart;
    };
    const Case cases[] = {
        {"killed in the pause after the first send", Nothing, {1}, true, 1},
        {"killed in the pause after the second send", Nothing, {2}, true, 2},
        {"killed in the pause after the last send", Nothing, {3}, true, 3},
        {"killed in the pause after the stored title was reached", Nothing, {4}, true, 3},
        // The run's one login is over the homeserver's limit: the run is
        // killed while it waits, before its first send.
        {"killed before the first send",
         [](FakeHomeserver& hs) {
             hs.QueueLoginReplies({testing_support::RateLimitedReply(std::chrono::seconds(1))});
         },
         {1},
         true,
         0},
        {"login refused before the first send",
         [](FakeHomeserver& hs) {
             hs.QueueLoginReplies({JsonReply(403, R"({"errcode":"M_FORBIDDEN","error":"no"})")});
         },
         {},
         false,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreshState();
        homeserver.ClearRequests();
        Store("talbrunn", "Alt");
        Serve(TownPage({"N1", "N2", "N3", "Alt", "Older"}));
        c.arrange(homeserver);

        const int status = RunInChild(Check::Town, c.ending);
        if (c.killed) {
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        } else {
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
        }
        ASSERT_EQ(Messages().size(), static_cast<std::size_t>(c.postedBeforeRestart));

        Town([](std::chrono::nanoseconds) {});
        EXPECT_EQ(Posted(), (std::map<std::string, int>{{"N1", 1}, {"N2", 1}, {"N3", 1}}));
        EXPECT_EQ(Stored("talbrunn"), "N1");
        EXPECT_TRUE(Announced("talbrunn").empty());
    }
}

// The school: a run that stored the title and ended before its message was
// sent leaves the announcement to the next run, which posts it once; the run
// after that posts nothing.
TEST_F(EarlyEnd, SchoolEntryIsAnnouncedOnceAfterARunEndedBeforeItsMessage) {
    struct Case {
        const char* name;
        std::optional<std::string> stored;
        std::function<void(FakeHomeserver&)> arrange;
        Ending ending;
        bool killed;
    };
    const Case cases[] = {
        {"login refused, title changed",
         "Alt",
         [](FakeHomeserver& hs) {
             hs.QueueLoginReplies({JsonReply(403, R"({"errcode":"M_FORBIDDEN","error":"no"})")});
         },
         {},
         false},
        {"login refused, first run",
         std::nullopt,
         [](FakeHomeserver& hs) {
             hs.QueueLoginReplies({JsonReply(403, R"({"errcode":"M_FORBIDDEN","error":"no"})")});
         },
         {},
         false},
        // Killed while it waits out the homeserver's login limit.
        {"killed before the send",
         "Alt",
         [](FakeHomeserver& hs) {
             hs.QueueLoginReplies({testing_support::RateLimitedReply(std::chrono::seconds(1))});
         },
         {1},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreshState();
        homeserver.ClearRequests();
        if (c.stored) Store("school", *c.stored);
        Serve(SchoolPage("Neu"));
        c.arrange(homeserver);

        const int status = RunInChild(Check::School, c.ending);
        if (c.killed) {
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        } else {
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
        }
        ASSERT_TRUE(Messages().empty());
        EXPECT_EQ(Stored("school"), "Neu");
        EXPECT_EQ(Announced("school"), std::vector<std::string>{"Neu"});

        log.clear();
        School([](std::chrono::nanoseconds) {});
        EXPECT_EQ(Posted(), (std::map<std::string, int>{{"Neu", 1}}));
        EXPECT_EQ(log, std::vector<std::string>{"header Neu text S url /n\n"});
        EXPECT_TRUE(Announced("school").empty());

        log.clear();
        School([](std::chrono::nanoseconds) {});
        EXPECT_EQ(Posted(), (std::map<std::string, int>{{"Neu", 1}}));
        EXPECT_TRUE(log.empty());
        EXPECT_EQ(Stored("school"), "Neu");
    }
}

// The child of the tests above: started by RunInChild in a fresh process, it
// runs the check it was given against its parent's site and homeserver, in
// its parent's working directory, and ends as a run of the bot would.
// Started any other way, it has nothing to do.
TEST(EarlyEndChild, RunsTheOrderedCheck) {
    const char* order = std::getenv(kChildVariable);
    if (!order) GTEST_SKIP() << "runs only as the child of the EarlyEnd tests";
    std::istringstream in(order);
    std::string check, site, homeserverUrl, caFile;
    int killAtPause = 0;
    in >> check >> killAtPause >> site >> homeserverUrl >> caFile;
    // The parent's directory, as PageWorld hands it to its children.
    const char* work = std::getenv("NEWSBOT_PAGE_WORLD_DIR");
    if (!work || !in) _exit(97);
    http::SetCaFile(caFile);
    int pauses = 0;
    const bot::BotRun run{kEntries,
                          {homeserverUrl, "newsbot", "s3cret"},
                          (std::filesystem::path(work) / "data.db").string(),
                          [&](std::chrono::nanoseconds) {
                              if (++pauses == killAtPause) Kill();
                          }};
    page_world::RunAsMain(
        [&] { RunCheck(check == "town" ? Check::Town : Check::School, site, run); });
    _exit(0);
}

}  // namespace
