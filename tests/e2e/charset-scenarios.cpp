// The real bot on pages in other character sets than UTF-8: a school page
// declared ISO-8859-1 in its Content-Type, a town page declared windows-1252
// in a meta element, a town page in UTF-16LE with a byte order mark. Titles,
// texts and links reach the log, data.db and the room in UTF-8, and links are
// percent-encoded from the UTF-8 text.

#include "scenario.hpp"

namespace e2e {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::Pair;

// One page in another character set: what the bot logs, stores and sends for it.
struct CharsetCase {
    std::string name;
    bool school = true;  // else the town
    std::string fixture;
    std::string contentType;
    std::vector<std::string> logBeforeRecord;  // the log records before the request record
    std::string storedTitle;
    std::string content;  // the sent event content
};

const CharsetCase kCases[] = {
    {
        .name = "SchoolPageDeclaredIso88591InItsHeader",
        .school = true,
        .fixture = "nordwald-schule-latin1.html",
        .contentType = "text/html; charset=ISO-8859-1",
        .logBeforeRecord = {"header Schülerzeitung: Größe zählt text Die neue Ausgabe für Gäste, "
                            "Eltern und Schüler liegt aus. url /aktuelles/schülerzeitung"},
        .storedTitle = "Schülerzeitung: Größe zählt",
        .content =
            R"json({"msgtype":"m.text","body":"Thema: Nordwald-Schule - Aktuelles \n#### Schülerzeitung: Größe zählt\nDie neue Ausgabe für Gäste, Eltern und Schüler liegt aus.\nhttps://www.nordwald-schule.de/aktuelles/sch%C3%BClerzeitung","format":"org.matrix.custom.html","formatted_body":"Thema: Nordwald-Schule - Aktuelles \u003ch4\u003eSchülerzeitung: Größe zählt\u003c/h4\u003eDie neue Ausgabe für Gäste, Eltern und Schüler liegt aus.\u003cbr\u003ehttps://www.nordwald-schule.de/aktuelles/sch%C3%BClerzeitung"})json",
    },
    {
        .name = "TownPageDeclaredWindows1252InAMetaElement",
        .school = false,
        .fixture = "talbrunn-aktuelles-1252.html",
        .contentType = "text/html",  // no charset: the meta tells
        .logBeforeRecord =
            {"talb", "ok", "Find",
             "Review 0: 02.08.2024 „Bürgerfest“ – Eintritt 5 € /aktuelles/bürgerfest",
             "Review 1: 01.07.2024 Sommerfest 2024 /aktuelles/sommerfest-2024"},
        .storedTitle = "„Bürgerfest“ – Eintritt 5 €",
        .content =
            R"json({"msgtype":"m.text","body":"Thema: Talbrunn - Aktuelles \n#### „Bürgerfest“ – Eintritt 5 €\nFür Groß und Klein: Musik, Spiele – und Kuchen für 1,50 €.\nhttps://www.talbrunn.de/aktuelles/b%C3%BCrgerfest","format":"org.matrix.custom.html","formatted_body":"Thema: Talbrunn - Aktuelles \u003ch4\u003e„Bürgerfest“ – Eintritt 5 €\u003c/h4\u003eFür Groß und Klein: Musik, Spiele – und Kuchen für 1,50 €.\u003cbr\u003ehttps://www.talbrunn.de/aktuelles/b%C3%BCrgerfest"})json",
    },
    // The byte order mark beats the header's charset.
    {
        .name = "TownPageInUtf16LeWithAByteOrderMark",
        .school = false,
        .fixture = "talbrunn-aktuelles-utf16le.html",
        .contentType = "text/html; charset=windows-1252",
        .logBeforeRecord =
            {"talb", "ok", "Find",
             "Review 0: 01.08.2024 Öffnungszeiten im Rathaus 🕘 /aktuelles/öffnungszeiten",
             "Review 1: 01.07.2024 Sommerfest 2024 /aktuelles/sommerfest-2024"},
        .storedTitle = "Öffnungszeiten im Rathaus 🕘",
        .content =
            R"json({"msgtype":"m.text","body":"Thema: Talbrunn - Aktuelles \n#### Öffnungszeiten im Rathaus 🕘\nAb August länger geöffnet.\nhttps://www.talbrunn.de/aktuelles/%C3%B6ffnungszeiten","format":"org.matrix.custom.html","formatted_body":"Thema: Talbrunn - Aktuelles \u003ch4\u003eÖffnungszeiten im Rathaus 🕘\u003c/h4\u003eAb August länger geöffnet.\u003cbr\u003ehttps://www.talbrunn.de/aktuelles/%C3%B6ffnungszeiten"})json",
    },
};

void PrintTo(const CharsetCase& c, std::ostream* out) { *out << c.name; }

class CharsetEndToEnd : public EndToEnd, public ::testing::WithParamInterface<CharsetCase> {};

// The page checked at 07:00 (the town's page seeded with its older title, so
// that the walk has one new item); the other check at a time that does not
// come up. The page fetch, the login and the send of one message, with this
// content, then the logout.
TEST_P(CharsetEndToEnd, TextReachesLogStoreAndRoomInUtf8) {
    const CharsetCase& c = GetParam();
    FakeServer::Options options;
    (c.school ? options.schoolPage : options.townPage) = Fixture(c.fixture);
    (c.school ? options.schoolType : options.townType) = c.contentType;
    FakeServer& sites = StartServer("sites", options);
    MapHosts({{"127.0.0.1", kAllHosts}});
    Trust(sites);
    const std::string key = c.school ? "school" : "talbrunn";
    WriteConfig(c.school ? TwoPageConfig("07:00", "18:00") : TwoPageConfig("13:30", "07:00"));
    if (!c.school) SeedTitle(DataDb(), "talbrunn", "Sommerfest 2024");
    StartBot();

    ASSERT_TRUE(WaitForStderr(" request " + key + " 07:00 ")) << BotStderr();
    StopBot();

    std::vector<::testing::Matcher<std::string>> log(c.logBeforeRecord.begin(),
                                                     c.logBeforeRecord.end());
    log.push_back(RequestRecord(key, "07:00", BotZone()));
    EXPECT_THAT(LogMessages(), ElementsAreArray(log));
    EXPECT_THAT(StoredTitles(DataDb()), ElementsAre(Pair(key, c.storedTitle)));
    const std::vector<Request> requests = sites.Requests();
    ASSERT_EQ(requests.size(), 4u);  // the page, login, send, logout
    EXPECT_EQ(requests[0].host, c.school ? kSchoolHost : kTownHost);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[1].target, "/_matrix/client/r0/login");
    EXPECT_EQ(requests[2].method, "PUT");
    EXPECT_EQ(requests[2].body, c.content);
    EXPECT_EQ(requests[3].target, "/_matrix/client/r0/logout");
}

INSTANTIATE_TEST_SUITE_P(Charsets, CharsetEndToEnd, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace e2e
