// The checks' decisions on their own: parsed pages and stored titles in,
// intents out, with no server, store or homeserver.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "modules/html/html.hpp"
#include "pages/extract.hpp"
#include "pages/school-decision.hpp"
#include "pages/talbrunn-decision.hpp"
#include "support/intent-plan.hpp"
#include "support/news-pages.hpp"

namespace {

using pages::Stored;
using Step = database::ReadFailure::Step;

// The line of a record of `announced`: its title, and its link when it has one.
std::string Record(const std::string& title, const std::optional<std::string>& link) {
    // A missing link leaves the line at the title, so "record Neu" and "record A link /n/A" tell a
    // record without a link from one with it.
    return "record " + title + (link ? " link " + *link : "");
}

// One line per statement, send or pause an intent comes to in the bot, for
// comparing whole plans.
struct Lines {
    // LinesOf fills this by position, so it has to stay the first member. It matters for a
    // StoreTitle on a first run and for no other line.
    pages::FirstStore firstStore = pages::FirstStore::Add;  // the check's
    std::vector<std::string> out;

    void operator()(const pages::Log& i) { out.push_back("log " + i.line); }
    // Adds no line, so expected plans need not mention the reading of the response;
    // ResponseIsReadInItsEncoding checks this intent's fields directly.
    void operator()(const pages::PageRead&) {}
    void operator()(const pages::CheckWritable&) { out.push_back("check writable"); }
    // One intent becomes a whole transaction here: the lines between "begin" and "commit" stand
    // for statements that take effect together or not at all.
    void operator()(const pages::StoreTitle& i) {
        out.push_back("begin");
        if (i.firstRun) out.push_back("insert " + i.title);
        // On a first run with AddThenReplace the title is inserted and then updated as well,
        // unless it is empty. For "Neu" that gives "insert Neu", "update Neu"; with Add it gives
        // the insert alone.
        const bool replaceAfterAdding =
            firstStore == pages::FirstStore::AddThenReplace && !i.title.empty();
        // A run that found a stored title has firstRun false and comes here without an insert, so
        // its transaction holds the update alone.
        if (!i.firstRun || replaceAfterAdding) out.push_back("update " + i.title);
        // The old records go before the pending one is written; in the other order the new record
        // would be deleted with them.
        out.push_back("forget");
        if (i.pending) out.push_back(Record(i.pending->title, i.pending->link));
        out.push_back("commit");
    }
    void operator()(const pages::Announce& i) {
        // The optional log line comes before the send, so it is in the log even when the send does
        // not return.
        if (i.line) out.push_back("log " + *i.line);
        const pages::Message& m = i.message;
        // The five message fields are joined with "|", so a wrong room, topic, header, content or
        // address shows up as a difference in one line. A resumed send differs by its first word
        // alone.
        out.push_back(std::string(i.resumes ? "resend " : "send ") + m.room + "|" + m.topic + "|" +
                      m.header + "|" + m.content + "|" + m.url);
        // What follows the send depends on where the item was noted before it. Each case returns,
        // and there is no default, so a compiler that warns about unhandled enumerators can point
        // out a new one.
        switch (i.after) {
            // The pending record was written along with the title before the send, so all that is
            // left to do afterwards is to delete it.
            case pages::AfterSend::ClearPending:
                out.push_back("forget");
                return;
            // The title is not stored yet at this point. The record is what lets a later run skip
            // this item if the run ends before its StoreTitle.
            case pages::AfterSend::RecordHandled:
                out.push_back(Record(m.header, i.link));
                return;
            case pages::AfterSend::LeaveToStoreTitle:  // the StoreTitle that follows
                return;
        }
    }
    void operator()(const pages::AlreadyAnnounced& i) { out.push_back("skip " + i.message.header); }
    void operator()(const pages::Pause&) { out.push_back("pause"); }
    // A "fatal" line need not be the last one: ResponseSteps follows it with "end stopped", while
    // the decisions' plans finish on it.
    void operator()(const pages::Stop& i) { out.push_back("fatal " + i.line); }
    void operator()(const pages::End& i) {
        // An End may carry a closing log line of its own, which comes before the reason.
        if (i.line) out.push_back("log " + *i.line);
        using Reason = pages::End::Reason;
        switch (i.reason) {
            case Reason::NoRoom:
                out.push_back("end no room");
                return;
            case Reason::NoResponse:
                out.push_back("end no response");
                return;
            case Reason::Stopped:
                out.push_back("end stopped");
                return;
            case Reason::Unparsed:
                // gaveUp is looked at for this reason alone; it tells a parse that ran out of
                // memory from one that ran out of time.
                out.push_back(i.gaveUp == html::ParseGaveUp::Memory ? "end unparsed memory"
                                                                    : "end unparsed time");
                return;
            case Reason::NoItems:
                out.push_back("end no items");
                return;
            case Reason::Decided:
                out.push_back("end decided");
                return;
        }
    }
};

// Flattens a plan into comparable lines. A check whose first run adds and then replaces must pass
// its own firstStore, or the update line is left out.
std::vector<std::string> LinesOf(const testing_support::Plan& plan,
                                 pages::FirstStore firstStore = pages::FirstStore::Add) {
    Lines lines{firstStore, {}};
    // The visitor is passed as an lvalue, so each call appends to the same vector and the lines
    // keep the order of the intents.
    for (const pages::Intent& intent : plan.intents) std::visit(lines, intent);
    return lines.out;
}

// Rows of `announced` as an earlier version recorded them: titles alone.
std::vector<database::AnnouncedItem> Items(const std::vector<std::string>& titles) {
    std::vector<database::AnnouncedItem> items;
    // Only the title is given, which leaves the link empty. Cases that need a link build their
    // StoredState directly.
    for (const auto& t : titles) items.push_back({t});
    return items;
}
// A store that holds a title, which is what makes a run not the first one; the announced titles
// become records without links.
Stored Row(std::string title, std::vector<std::string> announced = {}) {
    return database::StoredState{std::move(title), Items(announced)};
}
// A read that succeeded and found no title. This is a first run, and differs from Failed and
// Unprepared, where the read itself went wrong.
Stored NoRow(std::vector<std::string> announced = {}) {
    return database::StoredState{std::nullopt, Items(announced)};
}
// The failure belongs to reading the title. The town's decision brings it up after the first
// review line, so a page without items does not show it.
Stored Failed(std::string error) {
    return tl::unexpected(database::ReadFailure{Step::Title, std::move(error)});
}
// The failure lies before the title is read, and the town's decision stops on it without any
// review line.
Stored Unprepared(std::string error) {
    return tl::unexpected(database::ReadFailure{Step::Open, std::move(error)});
}

// Takes the town's path from page to plan: the titles are rendered as a page, parsed, extracted
// again and decided on against the stored state for room "!r".
std::vector<std::string> DecideTalbrunn(const std::vector<std::string>& titles,
                                        const Stored& stored) {
    pages::PageCheck check = pages::TalbrunnCheck();
    check.linkBase = "https://t.example/aktuelles";
    std::vector<testing_support::NewsItem> items;
    // Link, date and excerpt are derived from the title: "A" gets "/n/A", "1.2." and "x A".
    // Review, Send and Sent spell out the same pattern, so a change here has to be made there too.
    for (const auto& t : titles)
        items.push_back({.title = t, .href = "/n/" + t, .date = "1.2.", .excerpt = "x " + t});
    const html::Document page = html::Document::Parse(testing_support::TownPage(items));
    testing_support::Plan plan;
    pages::DecideTalbrunn(pages::TalbrunnItems(page), stored, "!r", check, plan);
    return LinesOf(plan);
}

// The number is the item's position on the page counted from 0, and skipped items count too. The
// line carries its own newline: Review(0, "A") is "log Review 0: 1.2. A /n/A" and a line end.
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
// Joins groups of lines into one plan, so that a case can mix single lines with the groups from
// Sent and Store.
std::vector<std::string> Cat(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Items are taken from the top of the page down to the stored title. With A, B, C, D and C stored,
// A and B are sent, C is reviewed and ends the walk, and D is not looked at. The title stored
// afterwards is the top one, A, so the next run stops there.
TEST(TownDecision, Runs) {
    struct Case {
        const char* name;
        std::vector<std::string> titles;
        Stored stored;
        std::vector<std::string> want;
    };
    // "check writable" comes once, before the first item that is sent or skipped, and is absent
    // when nothing is new or when a first run writes the store ahead of its send. Where the stored
    // title is found, the store comes before that item's pause; where it is gone, the walk runs
    // off the page and the store follows the last pause.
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
         database::StoredState{"A", {{"A", "/n/A"}}},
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
    for (const auto& c : cases) EXPECT_EQ(DecideTalbrunn(c.titles, c.stored), c.want) << c.name;
}

// Items with one title are told apart by their links: of two new ones, the
// one an ended run announced is skipped and the other posted. Each record
// stands for one item, so two items with one title and one link, or an
// earlier version's record without a link, cover one item each.
TEST(TownDecision, EqualTitlesAreEachAnnouncedOnce) {
    // Date and excerpt are the same for all items, so title and link are the only things that can
    // tell them apart.
    const auto item = [](const std::string& title, const std::string& href) {
        return testing_support::NewsItem{
            .title = title, .href = href, .date = "1.2.", .excerpt = "x"};
    };
    // Three items share the title "Amt", two of them the link as well. "Alt" is the stored title
    // and ends the walk, which leaves exactly three items to send or skip.
    const html::Document doc = html::Document::Parse(testing_support::TownPage(
        {item("Amt", "/n/1"), item("Amt", "/n/2"), item("Amt", "/n/2"), item("Alt", "/n/0")}));
    pages::PageCheck check = pages::TalbrunnCheck();
    check.linkBase = "https://t.example/aktuelles";
    struct Case {
        const char* name;
        std::vector<database::AnnouncedItem> announced;
        std::vector<std::string> sentLinks;  // in page order
    };
    // Each record is used up by one item. With /n/1 and /n/2 recorded, the first two items are
    // skipped and the second /n/2 is sent. Two records without links cover the first two items in
    // page order. The last case lists its records in another order than the page, which makes no
    // difference.
    const Case cases[] = {
        {"the upper one announced", {{"Amt", "/n/1"}}, {"/n/2", "/n/2"}},
        {"one of the two equal ones announced", {{"Amt", "/n/1"}, {"Amt", "/n/2"}}, {"/n/2"}},
        {"an earlier version's records", {{"Amt", std::nullopt}, {"Amt", std::nullopt}}, {"/n/2"}},
        {"all announced", {{"Amt", "/n/2"}, {"Amt", "/n/1"}, {"Amt", "/n/2"}}, {}},
    };
    for (const Case& c : cases) {
        testing_support::Plan plan;
        pages::DecideTalbrunn(pages::TalbrunnItems(doc), database::StoredState{"Alt", c.announced},
                              "!r", check, plan);
        std::vector<std::string> sent;
        int skipped = 0;
        for (const pages::Intent& intent : plan.intents) {
            if (const auto* a = std::get_if<pages::Announce>(&intent)) {
                sent.push_back(a->message.url.substr(17));
                // The record names the item as found on the page.
                EXPECT_EQ(a->link, a->message.url.substr(17)) << c.name;
            }
            if (std::holds_alternative<pages::AlreadyAnnounced>(intent)) ++skipped;
        }
        EXPECT_EQ(sent, c.sentLinks) << c.name;
        // The sum shows that no item was dropped or handled twice: each of the three new ones is
        // either sent or skipped.
        EXPECT_EQ(skipped + static_cast<int>(sent.size()), 3) << c.name;
    }
}

TEST(TownDecision, ResponseAndStart) {
    const pages::PageCheck town = pages::TalbrunnCheck();
    testing_support::Plan plan;
    // The only configured entry has the key "school", so the town finds no room and the plan
    // consists of a single End.
    EXPECT_FALSE(pages::CheckRoom(town, {{"school", {}, "!s"}}, plan));
    // Must be an ASSERT: the next line indexes the first intent, which would be undefined on an
    // empty plan.
    ASSERT_EQ(plan.intents.size(), 1u);
    const auto& end = std::get<pages::End>(plan.intents[0]);
    EXPECT_EQ(end.reason, pages::End::Reason::NoRoom);
    ASSERT_TRUE(end.line);
    EXPECT_NE(end.line->find("no second page entry"), std::string::npos);

    struct Case {
        const char* name;
        http::Result response;
        bool goesOn;
        std::vector<std::string> want;
    };
    using Cause = http::Error::Cause;
    // A status of 0 stands for a failure before any status line arrived; the other cases pass the
    // status that came in before the body failed.
    const auto failed = [](Cause cause, std::string text, long status = 0) -> http::Result {
        return tl::make_unexpected(http::Error{cause, std::move(text), status});
    };
    // The cause and the status decide together. A body that was cut off or not decoded after a 200
    // logs "ok" and then stops with the error's text, but after a 503 the status alone is
    // reported. A timeout or a body that is too large counts as no response, even after a 200.
    const Case cases[] = {
        {"ok", http::Response{.status = 200}, true, {"log ok"}},
        {"no response",
         failed(Cause::NoConnection, "refused"),
         false,
         {"log Failed to get response from talbrunn news page", "end no response"}},
        {"status", http::Response{.status = 500}, false, {"fatal status code", "end stopped"}},
        {"body broke off after the status line",
         failed(Cause::BodyCutOff, "transfer closed", 200),
         false,
         {"log ok", "fatal transfer closed", "end stopped"}},
        {"body not decoded after the status line",
         failed(Cause::BodyBroken, "bad gzip", 200),
         false,
         {"log ok", "fatal bad gzip", "end stopped"}},
        {"body broke off after another status",
         failed(Cause::BodyCutOff, "transfer closed", 503),
         false,
         {"fatal status code", "end stopped"}},
        {"time limit after the status line",
         failed(Cause::TimedOut, "timed out", 200),
         false,
         {"log Failed to get response from talbrunn news page", "end no response"}},
        {"body too large",
         failed(Cause::BodyTooLarge, "too large", 200),
         false,
         {"log Failed to get response from talbrunn news page", "end no response"}},
    };
    for (const auto& c : cases) {
        testing_support::Plan p;
        // A returned value means the run goes on to parse the page; each case without one has to
        // finish its plan with an End.
        EXPECT_EQ(pages::ResponseSteps(c.response, town.noResponseLine, town.okLine, p).has_value(),
                  c.goesOn)
            << c.name;
        EXPECT_EQ(LinesOf(p), c.want) << c.name;
    }
}

// Every response is read as the encoding its bytes and Content-Type declare,
// whatever its status; the run hands that out before anything else.
TEST(TownDecision, ResponseIsReadInItsEncoding) {
    const pages::PageCheck town = pages::TalbrunnCheck();
    struct Case {
        const char* name;
        long status;
        std::string contentType;
        std::string body;
        std::string_view encoding;
        charset::Source source;
        std::optional<std::string_view> notDecoded;
    };
    // The expected names are the canonical ones, so "latin1" comes out as "windows-1252". A byte
    // order mark beats the header. A declared encoding that is not decoded is named in notDecoded,
    // while the page is read as UTF-8 and the source stays the header. The case with status 500
    // shows that the reading is handed out for an error page too.
    const Case cases[] = {
        {"nothing declared", 200, "text/html", "<p>a", "UTF-8", charset::Source::Default, {}},
        {"header",
         200,
         "text/html; charset=latin1",
         "<p>a",
         "windows-1252",
         charset::Source::Header,
         {}},
        {"meta", 500, "", "<meta charset=iso-8859-2><p>", "ISO-8859-2", charset::Source::Meta, {}},
        {"byte order mark",
         200,
         "text/html; charset=latin1",
         "\xEF\xBB\xBF<p>",
         "UTF-8",
         charset::Source::Bom,
         {}},
        {"not decoded", 200, "text/html; charset=shift_jis", "<p>", "UTF-8",
         charset::Source::Header, "Shift_JIS"},
    };
    for (const Case& c : cases) {
        http::Response response{.status = c.status};
        response.headers.push_back({"Content-Type", c.contentType});
        response.body = c.body;
        testing_support::Plan plan;
        // The return value is ignored on purpose, since the case with status 500 has none; what
        // counts here is the plan.
        pages::ResponseSteps(response, town.noResponseLine, town.okLine, plan);
        ASSERT_FALSE(plan.intents.empty()) << c.name;
        // The first intent has to be the PageRead, ahead of any log line or stop.
        const auto* read = std::get_if<pages::PageRead>(&plan.intents[0]);
        ASSERT_TRUE(read) << c.name;
        // The size is that of the body as received, byte order mark included: 6 for the three mark
        // bytes and "<p>".
        EXPECT_EQ(read->bytes, c.body.size()) << c.name;
        EXPECT_EQ(read->encoding, c.encoding) << c.name;
        EXPECT_EQ(read->source, c.source) << c.name;
        EXPECT_EQ(read->notDecoded, c.notDecoded) << c.name;
    }
}

// The school stores the title and its pending record in one transaction before the send, and
// deletes the record after it. A run that ends in between leaves the title stored with its record,
// and the next run takes that as a message still to be posted.
TEST(SchoolDecision, Runs) {
    struct Case {
        const char* name;
        Stored stored;
        std::vector<std::string> want;
    };
    const std::string header = "log header Neu text Sum url /n";
    // The case of a pending message puts "re" in front of this, which makes it the "resend" line.
    const std::string send = "send !s|Nordwald-Schule - Aktuelles|Neu|Sum|https://s.example/n";
    // An older pending record goes with the "forget" in the transaction, so that plan equals the
    // plain change. A stored title counts as pending only when the record has the same title; one
    // of "Alt" beside "Neu" changes nothing. The pending case writes no title, so it checks that
    // the store is writable before it sends.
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
    pages::PageCheck school = pages::SchoolCheck();
    school.linkBase = "https://s.example";
    const html::Document page = html::Document::Parse(
        testing_support::SchoolPage({testing_support::SchoolEntry("Neu", "Sum", "/n")}));
    testing_support::Plan read;
    const std::optional<pages::SchoolEntry> entry = pages::ReadSchoolEntry(page, read);
    ASSERT_TRUE(entry);
    // Reading a complete entry adds nothing to the plan, so the plans below hold the decision's
    // own intents alone.
    EXPECT_TRUE(read.intents.empty());
    for (const auto& c : cases) {
        testing_support::Plan plan;
        pages::DecideSchool(*entry, c.stored, "!s", school, plan);
        // The school's firstStore has to be passed on: the first run expects "update Neu" after
        // "insert Neu", which the default would not produce.
        EXPECT_EQ(LinesOf(plan, school.firstStore), c.want) << c.name;
    }
}

}  // namespace
