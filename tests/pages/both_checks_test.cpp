// What both built-in checks do alike, as tables over their rows: each runs as
// the bot runs it, against the fake site.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "modules/html/html.hpp"
#include "pages/check.hpp"
#include "pages/checks.hpp"
#include "pages/page-world.hpp"
#include "support/news-pages.hpp"

namespace {

using page_world::PageWorld;

// The built-in row of `key`, fetching `address` instead of the real page.
pages::PageCheck BuiltInCheck(std::string_view key, std::string address) {
    for (pages::PageCheck check : pages::BuiltInChecks()) {
        if (check.key != key) continue;
        check.address = std::move(address);
        return check;
    }
    ADD_FAILURE() << "no built-in check " << key;
    return {};
}

// The first school teaser entry is "Neu".
const std::string kSchoolPage =
    testing_support::SchoolPage({testing_support::SchoolEntry("Neu", "S", "/n")});

// The town's news page: "Neu" above "Alt".
const std::string kTownPage = testing_support::TownPage({{"Neu"}, {"Alt"}});

class BothChecks : public PageWorld {};

// Each check posts to the room of its page entry by position (the school the
// first's, the town the second's), whatever page key that entry names.
TEST_F(BothChecks, PostToTheirEntrysRoomWhateverItsPage) {
    struct Case {
        std::string_view key;
        const std::string& page;
        std::vector<config::PageItem> entries;
        const char* room;
    };
    const Case cases[] = {
        {"school",
         kSchoolPage,
         {{"talbrunn", {}, "!first:example.org"}, {"school", {}, "!second:example.org"}},
         "!first:example.org"},
        {"talbrunn",
         kTownPage,
         {{"x", {}, "!one:example.org"}, {"y", {}, "!two:example.org"}},
         "!two:example.org"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        FreshState();
        homeserver.ClearRequests();
        pages = c.entries;
        Serve(c.page);
        RunOnBot(BuiltInCheck(c.key, SiteUrl("/aktuelles")));
        const auto sent = Messages();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].room, c.room);
    }
}

// A page beyond the parse limits (time or memory) ends the run after the
// lines before the parse, with its own line; the bot goes on, nothing is
// stored or sent. Nested block elements make the parser's tree building
// quadratic (200,000 nested divs would hold the loop for minutes); empty
// paragraphs take it about 70 bytes of memory per byte of page.
TEST_F(BothChecks, PageBeyondTheParseLimitsEndsTheRunOnly) {
    std::string deep;
    for (int i = 0; i < 200000; ++i) deep += "<div>";
    std::string many;
    for (int i = 0; i < 500000; ++i) many += "<p>";
    const html::ParseLimits tightTime{.time = std::chrono::milliseconds(200)};
    const html::ParseLimits tightMemory{.memoryBytes = 8u << 20};
    struct Case {
        const char* name;
        std::string_view key;
        const std::string& page;
        html::ParseLimits limits;
        std::optional<std::string> stored;  // before the run, and after it
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {"school, too complex",
         "school",
         deep,
         tightTime,
         "Sommerfest",
         {"page too complex to parse within 200 ms: nordwald schule page\n"}},
        {"school, too large",
         "school",
         many,
         tightMemory,
         "Sommerfest",
         {"page too large to parse within 8 MiB: nordwald schule page\n"}},
        {"town, too complex",
         "talbrunn",
         deep,
         tightTime,
         std::nullopt,
         {"talb\n", "ok\n", "page too complex to parse within 200 ms: talbrunn news page\n"}},
        {"town, too large",
         "talbrunn",
         many,
         tightMemory,
         std::nullopt,
         {"talb\n", "ok\n", "page too large to parse within 8 MiB: talbrunn news page\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreshState();
        if (c.stored) Store(c.key, *c.stored);
        Serve(c.page);
        pages::PageCheck check = BuiltInCheck(c.key, SiteUrl("/aktuelles"));
        check.limits = c.limits;
        RunOnBot(check,
                 [](std::chrono::nanoseconds) { ADD_FAILURE() << "no pause without an item"; });
        EXPECT_EQ(log, c.log);
        EXPECT_EQ(Stored(c.key), c.stored);
        EXPECT_TRUE(homeserver.Requests().empty());
    }
}

// A store that cannot be written ends a check's run before its first message,
// through the logger with exit status 1, and leaves the stored title as it
// was. The homeserver refuses the login, so a message that was tried would
// show as the abort (exit status 2) instead.
TEST_F(BothChecks, ReadOnlyStoreEndsTheRunBeforeTheFirstMessage) {
    struct Case {
        const char* name;
        std::string_view key;
        const std::string& page;
        std::optional<std::string> stored;    // before the run
        std::optional<std::string> recorded;  // in `announced` before the run
        const char* records;                  // standard error of the run, as a pattern
    };
    constexpr const char* kSchoolRecords =
        "^[0-9/]{10} [0-9:]{8} attempt to write a readonly database\n$";
    constexpr const char* kTownRecords =
        "Review 0: 01.02.2024 Neu /aktuelles/x\n[0-9/]{10} [0-9:]{8} attempt to write "
        "a readonly database\n$";
    const Case cases[] = {
        {"school, changed title", "school", kSchoolPage, "Alt", std::nullopt, kSchoolRecords},
        {"school, first run", "school", kSchoolPage, std::nullopt, std::nullopt, kSchoolRecords},
        {"town, new items above the stored one", "talbrunn", kTownPage, "Alt", std::nullopt,
         kTownRecords},
        {"town, stored title gone", "talbrunn", kTownPage, "Weg", std::nullopt, kTownRecords},
        {"town, first run", "talbrunn", kTownPage, std::nullopt, std::nullopt, kTownRecords},
        {"town, recorded items", "talbrunn", kTownPage, "Alt", "Neu", kTownRecords},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreshState();
        if (c.stored) Store(c.key, *c.stored);
        if (c.recorded) {
            database::Handle db(StorePath());
            ASSERT_TRUE(database::RecordAnnounced(db, c.key, *c.recorded));
        }
        homeserver.SetLoginReply(
            testing_support::JsonReply(403, R"({"errcode":"M_FORBIDDEN","error":"no"})"));
        Serve(c.page);
        const pages::PageCheck check = BuiltInCheck(c.key, SiteUrl("/aktuelles"));
        const auto db = work / "data.db";
        if (!page_world::SetReadOnly(db, true) || !page_world::SetReadOnly(db, false))
            GTEST_SKIP() << "cannot make data.db read-only here";
        EXPECT_EXIT(
            {
                page_world::SetReadOnly(db, true);
                page_world::RunAsMain([&] { RunOnBot(check); });
            },
            testing::ExitedWithCode(1), c.records);
        ASSERT_TRUE(page_world::SetReadOnly(db, false));
        EXPECT_EQ(Stored(c.key), c.stored);
    }
}

// The statements a run writes its title with, as triggers on `pages` record
// them: a first run of the school adds its title and then sets it, the
// town's adds it alone, and a changed title is set.
TEST_F(BothChecks, WriteTheirTitleWithTheirOwnStatements) {
    struct Case {
        const char* name;
        std::string_view key;
        const std::string& page;
        std::optional<std::string> stored;
        std::vector<std::string> statements;
    };
    const Case cases[] = {
        {"school, first run", "school", kSchoolPage, std::nullopt, {"insert Neu", "update Neu"}},
        {"school, changed", "school", kSchoolPage, "Alt", {"update Neu"}},
        {"town, first run", "talbrunn", kTownPage, std::nullopt, {"insert Neu"}},
        {"town, changed", "talbrunn", kTownPage, "Alt", {"update Neu"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreshState();
        if (c.stored) Store(c.key, *c.stored);
        {
            database::Handle db(StorePath());
            for (const char* sql :
                 {"CREATE TABLE statements (what TEXT)",
                  "CREATE TRIGGER added AFTER INSERT ON pages BEGIN INSERT INTO statements "
                  "VALUES ('insert ' || NEW.page_title); END",
                  "CREATE TRIGGER replaced AFTER UPDATE ON pages BEGIN INSERT INTO statements "
                  "VALUES ('update ' || NEW.page_title); END"}) {
                const auto done = database::Exec(db, sql);
                ASSERT_TRUE(done) << done.error();
            }
        }
        Serve(c.page);
        RunOnBot(BuiltInCheck(c.key, SiteUrl("/aktuelles")));
        EXPECT_EQ(Stored(c.key), "Neu");
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open_v2(StorePath().c_str(), &raw, SQLITE_OPEN_READONLY, nullptr),
                  SQLITE_OK);
        std::vector<std::string> statements;
        sqlite3_exec(
            raw, "SELECT what FROM statements ORDER BY rowid",
            [](void* out, int, char** values, char**) {
                static_cast<std::vector<std::string>*>(out)->push_back(values[0]);
                return 0;
            },
            &statements, nullptr);
        sqlite3_close(raw);
        EXPECT_EQ(statements, c.statements);
    }
}

}  // namespace
