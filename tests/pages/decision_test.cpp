// The checks' decisions on their own: parsed pages and stored titles in, steps
// out, with no server, store or homeserver.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modules/html/html.hpp"
#include "pages/extract.hpp"
#include "pages/school-decision.hpp"
#include "pages/talbrunn-decision.hpp"

namespace {

using database::TitleLookup;
using Outcome = database::TitleQuery::Outcome;

// One line per step, for comparing whole plans.
std::vector<std::string> Lines(const pages::Plan& plan) {
    std::vector<std::string> out;
    for (const auto& s : plan.steps) {
        switch (s.kind) {
            case pages::Step::Kind::Log:
                out.push_back("log " + s.text);
                break;
            case pages::Step::Kind::Insert:
                out.push_back("insert " + s.text);
                break;
            case pages::Step::Kind::Update:
                out.push_back("update " + s.text);
                break;
            case pages::Step::Kind::CheckWritable:
                out.push_back("check writable");
                break;
            case pages::Step::Kind::Send:
                out.push_back(std::string(s.resumes ? "resend " : "send ") + s.message.room + "|" +
                              s.message.topic + "|" + s.message.header + "|" + s.message.content +
                              "|" + s.message.url);
                break;
            case pages::Step::Kind::Pause:
                out.push_back("pause");
                break;
            case pages::Step::Kind::Fatal:
                out.push_back("fatal " + s.text);
                break;
            case pages::Step::Kind::Begin:
                out.push_back("begin");
                break;
            case pages::Step::Kind::Commit:
                out.push_back("commit");
                break;
            case pages::Step::Kind::Record:
                out.push_back("record " + s.text + (s.link ? " link " + *s.link : ""));
                break;
            case pages::Step::Kind::Forget:
                out.push_back("forget");
                break;
            case pages::Step::Kind::Skip:
                out.push_back("skip " + s.message.header);
                break;
        }
    }
    return out;
}

// Rows of `announced` as an earlier version recorded them: titles alone.
std::vector<database::AnnouncedItem> Items(const std::vector<std::string>& titles) {
    std::vector<database::AnnouncedItem> items;
    for (const auto& t : titles) items.push_back({t});
    return items;
}
TitleLookup Row(std::string title, std::vector<std::string> announced = {}) {
    return {std::nullopt, {Outcome::Row, std::move(title), ""}, Items(announced)};
}
TitleLookup NoRow(std::vector<std::string> announced = {}) {
    return {std::nullopt, {Outcome::NoRow, "", ""}, Items(announced)};
}
TitleLookup Failed(std::string error) { return {std::nullopt, {Outcome::Failure, "", error}}; }
TitleLookup Unprepared(std::string error) { return {error, {}}; }

std::string Town(const std::vector<std::string>& titles) {
    std::string html = "<main>";
    for (const auto& t : titles)
        html +=
            "<div class=post-item><span class=date_label>1.2.</span><h2 class=post-title><a "
            "href=/n/" +
            t + ">" + t + "</a></h2><p class=post-excerpt>x " + t + "</p></div>";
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
// A send and its record (title and link), once it has returned.
std::vector<std::string> Sent(const std::string& t) {
    return {Send(t), "record " + t + " link /n/" + t};
}
// The title statement, with the end of the page's records, in one transaction.
std::vector<std::string> Store(const std::string& statement) {
    return {"begin", statement, "forget", "commit"};
}
std::vector<std::string> Cat(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(TownDecision, Runs) {
    struct Case {
        const char* name;
        std::vector<std::string> titles;
        TitleLookup stored;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {"two new above the stored title",
         {"A", "B", "C", "D"},
         Row("C"),
         Cat({{Review(0, "A"), "check writable"},
              Sent("A"),
              {"pause", Review(1, "B")},
              Sent("B"),
              {"pause", Review(2, "C")},
              Store("update A"),
              {"pause"}})},
        {"unchanged", {"A", "B"}, Row("A"), Cat({{Review(0, "A")}, Store("update A"), {"pause"}})},
        // The title is stored with the item pending in one transaction; the
        // record ends once the send has returned.
        {"first run keeps its item pending",
         {"A", "B"},
         NoRow(),
         {Review(0, "A"), "begin", "insert A", "forget", "record A link /n/A", "commit", Send("A"),
          "forget", "pause"}},
        // A first run that ended before its send was done: the item carrying
        // the stored title is announced now, after the new items above it.
        {"pending first item is announced",
         {"N", "A", "B"},
         {std::nullopt, {Outcome::Row, "A", ""}, {{"A", "/n/A"}}},
         Cat({{Review(0, "N"), "check writable"},
              Sent("N"),
              {"pause", Review(1, "A"),
               "resend !r|Talbrunn - Aktuelles|A|x A|https://t.example/n/A"},
              Store("update N"),
              {"pause"}})},
        // A record of the stored title as an earlier version left it after
        // its first run (no link) is no pending item.
        {"an earlier version's record of the stored title",
         {"A", "B"},
         Row("A", {"A"}),
         Cat({{Review(0, "A")}, Store("update A"), {"pause"}})},
        {"stored title gone",
         {"A", "B"},
         Row("Z"),
         Cat({{Review(0, "A"), "check writable"},
              Sent("A"),
              {"pause", Review(1, "B")},
              Sent("B"),
              {"pause"},
              Store("update A")})},
        // A run that ended early after announcing A and B: they keep their
        // review lines and pauses, and only C is posted.
        {"recorded items are skipped",
         {"A", "B", "C", "D"},
         Row("D", {"B", "A"}),
         Cat({{Review(0, "A"), "check writable", "skip A", "pause", Review(1, "B"), "skip B",
               "pause", Review(2, "C")},
              Sent("C"),
              {"pause", Review(3, "D")},
              Store("update A"),
              {"pause"}})},
        {"recorded items, stored title gone",
         {"A", "B"},
         Row("Z", {"A"}),
         Cat({{Review(0, "A"), "check writable", "skip A", "pause", Review(1, "B")},
              Sent("B"),
              {"pause"},
              Store("update A")})},
        {"records of another title change nothing",
         {"A", "B"},
         Row("B", {"X"}),
         Cat({{Review(0, "A"), "check writable"},
              Sent("A"),
              {"pause", Review(1, "B")},
              Store("update A"),
              {"pause"}})},
        {"unreadable title stops after the first review line",
         {"A", "B"},
         Failed("NULL title"),
         {Review(0, "A"), "fatal NULL title"}},
        {"unreadable title on an empty page goes unnoticed", {}, Failed("NULL title"), {}},
        {"query not prepared",
         {"A"},
         Unprepared("file is not a database"),
         {"fatal file is not a database"}},
        {"no items", {}, NoRow(), {}},
    };
    for (const auto& c : cases) EXPECT_EQ(DecideTown(c.titles, c.stored), c.want) << c.name;
}

// Items with one title are told apart by their links: of two new ones, the
// one an ended run announced is skipped and the other posted. Each record
// stands for one item, so two items with one title and one link, or an
// earlier version's record without a link, cover one item each.
TEST(TownDecision, EqualTitlesAreEachAnnouncedOnce) {
    const auto item = [](const std::string& title, const std::string& href) {
        return "<div class=post-item><span class=date_label>1.2.</span><h2 class=post-title><a "
               "href=" +
               href + ">" + title + "</a></h2><p class=post-excerpt>x</p></div>";
    };
    const std::string page = "<main>" + item("Amt", "/n/1") + item("Amt", "/n/2") +
                             item("Amt", "/n/2") + item("Alt", "/n/0") + "</main>";
    struct Case {
        const char* name;
        std::vector<database::AnnouncedItem> announced;
        std::vector<std::string> sentLinks;  // in page order
    };
    const Case cases[] = {
        {"the upper one announced", {{"Amt", "/n/1"}}, {"/n/2", "/n/2"}},
        {"one of the two equal ones announced", {{"Amt", "/n/1"}, {"Amt", "/n/2"}}, {"/n/2"}},
        {"an earlier version's records", {{"Amt", std::nullopt}, {"Amt", std::nullopt}}, {"/n/2"}},
        {"all announced", {{"Amt", "/n/2"}, {"Amt", "/n/1"}, {"Amt", "/n/2"}}, {}},
    };
    for (const Case& c : cases) {
        pages::TownSite site;
        site.newsAddress = "https://t.example/aktuelles";
        const html::Document doc = html::Document::Parse(page);
        pages::Plan plan;
        pages::DecideTown(pages::TownItems(doc),
                          {std::nullopt, {Outcome::Row, "Alt", ""}, c.announced}, "!r", site,
                          plan.Sink());
        std::vector<std::string> sent;
        int skipped = 0;
        for (const auto& s : plan.steps) {
            if (s.kind == pages::Step::Kind::Send) sent.push_back(s.message.url.substr(17));
            if (s.kind == pages::Step::Kind::Skip) ++skipped;
        }
        EXPECT_EQ(sent, c.sentLinks) << c.name;
        EXPECT_EQ(skipped + static_cast<int>(sent.size()), 3) << c.name;
    }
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
    broken.failure = http::Failure::BodyBroken;
    const Case cases[] = {
        {"ok", {.status = 200, .failure = http::Failure::None}, true, {"log ok"}},
        {"no response",
         {.error = "refused"},
         false,
         {"log Failed to get response from talbrunn news page"}},
        {"status", {.status = 500, .failure = http::Failure::None}, false, {"fatal status code"}},
        {"body broke off after the status line",
         broken,
         false,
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
        {"first run",
         NoRow(),
         {"begin", "insert Neu", "update Neu", "forget", "record Neu", "commit", header, send,
          "forget"}},
        {"changed",
         Row("Alt"),
         {"begin", "update Neu", "forget", "record Neu", "commit", header, send, "forget"}},
        {"changed while an older one was pending",
         Row("Alt", {"Alt"}),
         {"begin", "update Neu", "forget", "record Neu", "commit", header, send, "forget"}},
        {"unchanged", Row("Neu"), {}},
        {"unchanged, another title recorded", Row("Neu", {"Alt"}), {}},
        // Stored by a run that ended before its message was done: posted now.
        {"stored and still pending",
         Row("Neu", {"Neu"}),
         {"check writable", header, "re" + send, "forget"}},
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
