// A store that cannot be written ends a check's run before its first message,
// through the logger with exit status 1, and leaves the stored title as it
// was. The homeserver refuses the login, so a message that was tried would
// show as the abort (exit status 2) instead.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "pages/check.hpp"
#include "pages/checks.hpp"
#include "pages/page-world.hpp"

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
constexpr const char* kSchoolPage =
    "<section class=news-teaser><ul><li><a href=/n><h4>Neu</h4>"
    "<div class=news-summary>S</div></a></li></ul></section>";

// The town's news page: "Neu" above "Alt".
constexpr const char* kTownPage =
    "<main><article class=post-item><span class=date_label>01.02.2024</span>"
    "<h2 class=post-title><a href=/aktuelles/x>Neu</a></h2><div class=post-excerpt>Text</div>"
    "</article><article class=post-item><span class=date_label>01.02.2024</span>"
    "<h2 class=post-title><a href=/aktuelles/x>Alt</a></h2><div class=post-excerpt>Text</div>"
    "</article></main>";

class ReadOnlyStore : public PageWorld {};

TEST_F(ReadOnlyStore, EndsTheRunBeforeTheFirstMessage) {
    struct Case {
        const char* name;
        std::string_view key;
        const char* page;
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
            auto db = database::GetDatabase();
            ASSERT_FALSE(database::RecordAnnounced(db, c.key, *c.recorded));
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
                page_world::RunAsMain(
                    [&] { pages::RunOnBot(check, [](std::chrono::nanoseconds) {}); });
            },
            testing::ExitedWithCode(1), c.records);
        ASSERT_TRUE(page_world::SetReadOnly(db, false));
        EXPECT_EQ(Stored(c.key), c.stored);
    }
}

}  // namespace
