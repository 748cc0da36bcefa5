// A check added as one row and one decision runs in the bot and in the
// preview alike, with nothing else to change.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "modules/selector/selection.hpp"
#include "pages/check.hpp"
#include "pages/page-world.hpp"
#include "preview/preview.hpp"

namespace {

using page_world::PageWorld;

constexpr const char* kGazetteRoom = "!gazette:example.org";

// The third check: the first "h2" of its page, posted to the third page
// entry's room when it is not the stored title.
pages::PageCheck Gazette(const std::string& address) {
    using pages::Step;
    return {
        .key = "gazette",
        .roomEntry = 2,
        .noRoomLine = "no room for the gazette",
        .address = address,
        .linkBase = address,
        .topic = "Gazette",
        .noResponseLine = "no gazette",
        .pageName = "gazette page",
        .read = [address](const html::Document& page,
                          const pages::StepSink&) -> std::optional<pages::Decide> {
            const std::string title = html::Selection::Root(page).Find("h2").Text();
            return [address, title](const database::TitleLookup& stored, const std::string& room,
                                    const pages::StepSink& sink) {
                if (stored.result.outcome == database::TitleQuery::Outcome::Row &&
                    stored.result.title == title)
                    return;
                const bool first = stored.result.outcome == database::TitleQuery::Outcome::NoRow;
                sink({.kind = Step::Kind::Begin});
                sink({.kind = first ? Step::Kind::Insert : Step::Kind::Update, .text = title});
                sink({.kind = Step::Kind::Commit});
                sink({.kind = Step::Kind::Send, .message = {room, "Gazette", title, "", address}});
            };
        },
    };
}

class ThirdCheck : public PageWorld {
  protected:
    void SetUp() override {
        PageWorld::SetUp();
        config::Cfg.Pages.push_back({"gazette", {"09:00"}, kGazetteRoom});
        Serve("<html><body><h2>Neu</h2></body></html>");
    }
};

TEST_F(ThirdCheck, RunsInThePreviewAndInTheBot) {
    const pages::PageCheck gazette = Gazette(SiteUrl("/gazette"));

    const preview::PagePreview shown = preview::PreviewCheck(gazette, {});
    EXPECT_EQ(shown.check, "gazette");
    EXPECT_EQ(shown.outcome, preview::PagePreview::Outcome::Posts);
    ASSERT_EQ(shown.messages.size(), 1u);
    EXPECT_EQ(shown.messages[0].room, kGazetteRoom);
    EXPECT_EQ(shown.store, "Neu");
    EXPECT_EQ(Stored("gazette"), std::nullopt);  // the preview stores nothing

    pages::RunOnBot(gazette, [](std::chrono::nanoseconds) {});
    EXPECT_EQ(Stored("gazette"), "Neu");
    const auto sent = Messages();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].room, kGazetteRoom);
    EXPECT_EQ(sent[0].json, Expected("Gazette", "Neu", "", SiteUrl("/gazette")));

    // Without its page entry, neither fetches.
    config::Cfg.Pages.pop_back();
    EXPECT_EQ(preview::PreviewCheck(gazette, {}).outcome, preview::PagePreview::Outcome::NoRoom);
    log.clear();
    pages::RunOnBot(gazette, [](std::chrono::nanoseconds) {});
    EXPECT_EQ(log, std::vector<std::string>{"no room for the gazette\n"});
}

}  // namespace
