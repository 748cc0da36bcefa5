// newsbot-preview against the fixture sites: what it shows, and that it
// neither changes data.db nor sends anything to the homeserver.

#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <nlohmann/json.hpp>

#include "expected-messages.hpp"
#include "scenario.hpp"
#include "support/immutable.hpp"

namespace e2e {
namespace {

using ::testing::ElementsAre;

using testing_support::SetImmutable;

// Turns the file's journal mode to WAL; the file keeps it after closing.
void SetWalMode(const fs::path& path) {
    sqlite3* db = nullptr;
    // Opened without the CREATE flag, so the database has to exist already: seed it before calling
    // this.
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr), SQLITE_OK);
    // Closing the last connection copies the log into the database and removes the -wal file. The
    // next line makes sure of it, since a -wal left here would later be blamed on the preview.
    sqlite3_close(db);
    ASSERT_FALSE(fs::exists(path.string() + "-wal"));
}

// No bot section: the preview sends nothing, so it needs none.
const std::string kConfig = [] {
    ConfigOptions options;
    options.townTimes = "08:00";
    options.withBot = false;
    return BotConfig(options);
}();

// The pages the checks ask for. They stand in the expected lines even when a saved page is read
// instead.
constexpr const char* kSchoolAddress = "https://nordwald-schule.de";
constexpr const char* kTownAddress = "https://www.talbrunn.de/aktuelles";

// The town check's log lines for the fixture's four items, counted from 0 at the top: date, title,
// and the link as the page has it, absolute in the first and relative in the others. The check
// logs the item that ends its search as well, so with "Sommerfest 2024" stored it logs Reviews 0
// to 2.
const std::string kReview0 =
    "Review 0: 12.07.2024 Neues Rathaus https://www.talbrunn.de/aktuelles/neues-rathaus";
const std::string kReview1 =
    "Review 1: 10.07.2024 Umleitung Hauptstraße /aktuelles/umleitung-hauptstrasse";
const std::string kReview2 = "Review 2: 01.07.2024 Sommerfest 2024 /aktuelles/sommerfest-2024";
const std::string kReview3 =
    "Review 3: 24.06.2024 Neue Öffnungszeiten der Bücherei /aktuelles/buecherei";

// A JSON string as the project's writer spells it ("&", "<", ">" as \u00xx).
std::string Q(const std::string& text) {
    // Works byte by byte, which leaves UTF-8 letters such as "ü" whole, as their bytes never equal
    // an ASCII character. Quotes and backslashes get a backslash before them. Line breaks and
    // other control characters are not escaped, so the text must not hold any.
    std::string out = "\"";
    for (char c : text) {
        if (c == '&' || c == '<' || c == '>') {
            out += c == '&' ? "\\u0026" : c == '<' ? "\\u003c" : "\\u003e";
            continue;
        }
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}
// An absent value becomes a bare null, which differs from the "" of an empty text.
std::string QOrNull(const std::optional<std::string>& text) { return text ? Q(*text) : "null"; }

// One expected --json line.
struct Line {
    std::string check;
    std::string address;
    // Set when a saved page is read through --page; null for a fetched page.
    std::optional<std::string> file;
    // Goes into the line without quotes, so it is a number or, for a saved page that has no
    // status, the word null.
    std::string status = "200";
    // Unquoted like status, and without a default: left empty, the expected line would not be
    // valid JSON.
    std::string bytes;
    std::optional<std::string> encoding = "UTF-8";
    // The title found in data.db; null when there is no row, and also when the check ends before
    // it reads one.
    std::optional<std::string> stored;
    std::vector<std::string> log;
    // The content is finished JSON and is inserted as it stands, without Q.
    std::vector<std::pair<std::string, std::string>> messages;  // room, content
    std::vector<std::string> skipped;
    // The title an earlier run stored but did not finish announcing.
    std::optional<std::string> resumes;
    // The title the bot would write; null when it would write none.
    std::optional<std::string> store;
    // Has no default that fits a real run, so each test sets it.
    std::string outcome;
    std::optional<std::string> error;

    // Builds the line with its keys in a fixed order, because the tests compare it with the
    // preview's output character by character. "stored_error" is null in each line built here.
    std::string Text() const {
        std::string out = "{\"check\":" + Q(check) + ",\"address\":" + Q(address) +
                          ",\"file\":" + QOrNull(file) + ",\"status\":" + status +
                          ",\"bytes\":" + bytes + ",\"encoding\":" + QOrNull(encoding) +
                          ",\"stored\":" + QOrNull(stored) + ",\"stored_error\":null,\"log\":[";
        for (std::size_t i = 0; i < log.size(); ++i) out += (i ? "," : "") + Q(log[i]);
        out += "],\"messages\":[";
        // The separator is made a std::string first, as two C strings cannot be joined with "+".
        for (std::size_t i = 0; i < messages.size(); ++i)
            out += std::string(i ? "," : "") + "{\"room\":" + Q(messages[i].first) +
                   ",\"content\":" + messages[i].second + "}";
        out += "],\"skipped\":[";
        for (std::size_t i = 0; i < skipped.size(); ++i) out += (i ? "," : "") + Q(skipped[i]);
        out += "],\"resumes\":" + QOrNull(resumes);
        return out + ",\"store\":" + QOrNull(store) + ",\"outcome\":" + Q(outcome) +
               ",\"error\":" + QOrNull(error) + "}";
    }
};

// Each test chooses its pages, through Sites() or a saved file, seeds data.db if it needs one, and
// runs the preview through RunPreview, which adds the checks common to the runs. Expected lines
// start from School() or Town() and get what the test is about.
class Preview : public EndToEnd {
  protected:
    // The fixture pages on their sites, served with `pageStatus`.
    void Sites(int pageStatus = 200) {
        FakeServer::Options options;
        options.schoolPage = Fixture("nordwald-schule.html");
        options.townPage = Fixture("talbrunn-aktuelles.html");
        options.pageStatus = pageStatus;
        // Also marks for RunPreview that there are requests to look through.
        server = &StartServer("sites", options);
        MapHosts({{"127.0.0.1", kAllHosts}});
        Trust(*server);
        WriteConfig(kConfig);
    }

    // Runs the preview; checks that it left data.db as it was and sent nothing.
    Ran RunPreview(std::vector<std::string> args) {
        // Taken before the run, so that a data.db which is created or removed shows up as well as
        // a changed one.
        const bool hadDb = fs::exists(DataDb());
        const std::string before = hadDb ? ReadFile(DataDb()) : "";
        // RunToEnd gets the program as the first element; args is a copy, so the caller's list
        // stays as it was.
        args.insert(args.begin(), NEWSBOT_PREVIEW_BINARY);
        Ran ran = RunToEnd(args);
        EXPECT_EQ(fs::exists(DataDb()), hadDb);
        if (hadDb) {
            // Compared inside EXPECT_TRUE so that a failure does not print two whole database
            // files.
            EXPECT_TRUE(ReadFile(DataDb()) == before) << "data.db changed";
        }
        // The names are a fixed list, so a journal, -wal or -shm file fails the test. A scenario
        // that has such files from the start cannot use this function.
        for (const auto& entry : fs::directory_iterator(WorkDir())) {
            const auto name = entry.path().filename().string();
            EXPECT_TRUE(name == "config.yaml" || name == "data.db" || name == "saved.html")
                << "left behind: " << name;
        }
        // Tests that work on saved pages start no server, and then there are no requests to check.
        if (server) {
            for (const auto& r : server->Requests())
                EXPECT_NE(r.host, kHomeserverHost) << r.method << " " << r.target;
        }
        return ran;
    }

    // Measured from the fixture itself, so editing a page does not break the expected byte counts.
    std::string Bytes(std::string_view fixture) const {
        return std::to_string(ReadFile(Fixture(fixture)).size());
    }

    // The log is left empty, as the school check logs nothing when its page is fetched and
    // unchanged.
    Line School() const {
        Line line;
        line.check = "school";
        line.address = kSchoolAddress;
        line.bytes = Bytes("nordwald-schule.html");
        return line;
    }
    Line Town() const {
        Line line;
        line.check = "talbrunn";
        line.address = kTownAddress;
        line.bytes = Bytes("talbrunn-aktuelles.html");
        // What the town check logs before its first item once the page has arrived. Tests append
        // the reviews to it; one whose page does not arrive replaces the list.
        line.log = {"talb", "ok", "Find"};
        return line;
    }

    FakeServer* server = nullptr;
};

// Without a stored title the town check does not post its whole list: it takes the topmost item,
// stores that title and stops after Review 0. Unless checks are named, school comes before
// talbrunn.
TEST_F(Preview, FirstRunShowsThePostsAndTitlesOfBothChecks) {
    Sites();
    SeedTitle(DataDb(), "other", "x");  // the table, but no row of either check
    Ran ran = RunPreview({"--json"});
    ASSERT_EQ(ran.status, 0) << ran.err;
    Line school = School();
    school.log = {kSchoolHeaderLine};
    school.messages = {{"!schoolnews:newsbot.test", kSchoolMessage}};
    school.store = "Sommerfest & Tag der offenen Tür";
    school.outcome = "posts";
    Line town = Town();
    town.log.push_back(kReview0);
    town.messages = {{"!townnews:newsbot.test", kTownMessage0}};
    town.store = "Neues Rathaus";
    town.outcome = "posts";
    EXPECT_THAT(Lines(ran.out), ElementsAre(school.Text(), town.Text()));
    // The hints and warnings go elsewhere or do not arise: a run that works leaves the error
    // output empty.
    EXPECT_EQ(ran.err, "");
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(server->Requests().size(), 2u) << "one fetch per page";
}

// The two checks differ when nothing is new: the town check logs the topmost item and stores its
// title again, the school check does neither. Naming the checks sets the order of the lines.
TEST_F(Preview, UnchangedPagesPostNothing) {
    Sites();
    SeedTitle(DataDb(), "school", "Sommerfest & Tag der offenen Tür");
    SeedTitle(DataDb(), "talbrunn", "Neues Rathaus");
    Ran ran = RunPreview({"--json", "talbrunn", "school"});
    ASSERT_EQ(ran.status, 0) << ran.err;
    Line town = Town();
    town.stored = "Neues Rathaus";
    town.log.push_back(kReview0);
    town.store = "Neues Rathaus";  // rewritten with the same value, as the bot does
    town.outcome = "nothing new";
    Line school = School();
    school.stored = "Sommerfest & Tag der offenen Tür";
    school.outcome = "nothing new";
    EXPECT_THAT(Lines(ran.out), ElementsAre(town.Text(), school.Text())) << "in the order named";
}

TEST_F(Preview, TwoNewTownItemsAndAVanishedTitle) {
    Sites();
    // This title is the third item, so the two above it are new: Reviews 0 to 2 are logged and two
    // messages follow, topmost first.
    SeedTitle(DataDb(), "talbrunn", "Sommerfest 2024");
    Ran ran = RunPreview({"--json", "talbrunn"});
    ASSERT_EQ(ran.status, 0) << ran.err;
    Line town = Town();
    town.stored = "Sommerfest 2024";
    town.log.insert(town.log.end(), {kReview0, kReview1, kReview2});
    town.messages = {{"!townnews:newsbot.test", kTownMessage0},
                     {"!townnews:newsbot.test", kTownMessage1}};
    // The topmost title is stored, not that of the last item posted.
    town.store = "Neues Rathaus";
    town.outcome = "posts";
    EXPECT_THAT(Lines(ran.out), ElementsAre(town.Text()));

    // A stored title that is gone from the page: every item, then the topmost title.
    fs::remove(DataDb());
    // The old file is gone, so "Weg" is the one stored title. It matches none of the four items,
    // and the search runs to the end of the list.
    SeedTitle(DataDb(), "talbrunn", "Weg");
    ran = RunPreview({"--json", "talbrunn"});
    ASSERT_EQ(ran.status, 0) << ran.err;
    auto lines = Lines(ran.out);
    // An ASSERT, since lines[0] is read next.
    ASSERT_EQ(lines.size(), 1u);
    auto j = nlohmann::json::parse(lines[0]);
    EXPECT_EQ(j["log"],
              nlohmann::json({"talb", "ok", "Find", kReview0, kReview1, kReview2, kReview3}));
    // All four items are posted, the oldest included; the texts of the messages are not compared
    // here.
    EXPECT_EQ(j["messages"].size(), 4u);
    EXPECT_EQ(j["store"], "Neues Rathaus");
    EXPECT_EQ(j["outcome"], "posts");
}

// "exit status 1" is what the bot would end with, while the preview itself ends with 0. It also
// goes on to the second check after the first has failed. The town check logs "talb" before it
// fetches and "ok" only after the status is accepted, so "talb" stands alone here.
TEST_F(Preview, Status500IsWhereTheBotWouldStop) {
    Sites(500);
    Ran ran = RunPreview({"--json"});
    ASSERT_EQ(ran.status, 0) << ran.err;
    Line school = School();
    school.status = "500";
    school.outcome = "exit status 1";
    school.error = "status code";
    Line town = Town();
    town.status = "500";
    town.log = {"talb"};
    town.outcome = "exit status 1";
    town.error = "status code";
    EXPECT_THAT(Lines(ran.out), ElementsAre(school.Text(), town.Text()));
    EXPECT_FALSE(fs::exists(DataDb())) << "no data.db, and none made";
}

TEST_F(Preview, SavedPageWithoutNetworkOrDatabase) {
    // No site and no hosts file: only the saved page can be read.
    WriteConfig(kConfig);
    WriteFile(WorkDir() / "saved.html", ReadFile(Fixture("talbrunn-aktuelles.html")));
    // The path given to --page is relative to the working directory and is repeated unchanged in
    // "file".
    Ran ran = RunPreview({"--page", "talbrunn=saved.html", "--json", "talbrunn"});
    ASSERT_EQ(ran.status, 0) << ran.err;
    Line town = Town();
    town.file = "saved.html";
    // The word null without quotes: nothing was fetched, so there is no status.
    town.status = "null";
    town.log.push_back(kReview0);
    town.messages = {{"!townnews:newsbot.test", kTownMessage0}};
    town.store = "Neues Rathaus";
    town.outcome = "posts";
    EXPECT_THAT(Lines(ran.out), ElementsAre(town.Text()));
    EXPECT_FALSE(fs::exists(DataDb()));

    // Without the saved page the fetch fails: shown, and still exit status 0.
    ran = RunPreview({"--json", "talbrunn"});
    ASSERT_EQ(ran.status, 0) << ran.err;
    // at(0) throws if the preview printed nothing, where [0] would read past the end.
    auto j = nlohmann::json::parse(Lines(ran.out).at(0));
    EXPECT_EQ(j["outcome"], "no response");
    EXPECT_EQ(j["log"], nlohmann::json({"talb", "Failed to get response from talbrunn news page"}));
    EXPECT_TRUE(j["status"].is_null());
}

// A saved page of 8 MiB of empty paragraphs takes the parser over 256 MiB:
// the record of the bot and its outcome, in both forms.
TEST_F(Preview, PageTooLargeToParse) {
    WriteConfig(kConfig);
    std::string many;
    // 8 << 20 is 8388608; divided by 3 that is 2796202 rounds of three bytes, 8388606 in all, two
    // bytes short of 8 MiB. The paragraphs are never closed and hold no text, so the size comes
    // from the number of elements.
    for (int i = 0; i < (8 << 20) / 3; ++i) many += "<p>";
    WriteFile(WorkDir() / "saved.html", many);
    const std::string line = "page too large to parse within 256 MiB: talbrunn news page";
    Ran ran = RunPreview({"--page", "talbrunn=saved.html", "--json", "talbrunn"});
    ASSERT_EQ(ran.status, 0) << ran.err;
    auto j = nlohmann::json::parse(Lines(ran.out).at(0));
    EXPECT_EQ(j["outcome"], "page too large");
    // "ok" is logged before the record, so the page counts as received and the failure lies in
    // parsing it.
    EXPECT_EQ(j["log"], nlohmann::json({"talb", "ok", line}));
    EXPECT_EQ(j["error"], line);
    ran = RunPreview({"--page", "talbrunn=saved.html", "talbrunn"});
    ASSERT_EQ(ran.status, 0) << ran.err;
    // The human form adds what follows for the bot: this run ends, but the bot does not, unlike in
    // the cases with "exit status 1".
    EXPECT_NE(ran.out.find("outcome: " + line + "; the bot ends this run and goes on\n"),
              std::string::npos)
        << ran.out;
}

// The whole output is compared, blank lines and the blank after "Aktuelles" in the text form
// included. The text shows "&" as it is and the heading as "####", where the HTML has "&amp;" and
// <h4>.
TEST_F(Preview, HumanFormat) {
    Sites();
    // Any title other than the page's topmost one will do: it makes the school check post and
    // gives the "stored:" line something to show.
    SeedTitle(DataDb(), "school", "Elternabend");
    Ran ran = RunPreview({"school"});
    ASSERT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.out,
              "== school: Nordwald-Schule - Aktuelles\n"
              "page:    https://nordwald-schule.de\n"
              "         status 200, " +
                  Bytes("nordwald-schule.html") +
                  " bytes\n"
                  "         in UTF-8 (from the Content-Type header)\n"
                  "stored:  \"Elternabend\"\n"
                  "log:     " +
                  std::string(kSchoolHeaderLine) +
                  "\n"
                  "\n"
                  "message 1 of 1, to room !schoolnews:newsbot.test\n"
                  "  as text:\n"
                  "    Thema: Nordwald-Schule - Aktuelles \n"
                  "    #### Sommerfest & Tag der offenen Tür\n"
                  "    Am 12. Juli feiern wir mit Eltern, Kindern & Gästen.\n"
                  "    https://www.nordwald-schule.de/aktuelles/sommerfest-2024\n"
                  "  as HTML:\n"
                  "    Thema: Nordwald-Schule - Aktuelles <h4>Sommerfest &amp; Tag der "
                  "offenen Tür</h4>Am 12. Juli feiern wir mit Eltern, Kindern &amp; "
                  "Gästen.<br>https://www.nordwald-schule.de/aktuelles/sommerfest-2024\n"
                  "\n"
                  "stores:  \"Sommerfest & Tag der offenen Tür\"\n"
                  "outcome: posts 1 message\n"
                  "\n");
}

TEST_F(Preview, ControlsFromThePageAreShownAsEscapes) {
    WriteConfig(kConfig);
    // A right-to-left override, an isolate and its end, an embedding and a
    // terminal's escape sequence.
    WriteFile(WorkDir() / "saved.html",
              "<div class=\"news-teaser\"><ul><li><a href=\"/x\"><h4>Neu\u202e"
              "txt.exe</h4><span class=\"news-summary\">A\u2066b\u2069 \u202a\x1b[31m"
              "rot</span></a></li></ul></div>");
    Ran ran = RunPreview({"--page", "school=saved.html", "school"});
    ASSERT_EQ(ran.status, 0) << ran.err;
    // The raw characters may appear nowhere in the output, whichever line they would land in.
    for (std::string_view raw : {"\u202a", "\u202e", "\u2066", "\u2069", "\x1b"})
        EXPECT_EQ(ran.out.find(raw), std::string::npos) << ran.out;
    EXPECT_THAT(ran.out,
                testing::HasSubstr("log:     header Neu\\u202etxt.exe text A\\u2066b\\u2069 "
                                   "\\u202a\\x1b[31mrot url /x\n"));
    EXPECT_THAT(ran.out, testing::HasSubstr("    #### Neu\\u202etxt.exe\n"));
    EXPECT_THAT(ran.out, testing::HasSubstr("stores:  \"Neu\\u202etxt.exe\"\n"));
}

TEST_F(Preview, UsageAndConfiguration) {
    WriteConfig(kConfig);
    // In turn: an unknown check, --page without a value, --page for an unknown check, a check
    // named twice, an unknown option, and a saved page that does not exist. Each ends with status
    // 2 and the usage on the error output, before anything is shown.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"bogus"},
                                               {"--page"},
                                               {"--page", "x=y"},
                                               {"school", "school"},
                                               {"--colour"},
                                               {"--page", "school=missing.html"}}) {
        Ran ran = RunPreview(args);
        EXPECT_EQ(ran.status, 2) << args.back();
        EXPECT_NE(ran.err.find("usage: newsbot-preview"), std::string::npos) << args.back();
        EXPECT_EQ(ran.out, "");
    }
    Ran help = RunPreview({"--help"});
    EXPECT_EQ(help.status, 0);
    // rfind with position 0 looks at the start only, so the usage has to open the output. Asked
    // for, it goes to standard output with status 0.
    EXPECT_EQ(help.out.rfind("usage: newsbot-preview", 0), 0u);

    // A list that is never closed. A configuration that cannot be loaded ends with status 1, which
    // sets it apart from the 2 of a wrong call.
    WriteConfig("pages: [");
    Ran bad = RunPreview({"--json"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("yaml"), std::string::npos) << bad.err;
    EXPECT_EQ(bad.out, "");

    // A key given twice is refused as the bot refuses it.
    WriteConfig("pages:\n  - page: school\n    page: talbrunn\n");
    Ran twice = RunPreview({});
    EXPECT_EQ(twice.status, 1);
    // Only the end is compared, because other text comes before it on the error output.
    EXPECT_THAT(twice.err, testing::EndsWith(" failed to unmarshal config yaml: unmarshal "
                                             "errors:\n  line 3: mapping key \"page\" already "
                                             "defined at line 2\n"));
    EXPECT_EQ(twice.out, "");
}

// The preview writes nothing, so it shows a store that cannot be written as
// far as it can see without writing: the file or its directory refuses
// writes (here the immutable attribute, which holds for root as well).
TEST_F(Preview, StoreThatCannotBeWrittenIsWhereTheBotWouldStop) {
    Sites();
    SeedTitle(DataDb(), "talbrunn", "Sommerfest 2024");
    // Both places matter: SQLite writes the file itself, and it also has to create its journal in
    // the directory beside it.
    for (const fs::path& target : {DataDb(), WorkDir()}) {
        ASSERT_TRUE(SetImmutable(target, true)) << target;
        Ran ran = RunPreview({"--json"});
        // Taken off right after the run and before the checks that may leave the test; otherwise a
        // failure would leave a file or directory that cannot be deleted.
        ASSERT_TRUE(SetImmutable(target, false));
        ASSERT_EQ(ran.status, 0) << ran.err;
        Line school = School();
        // The school check stops before its header line is logged, although it has something new
        // to post.
        school.log = {};
        school.outcome = "exit status 1";
        school.error = "attempt to write a readonly database";
        Line town = Town();
        town.stored = "Sommerfest 2024";
        // The town check gets as far as its first item and then fails to write. The bot stores
        // before it posts, so neither check shows a message or a stored title.
        town.log.push_back(kReview0);
        town.outcome = "exit status 1";
        town.error = "attempt to write a readonly database";
        EXPECT_THAT(Lines(ran.out), ElementsAre(school.Text(), town.Text())) << target;
    }
}

// A WAL-mode data.db is read without a -wal or -shm file appearing beside it
// (RunPreview checks what the directory holds), and a data.db that is a
// directory shows the line the bot stops with.
TEST_F(Preview, LeavesNoFileBesideAWalStoreAndShowsADirectoryStore) {
    Sites();
    SeedTitle(DataDb(), "talbrunn", "Neues Rathaus");
    // Done after seeding, as the file has to exist; the title then lies in data.db itself and the
    // run starts without a -wal file.
    SetWalMode(DataDb());
    Ran ran = RunPreview({"--json", "talbrunn"});
    ASSERT_EQ(ran.status, 0) << ran.err;
    auto j = nlohmann::json::parse(Lines(ran.out).at(0));
    EXPECT_EQ(j["stored"], "Neues Rathaus");
    EXPECT_EQ(j["outcome"], "nothing new");

    fs::remove(DataDb());
    // A directory in the place of the file: the path exists, so this is not the case of a missing
    // data.db, which counts as a first run.
    fs::create_directory(DataDb());
    ran = RunPreview({"--json", "talbrunn"});
    ASSERT_EQ(ran.status, 0) << ran.err;
    j = nlohmann::json::parse(Lines(ran.out).at(0));
    EXPECT_EQ(j["outcome"], "exit status 1");
    EXPECT_EQ(j["error"], "unable to open database file: is a directory");
}

// A page on which the selectors find nothing shows the bot's record for it,
// no message and nothing to store.
TEST_F(Preview, PageThatNoLongerMatchesShowsItsRecord) {
    WriteConfig(kConfig);
    const std::string page = "<html><body><p>Umbau</p></body></html>";
    WriteFile(WorkDir() / "saved.html", page);
    // This row does not show up in the expected line, whose "stored" stays null: the school check
    // ends before it reads the title when the page holds no entry.
    SeedTitle(DataDb(), "school", "Sommerfest");
    Ran ran =
        RunPreview({"--json", "--page", "school=saved.html", "--page", "talbrunn=saved.html"});
    ASSERT_EQ(ran.status, 0) << ran.err;
    Line school = School();
    school.file = "saved.html";
    school.status = "null";
    // The size of the text written above, as this page is not a fixture.
    school.bytes = std::to_string(page.size());
    school.log = {
        "no news entry on the nordwald schule page: nothing matches .news-teaser ul "
        "li:first-of-type"};
    school.outcome = "nothing new";
    Line town = Town();
    town.file = "saved.html";
    town.status = "null";
    town.bytes = std::to_string(page.size());
    town.log.push_back("no news items on the talbrunn news page: nothing matches .post-item");
    town.outcome = "nothing new";
    EXPECT_THAT(Lines(ran.out), ElementsAre(school.Text(), town.Text()));
}

// What a run that ended early left in `announced`: the town's item announced
// then is shown as skipped, the school's stored title still being announced
// is posted now, without storing.
TEST_F(Preview, ShowsSkippedItemsAndAPendingAnnouncement) {
    Sites();
    SeedTitle(DataDb(), "talbrunn", "Sommerfest 2024");
    // Announced but not yet stored: the run posted the topmost item and ended before it could
    // finish the list. The item is left out of the messages, and Review 1 is still posted.
    SeedAnnounced(DataDb(), "talbrunn", "Neues Rathaus");
    SeedTitle(DataDb(), "school", "Sommerfest & Tag der offenen Tür");
    // The title is both stored and announced, which marks an announcement that was not finished.
    // The stored title alone would mean "nothing new".
    SeedAnnounced(DataDb(), "school", "Sommerfest & Tag der offenen Tür");
    Ran ran = RunPreview({"--json"});
    ASSERT_EQ(ran.status, 0) << ran.err;
    Line school = School();
    school.stored = "Sommerfest & Tag der offenen Tür";
    school.log = {kSchoolHeaderLine};
    school.messages = {{"!schoolnews:newsbot.test", kSchoolMessage}};
    // The message is posted again from the page, while "store" stays null because the title is
    // already in data.db.
    school.resumes = "Sommerfest & Tag der offenen Tür";
    school.outcome = "posts";
    Line town = Town();
    town.stored = "Sommerfest 2024";
    town.log.insert(town.log.end(), {kReview0, kReview1, kReview2});
    town.messages = {{"!townnews:newsbot.test", kTownMessage1}};
    town.skipped = {"Neues Rathaus"};
    town.store = "Neues Rathaus";
    town.outcome = "posts";
    EXPECT_THAT(Lines(ran.out), ElementsAre(school.Text(), town.Text()));

    // The same two cases in the human form, where each gets a line that says what the earlier run
    // left.
    ran = RunPreview({"talbrunn"});
    EXPECT_NE(ran.out.find("skips:   \"Neues Rathaus\" (announced by an earlier run that ended "
                           "early)\n"),
              std::string::npos)
        << ran.out;
    ran = RunPreview({"school"});
    EXPECT_NE(ran.out.find("resumes: \"Sommerfest & Tag der offenen Tür\" (stored by an earlier "
                           "run that ended before announcing it)\n"),
              std::string::npos)
        << ran.out;
}

// A WAL-mode store whose writer was killed with its rows still in
// data.db-wal: the preview reads those rows (the stored title, the town item
// an ended run announced), as the bot would, and leaves data.db, its -wal and
// its -shm byte for byte as they were, with nothing beside them.
TEST_F(Preview, ReadsTheRowsStillInTheWalOfAStoreWhoseWriterWasKilled) {
    Sites();
    // Output still in the buffers is written before the fork, so the child does not carry a second
    // copy of it.
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child uses no test macros and leaves through _exit or the signal, so it never returns
    // into the test runner.
    if (child == 0) {
        sqlite3* db = nullptr;
        sqlite3_open(DataDb().c_str(), &db);
        // With wal_autocheckpoint = 0 the rows are not copied into data.db as the log grows; they
        // stay in data.db-wal.
        const char* sql =
            "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0;"
            "CREATE TABLE pages (page_id VARCHAR(255), page_title TEXT);"
            "CREATE TABLE announced (page_id VARCHAR(255), page_title TEXT, page_link TEXT);"
            "INSERT INTO pages VALUES ('talbrunn', 'Sommerfest 2024');"
            "INSERT INTO announced VALUES ('talbrunn', 'Neues Rathaus', "
            "'https://www.talbrunn.de/aktuelles/neues-rathaus');";
        // A failed statement ends the child normally, which the parent tells apart from the kill
        // below.
        if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) _exit(1);
        // Killed with the database open: a regular close would copy the rows into data.db and
        // delete the -wal and -shm files, and the case would be gone.
        kill(getpid(), SIGKILL);
        _exit(2);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // Only a child ended by a signal got through its statements; one that left with _exit fails
    // here.
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    const fs::path wal = DataDb().string() + "-wal", shm = DataDb().string() + "-shm";
    // Makes sure the rows really are still in the log, without which the test would pass for the
    // wrong reason.
    ASSERT_TRUE(fs::exists(wal) && fs::file_size(wal) > 0);
    std::map<std::string, std::string> before;
    for (const auto& entry : fs::directory_iterator(WorkDir()))
        before[entry.path().filename().string()] = ReadFile(entry.path());
    ASSERT_EQ(before.count("data.db-shm"), 1u);

    // Not RunPreview, which would report the -wal and -shm files as left behind.
    Ran ran = RunToEnd({NEWSBOT_PREVIEW_BINARY, "--json", "talbrunn"});
    ASSERT_EQ(ran.status, 0) << ran.err;
    Line town = Town();
    // This title and the skipped one below exist only in the log. A preview that read data.db
    // alone would find neither and show a first run.
    town.stored = "Sommerfest 2024";
    town.log.insert(town.log.end(), {kReview0, kReview1, kReview2});
    town.messages = {{"!townnews:newsbot.test", kTownMessage1}};
    town.skipped = {"Neues Rathaus"};
    town.store = "Neues Rathaus";
    town.outcome = "posts";
    EXPECT_THAT(Lines(ran.out), ElementsAre(town.Text()));

    std::map<std::string, std::string> after;
    for (const auto& entry : fs::directory_iterator(WorkDir()))
        after[entry.path().filename().string()] = ReadFile(entry.path());
    // The maps hold names and contents, so a file that was added, removed or changed makes them
    // differ.
    EXPECT_TRUE(after == before) << "the files beside data.db changed";
}

}  // namespace
}  // namespace e2e
