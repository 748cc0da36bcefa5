// The town check run by the bot against a fake site, store and homeserver.

#include <gtest/gtest.h>

#include "pages/page-world.hpp"
#include "pages/talbrunn-decision.hpp"
#include "support/news-pages.hpp"

namespace {

using page_world::PageWorld;

// Repeated here so that the expected messages do not depend on the row under test.
constexpr const char* kTopic = "Talbrunn - Aktuelles";

using Item = testing_support::NewsItem;
using testing_support::TownPage;

// The town's row with its page at `address`.
pages::PageCheck TownAt(std::string address) {
    pages::PageCheck check = pages::TalbrunnCheck();
    // Copied here and moved in the next line. Moving first would leave nothing dependable for the
    // second field. Both are the fake site's address, so expected links start with that and not
    // with the town's host.
    check.address = address;
    check.linkBase = std::move(address);
    return check;
}

// Run() hands the bot a pause function that does not wait but checks the length and notes how many
// messages were out by then. The list in pauses thus shows the order of sending and pausing, and
// it keeps growing when a test calls Run() twice.
class TownCheck : public PageWorld {
  protected:
    void Run() {
        RunOnBot(TownAt(SiteUrl("/aktuelles")), [this](std::chrono::nanoseconds d) {
            EXPECT_EQ(d, std::chrono::seconds(2));
            pauses.push_back(Messages().size());
        });
    }

    std::string Link(std::string_view path) const { return SiteUrl(path); }

    // The number of messages sent when each pause began.
    std::vector<std::size_t> pauses;
};

TEST_F(TownCheck, FirstRunStoresAndPostsTheTopmostItemOnly) {
    // Fields left out take the defaults of the page helper, which show up in the expected lines:
    // date 01.02.2024, text "Text" and link "/aktuelles/x".
    Serve(TownPage({{"Eins", "/aktuelles/eins"}, {"Zwei"}, {"Drei"}}));
    Run();
    EXPECT_EQ(Stored("talbrunn"), "Eins");
    // The whole log is compared, so the missing "Review 1" shows that a first run stops after the
    // topmost item.
    EXPECT_EQ(log, (std::vector<std::string>{"talb\n", "ok\n", "Find\n",
                                             "Review 0: 01.02.2024 Eins /aktuelles/eins\n"}));
    auto sent = Messages();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].room, page_world::kTownRoom);
    EXPECT_EQ(sent[0].json, Expected(kTopic, "Eins", "Text", Link("/aktuelles/eins")));
    // The value 1 means that the message had been sent before the pause began.
    EXPECT_EQ(pauses, std::vector<std::size_t>{1});
}

TEST_F(TownCheck, StoredTitleOnTopPostsNothing) {
    Store("talbrunn", "Eins");
    Serve(TownPage({{"Eins"}, {"Zwei"}}));
    Run();
    EXPECT_EQ(Stored("talbrunn"), "Eins");
    // Three fixed lines and "Review 0": the item is looked at before its title is found to be the
    // stored one.
    EXPECT_EQ(log.size(), 4u);
    EXPECT_TRUE(Messages().empty());
    // The pause comes even for the item that ends the run without a message.
    EXPECT_EQ(pauses, std::vector<std::size_t>{0});
}

TEST_F(TownCheck, NewItemsAbovePostedInPageOrder) {
    Store("talbrunn", "Alt");
    // The items are taken from the top until the stored title is met. "Alt" is reviewed but not
    // posted, and the item below it is not reviewed at all.
    Serve(TownPage({{"Neu 1", "/aktuelles/n1", "03.02.2024", "Erstens"},
                    {"Neu 2", "n2", "02.02.2024", "Zweitens"},
                    {"Alt"},
                    {"Älter"}}));
    Run();
    // The topmost title is stored, not the last one posted; with "Neu 2" in the store the next run
    // would post "Neu 1" again.
    EXPECT_EQ(Stored("talbrunn"), "Neu 1");
    EXPECT_EQ(log,
              (std::vector<std::string>{
                  "talb\n", "ok\n", "Find\n", "Review 0: 03.02.2024 Neu 1 /aktuelles/n1\n",
                  "Review 1: 02.02.2024 Neu 2 n2\n", "Review 2: 01.02.2024 Alt /aktuelles/x\n"}));
    auto sent = Messages();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].json, Expected(kTopic, "Neu 1", "Erstens", Link("/aktuelles/n1")));
    EXPECT_EQ(sent[1].json, Expected(kTopic, "Neu 2", "Zweitens", Link("/n2")))
        << "relative links resolve against the news page";
    // One message before each of the first two pauses, and a third pause for "Alt" with the count
    // still at 2.
    EXPECT_EQ(pauses, (std::vector<std::size_t>{1, 2, 2}));
}

TEST_F(TownCheck, VanishedStoredTitleIsReplacedAfterPostingEverything) {
    // This title is not on the page, so nothing stops the run before the last item.
    Store("talbrunn", "Weg");
    Serve(TownPage({{"A"}, {"B"}}));
    Run();
    EXPECT_EQ(Messages().size(), 2u);
    EXPECT_EQ(Stored("talbrunn"), "A");
    EXPECT_EQ(pauses, (std::vector<std::size_t>{1, 2}));

    // The next run with the same page posts nothing again.
    log.clear();
    // "A" was stored and is on top now, so this run ends at its first item and the total stays at
    // 2.
    Run();
    EXPECT_EQ(Messages().size(), 2u);
}

TEST_F(TownCheck, ItemWithoutTitleIsPostedAndNeverStored) {
    Store("talbrunn", "C");
    // A title of "-" makes the helper leave out the title element, so the check sees an empty
    // title.
    Serve(TownPage({{"-"}, {"B", "/b"}, {"C"}}));
    Run();
    auto sent = Messages();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].json, Expected(kTopic, "", "Text", ""))
        << "no title element, so no link either";
    EXPECT_EQ(sent[1].json, Expected(kTopic, "B", "Text", Link("/b")));
    // The topmost item has no title to store, so the first one below it that has a title is taken.
    EXPECT_EQ(Stored("talbrunn"), "B");

    Run();  // item 0 again, then the stored title
    // The untitled item can match no stored title and is posted on each of the two runs. "B" then
    // stops the second run, so one message is added, not two.
    EXPECT_EQ(Messages().size(), 3u);
    EXPECT_EQ(Stored("talbrunn"), "B");
}

TEST_F(TownCheck, LinksAsFound) {
    Store("talbrunn", "Z");
    // Here "-" stands in the link's place and gives an item without a link, which is posted with
    // an empty one.
    Serve(TownPage({{"No link", "-"},
                    {"Absolute", "https://example.org/a?b=1&amp;c"},
                    {"Not a URI", "/a b"},
                    {"Umlaut", "  veranstaltungen/stra\u00dfenfest 2024"},
                    {"Z"}}));
    Run();
    auto sent = Messages();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0].json, Expected(kTopic, "No link", "Text", ""));
    EXPECT_EQ(sent[1].json, Expected(kTopic, "Absolute", "Text", "https://example.org/a?b=1&c"));
    EXPECT_EQ(sent[2].json, Expected(kTopic, "Not a URI", "Text", Link("/a%20b")));
    EXPECT_EQ(sent[3].json,
              Expected(kTopic, "Umlaut", "Text", Link("/veranstaltungen/stra%C3%9Fenfest%202024")));
    // The first three log lines are "talb", "ok" and "Find", so review n is at index n + 3.
    EXPECT_EQ(log[3], "Review 0: 01.02.2024 No link \n");
    EXPECT_EQ(log[4], "Review 1: 01.02.2024 Absolute https://example.org/a?b=1&c\n");
    EXPECT_EQ(log[6], "Review 3: 01.02.2024 Umlaut   veranstaltungen/stra\u00dfenfest 2024\n")
        << "the log keeps the href as found";
}

TEST_F(TownCheck, TitlesCompareByteForByte) {
    Store("talbrunn", "Fest \"im\" Park");
    // The first title has a trailing blank and is new. The second equals the stored title once its
    // "&quot;" are decoded, and ends the run.
    Serve(TownPage({{"Fest \"im\" Park "}, {"Fest &quot;im&quot; Park"}}));
    Run();
    EXPECT_EQ(Messages().size(), 1u) << "a trailing blank makes a different title";
    EXPECT_EQ(Stored("talbrunn"), "Fest \"im\" Park ");
}

TEST_F(TownCheck, FirstRunWithEmptyTopTitleStoresEmptyTextAndPostsNothing) {
    Serve(TownPage({{"-"}, {"B"}}));
    Run();
    // An empty title is stored, not left missing, so the next run is no longer a first run.
    EXPECT_EQ(Stored("talbrunn"), "");
    EXPECT_TRUE(Messages().empty());
    // A single pause shows that the run did not go on to "B".
    EXPECT_EQ(pauses.size(), 1u);
}

// A page that no longer matches says so, on a first run and with a stored
// title alike, and touches nothing.
TEST_F(TownCheck, PageWithoutItemsSaysSoAndTouchesNothing) {
    for (const std::optional<std::string>& stored :
         {std::optional<std::string>(), std::optional<std::string>("Alt")}) {
        FreshState();
        if (stored) Store("talbrunn", *stored);
        // A near miss: the list and a title are there, but no element has the class the check
        // looks for.
        Serve(
            "<html><body><p>Wartung</p><div class=post-list><h2 class=post-title>A</h2></div>"
            "</body></html>");
        Run();
        EXPECT_EQ(log,
                  (std::vector<std::string>{
                      "talb\n", "ok\n", "Find\n",
                      "no news items on the talbrunn news page: nothing matches .post-item\n"}));
        EXPECT_EQ(Stored("talbrunn"), stored);
        EXPECT_TRUE(pauses.empty());
        // No items means no login either, with or without a stored title.
        EXPECT_TRUE(homeserver.Requests().empty());
    }
}

TEST_F(TownCheck, MissingSecondPageEntryIsReportedBeforeAnything) {
    // The town's room comes from the second page entry, so removing it leaves the check with
    // nowhere to post.
    pages.resize(1);
    Serve(TownPage({{"A"}}));
    Run();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("no second page entry"), std::string::npos) << log[0];
    EXPECT_EQ(Stored("talbrunn"), std::nullopt);
    // The missing entry is noticed before the page is fetched.
    EXPECT_EQ(site.RequestCount(), 0u);
}

TEST_F(TownCheck, FailedRequestLogsTwoLines) {
    RunOnBot(TownAt("https://127.0.0.1:1/aktuelles"));
    EXPECT_EQ(log, (std::vector<std::string>{"talb\n",
                                             "Failed to get response from talbrunn news page\n"}));
}

TEST_F(TownCheck, StatusOtherThan200EndsTheProcess) {
    Serve("<html></html>", 503);
    // The error follows "talb" directly, so "ok" is not logged for a status other than 200.
    EXPECT_EXIT(page_world::RunAsMain([&] { Run(); }), testing::ExitedWithCode(1),
                "talb\n[0-9/]{10} [0-9:]{8} status code\n$");
}

TEST_F(TownCheck, NullStoredTitleFailsAfterTheFirstReviewLine) {
    database::Handle db(StorePath());
    // A row that exists but holds NULL, which must not pass for a first run.
    ASSERT_TRUE(database::Exec(db, "INSERT INTO pages VALUES ('talbrunn', NULL)"));
    Serve(TownPage({{"A"}, {"B"}}));
    // The error comes right after "Review 0", so the stored title is read once the first item has
    // been logged, and "B" is not reached.
    EXPECT_EXIT(page_world::RunAsMain([&] { Run(); }), testing::ExitedWithCode(1),
                "Review 0: 01.02.2024 A /aktuelles/x\n[0-9/]{10} [0-9:]{8} [^\n]*NULL[^\n]*\n$");
}

TEST_F(TownCheck, RefusedLoginAfterAnEarlierPostKeepsTheOldTitle) {
    Store("talbrunn", "Alt");
    homeserver.SetLoginReply(
        testing_support::JsonReply(403, R"({"errcode":"M_FORBIDDEN","error":"no"})"));
    Serve(TownPage({{"Neu"}, {"Alt"}}));
    EXPECT_EXIT(page_world::RunAsMain([&] { Run(); }), testing::ExitedWithCode(2),
                "abort: failed to POST /_matrix/client/r0/login: M_FORBIDDEN \\(HTTP 403\\): no\n");
    // The town's title is written after the messages, so a refused login leaves the old one and
    // the next run tries "Neu" again. The school check stores first and keeps the new title in the
    // same situation.
    EXPECT_EQ(Stored("talbrunn"), "Alt");
}

TEST_F(TownCheck, BodyBreakingOffAfterTheStatusLogsOkThenTheError) {
    testing_support::HttpsServer broken([](const testing_support::RecordedRequest&) {
        return testing_support::Reply{.body = std::string(100000, 'x'), .cutAfter = 1000};
    });
    // The status line has arrived when the body breaks off, which is why "ok" appears before the
    // error.
    EXPECT_EXIT(page_world::RunAsMain([&] { RunOnBot(TownAt(broken.Url("/aktuelles"))); }),
                testing::ExitedWithCode(1),
                "^[0-9/]{10} [0-9:]{8} talb\n[0-9/]{10} [0-9:]{8} ok\n[0-9/]{10} [0-9:]{8} "
                "[^\n]+\n$");
    EXPECT_EQ(Stored("talbrunn"), std::nullopt);
}

// The directory of data.db refuses writes (the immutable attribute, which
// holds for root as well): SQLite cannot make its journal, so the update
// after the messages would fail. The check meets that before the first one.
TEST_F(TownCheck, StoreWhoseDirectoryCannotBeWrittenStopsBeforeTheFirstMessage) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root for the immutable attribute";
    Store("talbrunn", "Alt");
    // Tells the two outcomes apart: reaching the login would end the process with status 2, while
    // the store's refusal ends it with 1.
    homeserver.SetLoginReply(
        testing_support::JsonReply(403, R"({"errcode":"M_FORBIDDEN","error":"no"})"));
    Serve(TownPage({{"Neu"}, {"Alt"}}));
    if (!page_world::SetReadOnly(work, true) || !page_world::SetReadOnly(work, false))
        GTEST_SKIP() << "cannot set the immutable attribute here";
    // The attribute set in the child process stays on the directory, so the parent has to take it
    // off again below.
    EXPECT_EXIT(
        {
            page_world::SetReadOnly(work, true);
            page_world::RunAsMain([&] { Run(); });
        },
        testing::ExitedWithCode(1),
        "Review 0: 01.02.2024 Neu /aktuelles/x\n[0-9/]{10} [0-9:]{8} unable to open database "
        "file: [^\n]+\n$");
    ASSERT_TRUE(page_world::SetReadOnly(work, false));
    EXPECT_EQ(Stored("talbrunn"), "Alt");
}

}  // namespace

// A homeserver with the usual login limit: 5 in a burst, then one every
// 330 s. A run with 8 new items logs in once, sends all 8 with that login and
// logs it out once, so the limit is never met: every item is posted once,
// with no wait but the 2 s pauses, and the topmost title is stored.
TEST_F(TownCheck, EightNewItemsNeedOneLoginUnderTheHomeserversLoginLimit) {
    Store("talbrunn", "Alt");
    std::vector<Item> items;
    for (int n = 1; n <= 8; ++n)
        items.push_back({"Neu " + std::to_string(n), "/n" + std::to_string(n)});
    // The stored title ends the run as the ninth item: it is handled and followed by a pause, but
    // not posted.
    items.push_back({"Alt"});
    Serve(TownPage(items));
    // With a login for each message the sixth of the eight would already be refused.
    homeserver.LimitLogins({.burst = 5});

    // Run() is not used because its pause function would stand in for the homeserver's own, whose
    // pauses are counted at the end.
    RunOnBot(TownAt(SiteUrl("/aktuelles")), homeserver.TimePassingPause());

    EXPECT_EQ(Stored("talbrunn"), "Neu 1");
    auto sent = Messages();
    ASSERT_EQ(sent.size(), 8u);
    for (int n = 0; n < 8; ++n) {
        const std::string title = "Neu " + std::to_string(n + 1);
        EXPECT_EQ(sent[n].json,
                  Expected(kTopic, title, "Text", Link("/n" + std::to_string(n + 1))));
    }
    std::vector<std::string> kinds;
    // Any path that ends in neither "/login" nor "/logout" counts as a send, so an unexpected
    // request would upset the comparison.
    for (const auto& r : homeserver.Requests())
        kinds.push_back(r.path.ends_with("/login")    ? "login"
                        : r.path.ends_with("/logout") ? "logout"
                                                      : "send");
    std::vector<std::string> want = {"login"};
    want.insert(want.end(), 8, "send");
    want.push_back("logout");
    EXPECT_EQ(kinds, want);
    for (const auto& r : homeserver.Requests()) {
        // The login is what fetches the token and cannot carry it; the sends and the logout must
        // all use that same one.
        if (r.path.ends_with("/login")) continue;
        EXPECT_EQ(r.Header("Authorization"), "Bearer token-1");
    }
    EXPECT_EQ(homeserver.LimitedAnswers(), 0);
    for (const auto& line : log) EXPECT_FALSE(line.starts_with("rate limited")) << line;
    // Nine 2 s pauses (one per handled item), nothing else.
    EXPECT_EQ(homeserver.Pauses().size(), 9u);
}
