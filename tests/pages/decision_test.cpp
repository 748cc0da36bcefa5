// The checks' decisions on their own: parsed pages and stored titles in, steps
// out, with no server, store or homeserver.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modules/html.hpp"
#include "pages/extract.hpp"
#include "pages/school-decision.hpp"
#include "pages/town-decision.hpp"

namespace {

using database::TitleLookup;
using Outcome = database::TitleQuery::Outcome;

// One line per step, for comparing whole plans.
std::vector<std::string> Lines(const pages::Plan& plan) {
    std::vector<std::string> out;
    for (const auto& s : plan.steps) {
        switch (s.kind) {
            case pages::Step::Kind::Log: out.push_back("log " + s.text); break;
            case pages::Step::Kind::Insert: out.push_back("insert " + s.text); break;
            case pages::Step::Kind::Update: out.push_back("update " + s.text); break;
            case pages::Step::Kind::CheckWritable: out.push_back("check writable"); break;
            case pages::Step::Kind::Send:
                out.push_back("send " + s.message.room + "|" + s.message.topic + "|" +
                              s.message.header + "|" + s.message.content + "|" + s.message.url);
                break;
            case pages::Step::Kind::Pause: out.push_back("pause"); break;
            case pages::Step::Kind::Fatal: out.push_back("fatal " + s.text); break;
        }
    }
    return out;
}

TitleLookup Row(std::string title) {
    return {std::nullopt, {Outcome::Row, std::move(title), ""}};
}
TitleLookup NoRow() { return {std::nullopt, {Outcome::NoRow, "", ""}}; }
TitleLookup Failed(std::string error) { return {std::nullopt, {Outcome::Failure, "", error}}; }
TitleLookup Unprepared(std::string error) { return {error, {}}; }

std::string Town(const std::vector<std::string>& titles) {
    std::string html = "<main>";
    for (const auto& t : titles)
        html += "<div class=post-item><span class=date_label>1.2.</span><h2 class=post-title><a "
                "href=/n/" + t + ">" + t + "</a></h2><p class=post-excerpt>x " + t + "</p></div>";
    return html + "</main>";
}

std::vector<std::string> DecideTown(const std::vector<std::string>& titles,
                                    const TitleLookup& stored) {
    pages::TownSite site;
    site.newsAddress = "https://t.example/aktuelles";
    const html::Document page = html::Document::Parse(Town(titles));
    pages::Plan plan;
    pages::DecideTown(pages::TownItems(page), stored, "!r", site, plan.Sink());
    return Lines(plan);
}

std::string Review(int i, const std::string& t) {
    return "log Review " + std::to_string(i) + ": 1.2. " + t + " /n/" + t + "\n";
}
std::string Send(const std::string& t) {
    return "send !r|Talbrunn - Aktuelles|" + t + "|x " + t + "|https://t.example/n/" + t;
}

TEST(TownDecision, Runs) {
    struct Case {
        const char* name;
        std::vector<std::string> titles;
        TitleLookup stored;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {"two new above the stored title", {"A", "B", "C", "D"}, Row("C"),
         {Review(0, "A"), "check writable", Send("A"), "pause", Review(1, "B"), Send("B"), "pause",
          Review(2, "C"), "update A", "pause"}},
        {"unchanged", {"A", "B"}, Row("A"), {Review(0, "A"), "update A", "pause"}},
        {"first run inserts before the post", {"A", "B"}, NoRow(),
         {Review(0, "A"), "insert A", "check writable", Send("A"), "pause"}},
        {"stored title gone", {"A", "B"}, Row("Z"),
         {Review(0, "A"), "check writable", Send("A"), "pause", Review(1, "B"), Send("B"), "pause",
          "update A"}},
        {"unreadable title stops after the first review line", {"A", "B"}, Failed("NULL title"),
         {Review(0, "A"), "fatal NULL title"}},
        {"unreadable title on an empty page goes unnoticed", {}, Failed("NULL title"), {}},
        {"query not prepared", {"A"}, Unprepared("file is not a database"),
         {"fatal file is not a database"}},
        {"no items", {}, NoRow(), {}},
    };
    for (const auto& c : cases) EXPECT_EQ(DecideTown(c.titles, c.stored), c.want) << c.name;
}

TEST(TownDecision, ResponseAndStart) {
    pages::Plan plan;
    EXPECT_FALSE(pages::TownRoom({{"school", {}, "!s"}}, plan.Sink()));
    ASSERT_EQ(plan.steps.size(), 1u);
    EXPECT_NE(plan.steps[0].text.find("no second page entry"), std::string::npos);

    struct Case {
        const char* name;
        http::Response response;
        bool goesOn;
        std::vector<std::string> want;
    };
    http::Response broken{.status = 200};
    broken.error = "transfer closed";
    broken.bodyIncomplete = true;
    const Case cases[] = {
        {"ok", {.ok = true, .status = 200}, true, {"log ok"}},
        {"no response", {.error = "refused"}, false,
         {"log Failed to get response from talbrunn news page"}},
        {"status", {.ok = true, .status = 500}, false, {"fatal status code"}},
        {"body broke off after the status line", broken, false,
         {"log ok", "fatal transfer closed"}},
    };
    for (const auto& c : cases) {
        pages::Plan p;
        EXPECT_EQ(pages::TownResponseSteps(c.response, p.Sink()), c.goesOn) << c.name;
        EXPECT_EQ(Lines(p), c.want) << c.name;
    }
}

TEST(SchoolDecision, Runs) {
    struct Case {
        const char* name;
        TitleLookup stored;
        std::vector<std::string> want;
    };
    const std::string header = "log header Neu text Sum url /n";
    const std::string send = "send !s|Nordwald-Schule - Aktuelles|Neu|Sum|https://s.example/n";
    const Case cases[] = {
        {"first run", NoRow(), {"insert Neu", "update Neu", header, send}},
        {"changed", Row("Alt"), {"update Neu", header, send}},
        {"unchanged", Row("Neu"), {}},
        {"unreadable", Failed("NULL"), {"fatal NULL"}},
        {"not prepared", Unprepared("locked"), {"fatal locked"}},
    };
    pages::SchoolSite site;
    site.linkBase = "https://s.example";
    const html::Document page = html::Document::Parse(
        "<div class=news-teaser><ul><li><a href=/n><h4>Neu</h4><p class=news-summary>Sum</p></a>"
        "</li></ul></div>");
    pages::Plan read;
    const std::optional<pages::SchoolEntry> entry = pages::ReadSchoolEntry(page, read.Sink());
    ASSERT_TRUE(entry);
    EXPECT_TRUE(read.steps.empty());
    for (const auto& c : cases) {
        pages::Plan plan;
        pages::DecideSchool(*entry, c.stored, "!s", site, plan.Sink());
        EXPECT_EQ(Lines(plan), c.want) << c.name;
    }
}

}  // namespace
