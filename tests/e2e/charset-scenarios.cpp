// The real bot on pages in other character sets than UTF-8: a school page
// declared ISO-8859-1 in its Content-Type, a town page declared windows-1252
// in a meta element, a town page in UTF-16LE with a byte order mark. Titles,
// texts and links reach the log, data.db and the room in UTF-8, and links are
// percent-encoded from the UTF-8 text.

#include "scenario.hpp"

namespace e2e {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

// The school at 07:00, the town at a time that does not come up.
const std::string kSchoolConfig = TwoPageConfig("07:00", "18:00");

// The town at 07:00, the school at a time that does not come up.
const std::string kTownConfig = TwoPageConfig("13:30", "07:00");

// The page fetch, the login and the send of one message, with this content.
void ExpectOneMessage(const std::vector<Request>& requests, std::string_view pageHost,
                      std::string_view content) {
    ASSERT_EQ(requests.size(), 4u);  // the page, login, send, logout
    EXPECT_EQ(requests[0].host, pageHost);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[1].target, "/_matrix/client/r0/login");
    EXPECT_EQ(requests[2].method, "PUT");
    EXPECT_EQ(requests[2].body, content);
    EXPECT_EQ(requests[3].target, "/_matrix/client/r0/logout");
}

class CharsetEndToEnd : public EndToEnd {
  protected:
    FakeServer& Serve(FakeServer::Options options) {
        FakeServer& sites = StartServer("sites", options);
        MapHosts({{"127.0.0.1", kAllHosts}});
        Trust(sites);
        return sites;
    }
};

TEST_F(CharsetEndToEnd, SchoolPageDeclaredIso88591InItsHeader) {
    FakeServer::Options options;
    options.schoolPage = Fixture("nordwald-schule-latin1.html");
    options.schoolType = "text/html; charset=ISO-8859-1";
    FakeServer& sites = Serve(options);
    WriteConfig(kSchoolConfig);
    StartBot();

    ASSERT_TRUE(WaitForStderr(" request school 07:00 ")) << BotStderr();
    StopBot();

    EXPECT_THAT(LogMessages(),
                ElementsAre("header Schülerzeitung: Größe zählt text Die neue Ausgabe für Gäste, "
                            "Eltern und Schüler liegt aus. url /aktuelles/schülerzeitung",
                            RequestRecord("school", "07:00", BotZone())));
    EXPECT_THAT(StoredTitles(DataDb()), ElementsAre(Pair("school", "Schülerzeitung: Größe zählt")));
    ExpectOneMessage(
        sites.Requests(), kSchoolHost,
        R"json({"msgtype":"m.text","body":"Thema: Nordwald-Schule - Aktuelles \n#### Schülerzeitung: Größe zählt\nDie neue Ausgabe für Gäste, Eltern und Schüler liegt aus.\nhttps://www.nordwald-schule.de/aktuelles/sch%C3%BClerzeitung","format":"org.matrix.custom.html","formatted_body":"Thema: Nordwald-Schule - Aktuelles \u003ch4\u003eSchülerzeitung: Größe zählt\u003c/h4\u003eDie neue Ausgabe für Gäste, Eltern und Schüler liegt aus.\u003cbr\u003ehttps://www.nordwald-schule.de/aktuelles/sch%C3%BClerzeitung"})json");
}

TEST_F(CharsetEndToEnd, TownPageDeclaredWindows1252InAMetaElement) {
    FakeServer::Options options;
    options.townPage = Fixture("talbrunn-aktuelles-1252.html");
    options.townType = "text/html";  // no charset: the meta tells
    FakeServer& sites = Serve(options);
    WriteConfig(kTownConfig);
    SeedTitle(DataDb(), "talbrunn", "Sommerfest 2024");
    StartBot();

    ASSERT_TRUE(WaitForStderr(" request talbrunn 07:00 ")) << BotStderr();
    StopBot();

    EXPECT_THAT(
        LogMessages(),
        ElementsAre("talb", "ok", "Find",
                    "Review 0: 02.08.2024 „Bürgerfest“ – Eintritt 5 € /aktuelles/bürgerfest",
                    "Review 1: 01.07.2024 Sommerfest 2024 /aktuelles/sommerfest-2024",
                    RequestRecord("talbrunn", "07:00", BotZone())));
    EXPECT_THAT(StoredTitles(DataDb()),
                ElementsAre(Pair("talbrunn", "„Bürgerfest“ – Eintritt 5 €")));
    ExpectOneMessage(
        sites.Requests(), kTownHost,
        R"json({"msgtype":"m.text","body":"Thema: Talbrunn - Aktuelles \n#### „Bürgerfest“ – Eintritt 5 €\nFür Groß und Klein: Musik, Spiele – und Kuchen für 1,50 €.\nhttps://www.talbrunn.de/aktuelles/b%C3%BCrgerfest","format":"org.matrix.custom.html","formatted_body":"Thema: Talbrunn - Aktuelles \u003ch4\u003e„Bürgerfest“ – Eintritt 5 €\u003c/h4\u003eFür Groß und Klein: Musik, Spiele – und Kuchen für 1,50 €.\u003cbr\u003ehttps://www.talbrunn.de/aktuelles/b%C3%BCrgerfest"})json");
}

// The byte order mark beats the header's charset.
TEST_F(CharsetEndToEnd, TownPageInUtf16LeWithAByteOrderMark) {
    FakeServer::Options options;
    options.townPage = Fixture("talbrunn-aktuelles-utf16le.html");
    options.townType = "text/html; charset=windows-1252";
    FakeServer& sites = Serve(options);
    WriteConfig(kTownConfig);
    SeedTitle(DataDb(), "talbrunn", "Sommerfest 2024");
    StartBot();

    ASSERT_TRUE(WaitForStderr(" request talbrunn 07:00 ")) << BotStderr();
    StopBot();

    EXPECT_THAT(
        LogMessages(),
        ElementsAre("talb", "ok", "Find",
                    "Review 0: 01.08.2024 Öffnungszeiten im Rathaus 🕘 /aktuelles/öffnungszeiten",
                    "Review 1: 01.07.2024 Sommerfest 2024 /aktuelles/sommerfest-2024",
                    RequestRecord("talbrunn", "07:00", BotZone())));
    EXPECT_THAT(StoredTitles(DataDb()),
                ElementsAre(Pair("talbrunn", "Öffnungszeiten im Rathaus 🕘")));
    ExpectOneMessage(
        sites.Requests(), kTownHost,
        R"json({"msgtype":"m.text","body":"Thema: Talbrunn - Aktuelles \n#### Öffnungszeiten im Rathaus 🕘\nAb August länger geöffnet.\nhttps://www.talbrunn.de/aktuelles/%C3%B6ffnungszeiten","format":"org.matrix.custom.html","formatted_body":"Thema: Talbrunn - Aktuelles \u003ch4\u003eÖffnungszeiten im Rathaus 🕘\u003c/h4\u003eAb August länger geöffnet.\u003cbr\u003ehttps://www.talbrunn.de/aktuelles/%C3%B6ffnungszeiten"})json");
}

}  // namespace
}  // namespace e2e
