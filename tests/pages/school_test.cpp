// The school check run by the bot against a fake site, store and homeserver.

#include <gtest/gtest.h>

#include "pages/page-world.hpp"
#include "pages/school-decision.hpp"
#include "support/news-pages.hpp"

namespace {

using page_world::PageWorld;

// Written out again here instead of being read from the check's row, so a changed topic in the row
// makes the message comparison fail.
constexpr const char* kTopic = "Nordwald-Schule - Aktuelles";
// SchoolAt() puts this into the row while the page itself comes from the fake site, so the
// expected links carry this host and not the test server's.
constexpr const char* kLinkBase = "https://www.nordwald-schule.de";
// The link base as a link: its empty path written "/", as a browser does.
constexpr const char* kLinkBaseLink = "https://www.nordwald-schule.de/";

using testing_support::SchoolEntry;

// The arguments go into the page as markup: "&amp;" in a title comes back from the check as "&".
std::string Entry(std::string_view title, std::string_view summary, std::string_view href) {
    return SchoolEntry(title, summary, href);
}
// A second string gives a second teaser list. The check joins what it finds in both, so "Eins" and
// "Zwei" become the one title "EinsZwei".
std::string HomePage(const std::vector<std::string>& firstEntries) {
    return testing_support::SchoolPage(firstEntries);
}

// The school's row with its page at `address`, links resolved as on the site.
pages::PageCheck SchoolAt(std::string address) {
    // Starting from the real row keeps its decision, room and log lines under test; just the two
    // addresses are replaced.
    pages::PageCheck check = pages::SchoolCheck();
    check.address = std::move(address);
    check.linkBase = kLinkBase;
    return check;
}

// Run() makes one pass over whatever was arranged before it. A test therefore calls Store() and
// Serve() first, then Run(), and reads Stored(), log and Messages() afterwards.
class SchoolCheck : public PageWorld {
  protected:
    void Run() { RunOnBot(SchoolAt(SiteUrl())); }
};

struct RunCase {
    const char* name;
    // No value means a first run with no title in the store, which is not the same as a stored
    // empty title.
    std::optional<std::string> stored;  // before the run
    std::string page;
    // An empty string here is a stored empty title, as the entry without a link leaves it; no
    // value means the store still holds nothing.
    std::optional<std::string> wantStored;
    // The one message expected, as header, content and link; none when empty.
    std::optional<std::array<std::string, 3>> message;
    // Compared whole, with its newline. It shows the href as found on the page, while the message
    // has the resolved link: "/a b" in the log is ".../a%20b" in the message.
    std::string wantLog;  // the one log line ("header ..." with a message); none when empty
};

TEST_F(SchoolCheck, RunsAgainstTheStoredTitle) {
    // A message is due when the title found differs from the stored one byte for byte, so added
    // white space counts as a change. A page that gives no entry leaves the stored title alone and
    // logs one line, whereas an entry without a link counts as an entry with empty title, text and
    // href.
    const RunCase cases[] = {
        {"first run, title",
         std::nullopt,
         HomePage({Entry("Sommerfest", "Am Freitag", "/news/fest")}),
         "Sommerfest",
         {{"Sommerfest", "Am Freitag", "https://www.nordwald-schule.de/news/fest"}},
         "header Sommerfest text Am Freitag url /news/fest\n"},
        {"first run, no teaser list", std::nullopt, "<html><body><p>Umbau</p></body></html>",
         std::nullopt, std::nullopt, std::string(pages::kNoSchoolEntryLine) + "\n"},
        {"unchanged", "Sommerfest", HomePage({Entry("Sommerfest", "Am Freitag", "/news/fest")}),
         "Sommerfest", std::nullopt, ""},
        {"changed",
         "Sommerfest",
         HomePage({Entry("Zeugnisse", "Bald", "/news/z")}),
         "Zeugnisse",
         {{"Zeugnisse", "Bald", "https://www.nordwald-schule.de/news/z"}},
         "header Zeugnisse text Bald url /news/z\n"},
        {"teaser list gone", "Sommerfest", "<html><body></body></html>", "Sommerfest", std::nullopt,
         std::string(pages::kNoSchoolEntryLine) + "\n"},
        {"teaser list without entries", "Sommerfest",
         "<section class=news-teaser><ul></ul></section><ul><li><a><h4>Menu</h4></a></li></ul>",
         "Sommerfest", std::nullopt, std::string(pages::kNoSchoolEntryLine) + "\n"},
        {"white space only differs",
         "Sommerfest",
         HomePage({Entry("\n  Sommerfest ", "x", "/a")}),
         "\n  Sommerfest ",
         {{"\n  Sommerfest ", "x", "https://www.nordwald-schule.de/a"}},
         "header \n  Sommerfest  text x url /a\n"},
        {"quotes and entities",
         "old",
         HomePage({Entry("\"Jugend\" &amp; 'Technik' &lt;3", "a&nbsp;b", "/q")}),
         "\"Jugend\" & 'Technik' <3",
         {{"\"Jugend\" & 'Technik' <3", "a\u00a0b", "https://www.nordwald-schule.de/q"}},
         "header \"Jugend\" & 'Technik' <3 text a\u00a0b url /q\n"},
        {"two teaser lists are read together",
         std::nullopt,
         HomePage({Entry("Eins", "A", "/one"), Entry("Zwei", "B", "/two")}),
         "EinsZwei",
         {{"EinsZwei", "AB", "https://www.nordwald-schule.de/one"}},
         "header EinsZwei text AB url /one\n"},
        {"relative href without slash",
         std::nullopt,
         HomePage({Entry("T", "S", "aktuelles/x")}),
         "T",
         {{"T", "S", "https://www.nordwald-schule.de/aktuelles/x"}},
         "header T text S url aktuelles/x\n"},
        {"absolute href stays",
         std::nullopt,
         HomePage({Entry("T", "S", "https://elsewhere.example/p?a=1")}),
         "T",
         {{"T", "S", "https://elsewhere.example/p?a=1"}},
         "header T text S url https://elsewhere.example/p?a=1\n"},
        {"href that is no URI reference is cleaned",
         std::nullopt,
         HomePage({Entry("T", "S", "/a b")}),
         "T",
         {{"T", "S", "https://www.nordwald-schule.de/a%20b"}},
         "header T text S url /a b\n"},
        {"href with an umlaut and blanks",
         std::nullopt,
         HomePage({Entry("T", "S", " /aktuelles/sch\u00fclerzeitung neu ")}),
         "T",
         {{"T", "S", "https://www.nordwald-schule.de/aktuelles/sch%C3%BClerzeitung%20neu"}},
         "header T text S url  /aktuelles/sch\u00fclerzeitung neu \n"},
        {"absolute href with an umlaut",
         std::nullopt,
         HomePage({Entry("T", "S", "https://www.nordwald-schule.de/sch\u00fcler/news")}),
         "T",
         {{"T", "S", "https://www.nordwald-schule.de/sch%C3%BCler/news"}},
         "header T text S url https://www.nordwald-schule.de/sch\u00fcler/news\n"},
        {"empty href is the link base",
         std::nullopt,
         HomePage({Entry("T", "S", "")}),
         "T",
         {{"T", "S", kLinkBaseLink}},
         "header T text S url \n"},
        {"entry without a link",
         std::nullopt,
         "<div class=news-teaser><ul><li><h4>No link</h4></li></ul></div>",
         "",
         {{"", "", kLinkBaseLink}},
         "header  text  url \n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one fixture, so a title or log line from the case before would otherwise
        // decide this one.
        FreshState();
        if (c.stored) Store("school", *c.stored);
        Serve(c.page);
        // Counted beforehand so that the checks below hold even if messages from earlier cases are
        // still in the list.
        const auto sendsBefore = Messages().size();

        Run();

        EXPECT_EQ(Stored("school"), c.wantStored);
        auto sent = Messages();
        if (!c.message) {
            EXPECT_EQ(sent.size(), sendsBefore);
            // With no line wanted the log must be an empty list; a list holding one empty string
            // would not compare equal to it.
            EXPECT_EQ(log, c.wantLog.empty() ? std::vector<std::string>{}
                                             : std::vector<std::string>{c.wantLog});
            continue;
        }
        // An assertion that ends the test, because back() on an empty list is undefined. The cases
        // after a failing one are then not run.
        ASSERT_EQ(sent.size(), sendsBefore + 1);
        EXPECT_EQ(sent.back().room, page_world::kSchoolRoom);
        const auto& [header, content, url] = *c.message;
        EXPECT_EQ(sent.back().json, Expected(kTopic, header, content, url));
        EXPECT_EQ(log, std::vector<std::string>{c.wantLog});
    }
}

TEST_F(SchoolCheck, FailedRequestLogsOneLineAndChangesNothing) {
    // A failed connection has to return normally from the check, so this runs in the test process
    // itself and not under EXPECT_EXIT.
    RunOnBot(SchoolAt("https://127.0.0.1:1"));  // nothing listens there
    EXPECT_EQ(log, std::vector<std::string>{"Failed to get response from nordwald schule page\n"});
    EXPECT_EQ(Stored("school"), std::nullopt);
    // Not even a login may be tried when there was no page to read.
    EXPECT_TRUE(homeserver.Requests().empty());
}

TEST_F(SchoolCheck, UntrustedCertificateIsAFailedRequest) {
    testing_support::TestCa otherCa("some other CA");
    testing_support::HttpsServer impostor(
        [](const testing_support::RecordedRequest&) {
            // A page with a valid entry: had it been accepted, "Fake" would be in the store at the
            // end.
            return testing_support::Reply{.body = HomePage({Entry("Fake", "x", "/x")})};
        },
        otherCa.Issue({"127.0.0.1"}, "impostor"));
    RunOnBot(SchoolAt(impostor.Url()));
    EXPECT_EQ(log, std::vector<std::string>{"Failed to get response from nordwald schule page\n"});
    EXPECT_EQ(Stored("school"), std::nullopt);
}

TEST_F(SchoolCheck, StatusOtherThan200EndsTheProcess) {
    // 204 is in the list because it is a success code too, and the check still accepts nothing but
    // 200 among these.
    for (int status : {404, 500, 204}) {
        Serve("<html></html>", status);
        // The statement runs in a child process, and the pattern is matched against its error
        // output. From "^" to "$" it allows one line, such as "2024/02/01 12:00:00 status code",
        // and nothing before it.
        EXPECT_EXIT(page_world::RunAsMain([&] { Run(); }), testing::ExitedWithCode(1),
                    "^[0-9/]{10} [0-9:]{8} status code\n$")
            << status;
    }
    // The store is a file, so a title written by the child process would be visible here.
    EXPECT_EQ(Stored("school"), std::nullopt);
}

TEST_F(SchoolCheck, RefusedLoginEndsWithStatus2AfterStoringTheTitle) {
    homeserver.SetLoginReply(
        testing_support::JsonReply(403, R"({"errcode":"M_FORBIDDEN","error":"Invalid password"})"));
    Serve(HomePage({Entry("Neu", "S", "/n")}));
    // Exit status 2 tells a homeserver failure from the page and store failures, which end with 1.
    // The pattern has no "^", which leaves room for lines logged before the login.
    EXPECT_EXIT(page_world::RunAsMain([&] { Run(); }), testing::ExitedWithCode(2),
                "abort: failed to POST /_matrix/client/r0/login: M_FORBIDDEN \\(HTTP 403\\): "
                "Invalid password\n");
    EXPECT_EQ(Stored("school"), "Neu") << "stored before the message, so not posted again";
}

// An announcement left pending by a run that ended early is not posted while
// the store cannot take the deletion of its record after the message: every
// later run would post it again.
TEST_F(SchoolCheck, PendingAnnouncementWaitsForAWritableStore) {
    // Together with the record below this is the state of an interrupted run: the title is stored,
    // but its message is still owed.
    Store("school", "Neu");
    {
        // The block ends the handle's life before the file is made read-only and the check opens
        // the store for itself.
        database::Handle db(StorePath());
        ASSERT_TRUE(database::RecordAnnounced(db, "school", "Neu"));
    }
    // This refusal shows the order of steps. If the check went to the homeserver before it tried
    // the store, the process would end with status 2 and the login error instead of 1 and the
    // database error.
    homeserver.SetLoginReply(
        testing_support::JsonReply(403, R"({"errcode":"M_FORBIDDEN","error":"no"})"));
    Serve(HomePage({Entry("Neu", "S", "/n")}));
    const auto db = work / "data.db";
    // A trial of switching the attribute on and off, so that a system which cannot do it skips the
    // test and does not fail it.
    if (!page_world::SetReadOnly(db, true) || !page_world::SetReadOnly(db, false))
        GTEST_SKIP() << "cannot make data.db read-only here";
    // The attribute is set inside the child process but belongs to the file, so it is still set
    // when the child has ended.
    EXPECT_EXIT(
        {
            page_world::SetReadOnly(db, true);
            page_world::RunAsMain([&] { Run(); });
        },
        testing::ExitedWithCode(1),
        "^[0-9/]{10} [0-9:]{8} attempt to write a readonly database\n$");
    // Without this the run below would meet the read-only store again.
    ASSERT_TRUE(page_world::SetReadOnly(db, false));

    homeserver.SetLoginReply(testing_support::JsonReply(200, R"({"access_token":"t"})"));
    // The page's title equals the stored one, which alone would post nothing; the pending record
    // is what brings the message out.
    Run();
    EXPECT_EQ(Messages().size(), 1u);
    EXPECT_EQ(log, std::vector<std::string>{"header Neu text S url /n\n"});
}

TEST_F(SchoolCheck, BrokenStateTableEndsTheProcess) {
    // The file needs some content, since SQLite takes an empty file for a new, empty database.
    WriteFile("data.db", "this is not a database, just some bytes that are long enough to matter");
    Serve(HomePage({Entry("T", "S", "/x")}));
    EXPECT_EXIT(page_world::RunAsMain([&] { Run(); }), testing::ExitedWithCode(1),
                "file is not a database\n$");
}

TEST_F(SchoolCheck, NullStoredTitleEndsTheProcess) {
    database::Handle db(StorePath());
    // Written with plain SQL to get a row whose title is NULL. No row at all would be a first run
    // and would post; a NULL title is an error that ends the process.
    ASSERT_TRUE(database::Exec(db, "INSERT INTO pages VALUES ('school', NULL)"));
    Serve(HomePage({Entry("T", "S", "/x")}));
    EXPECT_EXIT(page_world::RunAsMain([&] { Run(); }), testing::ExitedWithCode(1), "NULL");
}

}  // namespace

namespace {

// These tests start servers of their own, so the fixture needs no Run() for the shared fake site.
class SchoolFetch : public PageWorld {};

TEST_F(SchoolFetch, BodyOverTheSizeLimitIsAFailedRequest) {
    testing_support::HttpsServer huge([](const testing_support::RecordedRequest&) {
        // 32 << 20 is 33554432 bytes, and one more makes 33554433, just past the limit.
        return testing_support::Reply{.body = std::string((32u << 20) + 1, 'x')};
    });
    RunOnBot(SchoolAt(huge.Url()));
    // The same line as for a refused connection or certificate: an oversized body counts as no
    // response, and the check returns.
    EXPECT_EQ(log, std::vector<std::string>{"Failed to get response from nordwald schule page\n"});
    EXPECT_EQ(Stored("school"), std::nullopt);
}

TEST_F(SchoolFetch, BodyBreakingOffEndsTheProcess) {
    testing_support::HttpsServer broken([](const testing_support::RecordedRequest&) {
        // The server breaks off after 1000 of 100000 bytes. Unlike an oversized body, this ends
        // the process.
        return testing_support::Reply{.body = std::string(100000, 'x'), .cutAfter = 1000};
    });
    // The wording of the error is left open with [^\n]+, but it must be a single line.
    EXPECT_EXIT(page_world::RunAsMain([&] { RunOnBot(SchoolAt(broken.Url())); }),
                testing::ExitedWithCode(1), "^[0-9/]{10} [0-9:]{8} [^\n]+\n$");
    EXPECT_EQ(Stored("school"), std::nullopt);
}

}  // namespace
