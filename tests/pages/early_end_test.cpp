// Runs that end early, killed or aborted at each point, and the run after
// them: every item is posted exactly once, none is lost, and the stored title
// ends as a run that went through would store it. The run that ends early
// runs in a child process (killed with SIGKILL from inside at the chosen
// point, or ending through the abort of a refused login); the fake site and
// homeserver run in this process and serve both.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "pages/page-world.hpp"
#include "pages/school.hpp"
#include "pages/talbrunn.hpp"

namespace {

using page_world::PageWorld;
using testing_support::FakeHomeserver;
using testing_support::JsonReply;

void Nothing(FakeHomeserver&) {}

std::string TownPage(const std::vector<std::string>& titles) {
    std::string html = "<main>";
    for (const auto& t : titles)
        html += "<article class=post-item><span class=date_label>1.2.</span><h2 class=post-title>"
                "<a href=/n/" + t + ">" + t + "</a></h2><p class=post-excerpt>x</p></article>";
    return html + "</main>";
}

std::string SchoolPage(const std::string& title) {
    return "<section class=news-teaser><ul><li><a href=/n><h4>" + title +
           "</h4><p class=news-summary>S</p></a></li></ul></section>";
}

// How the first run ends early.
struct Ending {
    // Called at each pause of the check (the 2 s pause after a town item and
    // the wait out of a homeserver's rate limit), counted from 1.
    std::function<void(int pause)> atPause = [](int) {};
};

[[noreturn]] void Kill() {
    raise(SIGKILL);
    _exit(99);  // not reached
}

class EarlyEnd : public PageWorld {
  protected:
    // Runs `check` with a sleep that calls `ending.atPause`, in a child process
    // that ends as a run of the bot would; its wait status.
    int RunInChild(const std::function<void(std::function<void(std::chrono::nanoseconds)>)>& check,
                   const Ending& ending) {
        std::fflush(nullptr);
        const pid_t child = fork();
        if (child == 0) {
            // The bot's abort line and stack dump are not this test's output.
            const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
            if (devNull >= 0) dup2(devNull, STDERR_FILENO);
            int pauses = 0;
            auto sleep = [&](std::chrono::nanoseconds) { ending.atPause(++pauses); };
            page_world::RunAsMain([&] { check(sleep); });
            _exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        return status;
    }

    void Town(std::function<void(std::chrono::nanoseconds)> sleep) {
        pages::TownSite site;
        site.newsAddress = SiteUrl("/aktuelles");
        site.sleep = std::move(sleep);
        pages::CheckTalbrunn(site);
    }
    void School(std::function<void(std::chrono::nanoseconds)> sleep) {
        pages::SchoolSite site;
        site.pageAddress = SiteUrl();
        site.linkBase = SiteUrl();
        site.sleep = std::move(sleep);
        pages::CheckSchool(site);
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
        auto db = database::GetDatabase();
        auto got = database::ReadAnnounced(db, key);
        EXPECT_FALSE(got.error) << *got.error;
        return got.titles;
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
        {"killed in the pause after the first send", Nothing,
         {[](int n) { if (n == 1) Kill(); }}, true, 1},
        {"killed in the pause after the second send", Nothing,
         {[](int n) { if (n == 2) Kill(); }}, true, 2},
        {"killed in the pause after the last send", Nothing,
         {[](int n) { if (n == 3) Kill(); }}, true, 3},
        {"killed in the pause after the stored title was reached", Nothing,
         {[](int n) { if (n == 4) Kill(); }}, true, 3},
        // The second login is over the homeserver's limit: the run is killed
        // while it waits, before the second send.
        {"killed before the second send",
         [](FakeHomeserver& hs) {
             hs.QueueLoginReplies({JsonReply(200, R"({"access_token":"a"})"),
                                   testing_support::RateLimitedReply(std::chrono::seconds(1))});
         },
         {[](int n) { if (n == 2) Kill(); }}, true, 1},
        {"login refused at the second send",
         [](FakeHomeserver& hs) {
             hs.QueueLoginReplies(
                 {JsonReply(200, R"({"access_token":"a"})"),
                  JsonReply(403, R"({"errcode":"M_FORBIDDEN","error":"no"})")});
         },
         {}, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreshState();
        homeserver.ClearRequests();
        Store("talbrunn", "Alt");
        Serve(TownPage({"N1", "N2", "N3", "Alt", "Older"}));
        c.arrange(homeserver);

        const int status = RunInChild([this](auto sleep) { Town(std::move(sleep)); }, c.ending);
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
        {"login refused, title changed", "Alt",
         [](FakeHomeserver& hs) {
             hs.QueueLoginReplies(
                 {JsonReply(403, R"({"errcode":"M_FORBIDDEN","error":"no"})")});
         },
         {}, false},
        {"login refused, first run", std::nullopt,
         [](FakeHomeserver& hs) {
             hs.QueueLoginReplies(
                 {JsonReply(403, R"({"errcode":"M_FORBIDDEN","error":"no"})")});
         },
         {}, false},
        // Killed while it waits out the homeserver's login limit.
        {"killed before the send", "Alt",
         [](FakeHomeserver& hs) {
             hs.QueueLoginReplies(
                 {testing_support::RateLimitedReply(std::chrono::seconds(1))});
         },
         {[](int) { Kill(); }}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreshState();
        homeserver.ClearRequests();
        if (c.stored) Store("school", *c.stored);
        Serve(SchoolPage("Neu"));
        c.arrange(homeserver);

        const int status = RunInChild([this](auto sleep) { School(std::move(sleep)); }, c.ending);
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

}  // namespace
