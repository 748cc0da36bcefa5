// A check added as its decision files and one line in checks.cpp runs in the
// bot and in the preview alike, with nothing else to change. The two
// functions below are what src/pages/gazette-decision.{hpp,cpp} would hold;
// checks.cpp would list GazetteCheck() in BuiltInChecks().

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "modules/selector/selection.hpp"
#include "pages/check.hpp"
#include "pages/page-world.hpp"
#include "preview/preview.hpp"

namespace {

using page_world::PageWorld;

// Used both for the page entry and for the expected messages, so the tests show that the room
// comes from the configuration.
constexpr const char* kGazetteRoom = "!gazette:example.org";

// The decision: the first "h2" of the page, stored and announced when it is
// not the stored title; a store that cannot be read ends the run.
bool DecideGazettePage(const pages::PageCheck& check, const html::Document& page,
                       const std::string& room, pages::StoredReader& store,
                       pages::IntentSink& sink) {
    const std::string title = selector::Selection::Root(page).Find("h2").Text();
    const pages::Stored stored = store.ReadStored(check.key);
    if (pages::StopOnStoreFailure(stored, sink)) return true;
    if (stored->title == title) return true;
    sink.CarryOut(pages::StoreTitle{.title = title, .firstRun = !stored->title});
    sink.CarryOut(pages::Announce{.message = {room, check.topic, title, "", check.linkBase},
                                  .after = pages::AfterSend::ClearPending});
    return true;
}

// The row: the third page entry's room.
pages::PageCheck GazetteCheck() {
    return {
        .key = "gazette",
        .roomEntry = 2,
        .noRoomLine = "no room for the gazette",
        .address = "https://gazette.example/",
        .linkBase = "https://gazette.example/",
        .topic = "Gazette",
        .noResponseLine = "no gazette",
        .pageName = "gazette page",
        .decide = DecideGazettePage,
    };
}

class ThirdCheck : public PageWorld {
  protected:
    void SetUp() override {
        PageWorld::SetUp();
        pages.push_back({"gazette", {"09:00"}, kGazetteRoom});
        Serve("<html><body><h2>Neu</h2></body></html>");
    }
};

TEST_F(ThirdCheck, RunsInThePreviewAndInTheBot) {
    // A test's copy of the row, fetching from the fake site.
    pages::PageCheck gazette = GazetteCheck();
    gazette.address = gazette.linkBase = SiteUrl("/gazette");

    const preview::PagePreview shown = Preview(gazette);
    EXPECT_EQ(shown.check, "gazette");
    EXPECT_EQ(shown.outcome, preview::PagePreview::Outcome::Posts);
    ASSERT_EQ(shown.messages.size(), 1u);
    EXPECT_EQ(shown.messages[0].room, kGazetteRoom);
    EXPECT_EQ(shown.store, "Neu");
    EXPECT_EQ(Stored("gazette"), std::nullopt);  // the preview stores nothing

    RunOnBot(gazette);
    EXPECT_EQ(Stored("gazette"), "Neu");
    const auto sent = Messages();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].room, kGazetteRoom);
    EXPECT_EQ(sent[0].json, Expected("Gazette", "Neu", "", SiteUrl("/gazette")));

    // Without its page entry, neither fetches.
    pages.pop_back();
    EXPECT_EQ(Preview(gazette).outcome, preview::PagePreview::Outcome::NoRoom);
    log.clear();
    RunOnBot(gazette);
    EXPECT_EQ(log, std::vector<std::string>{"no room for the gazette\n"});
}

// A store that cannot be read ends the run before anything is stored or
// sent, in both programs.
TEST_F(ThirdCheck, AnUnreadableStoreEndsTheRun) {
    pages::PageCheck gazette = GazetteCheck();
    gazette.address = gazette.linkBase = SiteUrl("/gazette");
    WriteFile("data.db", std::string(4096, 'x'));

    const preview::PagePreview shown = Preview(gazette);
    EXPECT_EQ(shown.outcome, preview::PagePreview::Outcome::Exit1);
    EXPECT_EQ(shown.error, "file is not a database");
    EXPECT_TRUE(shown.messages.empty());
    EXPECT_EQ(shown.store, std::nullopt);

    EXPECT_EXIT(page_world::RunAsMain([&] { RunOnBot(gazette); }), testing::ExitedWithCode(1),
                "file is not a database");
    EXPECT_TRUE(Messages().empty());
}

}  // namespace
