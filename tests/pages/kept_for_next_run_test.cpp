// What the bot does with a send that failed for a passing cause (the
// homeserver down for longer than the client's tries): the run ends there, as
// if the process had ended, and the next run announces the item and those
// after it, each once. A refusal is final.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "pages/page-world.hpp"
#include "pages/school-decision.hpp"
#include "pages/talbrunn-decision.hpp"
#include "support/news-pages.hpp"

namespace {

using page_world::PageWorld;
using testing_support::JsonReply;
using testing_support::Reply;
using testing_support::TownPage;

const Reply kDown = JsonReply(503, R"({"errcode":"M_UNKNOWN","error":"down"})");
const Reply kTaken = JsonReply(200, R"({"event_id":"$taken"})");
const Reply kRefused = JsonReply(403, R"({"errcode":"M_FORBIDDEN","error":"not in room"})");

pages::PageCheck At(pages::PageCheck check, const std::string& address) {
    check.address = address;
    check.linkBase = address;
    return check;
}

class KeptForTheNextRun : public PageWorld {
  protected:
    // One run; counts its pauses of 2 s (the town's, and a first wait of the
    // client's), and every pause made once a send was kept.
    void Run(const pages::PageCheck& check) {
        log.clear();
        checkPauses = 0;
        pausesAfterKept = 0;
        RunOnBot(check, [this](std::chrono::nanoseconds d) {
            if (d == std::chrono::seconds(2)) ++checkPauses;
            if (!log.empty() && log.back().starts_with("kept for the next run: "))
                ++pausesAfterKept;
        });
    }

    std::vector<std::string> Without(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const auto& line : log)
            if (!line.starts_with(prefix)) out.push_back(line);
        return out;
    }

    std::vector<database::AnnouncedItem> Records(std::string_view key) {
        database::Handle db(StorePath());
        auto records = database::ReadAnnounced(db, key);
        EXPECT_TRUE(records) << records.error();
        return records.value_or(std::vector<database::AnnouncedItem>{});
    }

    int checkPauses = 0;
    int pausesAfterKept = 0;
};

TEST_F(KeptForTheNextRun, SchoolEntryIsAnnouncedByTheNextRun) {
    const pages::PageCheck check = At(pages::SchoolCheck(), SiteUrl());
    Store("school", "Alt");
    Serve(testing_support::SchoolPage({testing_support::SchoolEntry("Neu", "S", "/n")}));
    homeserver.SetSendReply(kDown);
    Run(check);
    const std::vector<std::string> lines = Without("homeserver request failed (");
    ASSERT_EQ(lines.size(), 3u) << testing::PrintToString(log);
    EXPECT_EQ(lines[0], "header Neu text S url /n\n");
    EXPECT_TRUE(lines[1].starts_with("failed to send message ")) << lines[1];
    EXPECT_EQ(lines[2], "kept for the next run: Neu\n");
    EXPECT_EQ(Stored("school"), "Neu");
    EXPECT_EQ(Records("school"), std::vector<database::AnnouncedItem>{{"Neu"}});

    homeserver.SetSendReply(kTaken);
    Run(check);
    EXPECT_EQ(log, std::vector<std::string>{"header Neu text S url /n\n"});
    EXPECT_EQ(Records("school"), std::vector<database::AnnouncedItem>{});
    const auto sent = Messages();
    EXPECT_EQ(std::count_if(sent.begin(), sent.end(),
                            [&](const auto& m) { return m.json == sent.back().json; }),
              static_cast<long>(sent.size()));  // every try was of the one message
}

// The town: which send meets the outage, and what the next run then posts.
TEST_F(KeptForTheNextRun, TownItemIsAnnouncedWithThoseAfterItByTheNextRun) {
    const pages::PageCheck check = At(pages::TalbrunnCheck(), SiteUrl("/aktuelles"));
    const struct {
        const char* name;
        std::vector<Reply> before;          // the first sends' replies, then kDown
        std::vector<std::string> reviewed;  // Review lines of the first run
        std::size_t keptAt;                 // the kept item's index
    } cases[] = {
        {"the first of three new items", {}, {"A"}, 0},
        {"the second, the first taken", {kTaken}, {"A", "B"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FreshState();
        homeserver.ClearRequests();
        Store("talbrunn", "Alt");
        Serve(TownPage({{"A"}, {"B"}, {"C"}, {"Alt"}}));
        homeserver.QueueSendReplies(c.before);
        homeserver.SetSendReply(kDown);
        Run(check);
        const std::vector<std::string> lines = Without("homeserver request failed (");
        ASSERT_EQ(lines.size(), 3 + c.reviewed.size() + 2) << testing::PrintToString(log);
        for (std::size_t i = 0; i < c.reviewed.size(); ++i)
            EXPECT_TRUE(lines[3 + i].starts_with("Review " + std::to_string(i) + ": "))
                << lines[3 + i];
        EXPECT_TRUE(lines[lines.size() - 2].starts_with("failed to send message "));
        EXPECT_EQ(lines.back(), "kept for the next run: " + c.reviewed.back() + "\n");
        // No pause after the kept item, nor anything after it.
        EXPECT_EQ(pausesAfterKept, 0);
        EXPECT_EQ(Stored("talbrunn"), "Alt");

        homeserver.SetSendReply(kTaken);
        const std::size_t before = Messages().size();
        Run(check);
        const auto sent = Messages();
        // The kept item and those after it, once each; not the one taken before.
        ASSERT_EQ(sent.size() - before, 3 - c.keptAt);
        EXPECT_EQ(Stored("talbrunn"), "A");
        EXPECT_EQ(Records("talbrunn"), std::vector<database::AnnouncedItem>{});
        EXPECT_EQ(checkPauses, 4);
    }
}

// A refusal is final: the item counts as handled and the walk goes on.
TEST_F(KeptForTheNextRun, ARefusedSendIsNotKept) {
    const pages::PageCheck check = At(pages::TalbrunnCheck(), SiteUrl("/aktuelles"));
    Store("talbrunn", "Alt");
    Serve(TownPage({{"A"}, {"Alt"}}));
    homeserver.SetSendReply(kRefused);
    Run(check);
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const std::string& l) { return l.starts_with("kept for"); }),
              0);
    EXPECT_EQ(Stored("talbrunn"), "A");
    EXPECT_EQ(checkPauses, 2);
    homeserver.SetSendReply(kTaken);
    const std::size_t before = Messages().size();
    Run(check);
    EXPECT_EQ(Messages().size(), before);
}

}  // namespace
