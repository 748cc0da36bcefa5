// The real bot, end to end: page fetch, page-state store, log and the Matrix
// requests, against the fixture pages and a fake homeserver.

#include "expected-messages.hpp"
#include "scenario.hpp"

namespace e2e {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Pair;

// A password with characters that JSON escapes, quoted for YAML.
constexpr const char* kPassword = R"('sec"ret <&> \ pw')";

// School at 07:00, the town at a time that does not come up.
const std::string kSchoolConfig = TwoPageConfig("07:00", "18:00", kPassword);

// The town at 07:00, the school at a time that does not come up.
const std::string kTownConfig = TwoPageConfig("13:30", "07:00", kPassword);

constexpr const char* kLoginBody =
    R"json({"type":"m.login.password","identifier":{"type":"m.id.user","user":"newsbot"},"password":"sec\"ret \u003c\u0026\u003e \\ pw"})json";

// The first teaser entry of nordwald-schule.html.
constexpr const char* kSchoolTitle = "Sommerfest & Tag der offenen Tür";

void ExpectPageFetch(const Request& r, std::string_view host, std::string_view target) {
    SCOPED_TRACE("page fetch " + r.method + " " + r.host + r.target);
    EXPECT_EQ(r.host, host);
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.target, target);
    EXPECT_THAT(r.Header("Accept-Encoding").value_or(""), HasSubstr("gzip"));
    EXPECT_FALSE(r.Header("Authorization"));
    EXPECT_FALSE(r.Header("Cookie"));
    EXPECT_EQ(r.body, "");
}

void ExpectLogin(const Request& r) {
    SCOPED_TRACE("login " + r.method + " " + r.host + r.target);
    EXPECT_EQ(r.host, kHomeserverHost);
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/_matrix/client/r0/login");
    EXPECT_EQ(r.Header("Content-Type"), "application/json");
    EXPECT_NE(r.Header("User-Agent").value_or(""), "");
    EXPECT_FALSE(r.Header("Authorization"));
    EXPECT_EQ(r.body, kLoginBody);
}

// The logout after a send, with that send's access token.
void ExpectLogout(const Request& r, std::string_view token) {
    SCOPED_TRACE("logout " + r.method + " " + r.host + r.target);
    EXPECT_EQ(r.host, kHomeserverHost);
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/_matrix/client/r0/logout");
    EXPECT_EQ(r.Header("Authorization"), "Bearer " + std::string(token));
    EXPECT_EQ(r.Header("Content-Type"), "application/json");
    EXPECT_EQ(r.body, "{}");
}

// A send of the message into the room (as it appears in the path) with the
// access token of the run's login. The transaction ID ends with the time in
// nanoseconds and the counter of the run's client: 1 for its first message,
// 2 for its second, ...
void ExpectSend(const Request& r, std::string_view roomInPath, std::string_view token,
                std::string_view message, std::chrono::system_clock::time_point notBefore,
                int counter = 1) {
    SCOPED_TRACE("send " + r.method + " " + r.host + r.target);
    EXPECT_EQ(r.host, kHomeserverHost);
    EXPECT_EQ(r.method, "PUT");
    auto m = MatchWhole("/_matrix/client/r0/rooms/" + std::string(roomInPath) +
                            "/send/m\\.room\\.message/[A-Za-z0-9._~-]*_([0-9]+)_" +
                            std::to_string(counter),
                        r.target);
    if (m) {
        using std::chrono::nanoseconds;
        const long long nanos = std::stoll((*m)[0]);
        const auto since = [](auto t) {
            return std::chrono::duration_cast<nanoseconds>(t).count();
        };
        EXPECT_GE(nanos, since(notBefore.time_since_epoch()))
            << "transaction time before the start";
        EXPECT_LE(nanos, since(std::chrono::system_clock::now().time_since_epoch()))
            << "transaction time in the future";
    } else {
        ADD_FAILURE() << "unexpected send target " << r.target;
    }
    EXPECT_EQ(r.Header("Authorization"), "Bearer " + std::string(token));
    EXPECT_EQ(r.Header("Content-Type"), "application/json");
    EXPECT_NE(r.Header("User-Agent").value_or(""), "");
    EXPECT_EQ(r.body, message);
}

// A fake server on `address` serving the school page, the town page (empty
// paths: not served) and a login answered with `loginStatus`.
FakeServer::Options Serving(const fs::path& schoolPage, const fs::path& townPage,
                            int loginStatus = 200, const std::string& address = "127.0.0.1") {
    FakeServer::Options options;
    options.address = address;
    options.schoolPage = schoolPage;
    options.townPage = townPage;
    options.loginStatus = loginStatus;
    return options;
}

std::string Describe(const std::vector<Request>& requests) {
    std::string out;
    for (const auto& r : requests) out += "\n  " + r.method + " " + r.host + r.target;
    return out;
}

// The road of one announcement: a tick at 07:00 runs the school check, which
// stores the new title, logs the entry, and posts it with one login and one
// send, then logs that login out.
TEST_F(EndToEnd, SchoolFirstRunStoresTheTitleAndPostsTheEntry) {
    FakeServer& sites = StartServer("sites", Serving(Fixture("nordwald-schule.html"), {}));
    MapHosts({{"127.0.0.1", kAllHosts}});
    Trust(sites);
    WriteConfig(kSchoolConfig);
    StartBot();

    ASSERT_TRUE(WaitForStderr(" request school 07:00 ")) << BotStderr();
    EXPECT_TRUE(BotRunning()) << "the bot ended after the check";
    StopBot();

    EXPECT_THAT(LogMessages(),
                ElementsAre(kSchoolHeaderLine, RequestRecord("school", "07:00", BotZone())));
    EXPECT_EQ(BotStdout(), "");
    EXPECT_THAT(StoredTitles(DataDb()), ElementsAre(Pair("school", kSchoolTitle)));

    auto requests = sites.Requests();
    ASSERT_EQ(requests.size(), 4u) << Describe(requests);
    ExpectPageFetch(requests[0], kSchoolHost, "/");
    ExpectLogin(requests[1]);
    ExpectSend(requests[2], "%21schoolnews:newsbot\\.test", "token-1", kSchoolMessage,
               BotStarted());
    ExpectLogout(requests[3], "token-1");
}

// Two new items above the stored title: both are posted in page order with
// the run's one login (logged out after the run's last send) and 2 s apart,
// the walk stops at the stored title, and the topmost title is stored.
TEST_F(EndToEnd, TownRunPostsTheNewItemsInPageOrderAndStoresTheTopmostTitle) {
    FakeServer& sites = StartServer("sites", Serving({}, Fixture("talbrunn-aktuelles.html")));
    MapHosts({{"127.0.0.1", kAllHosts}});
    Trust(sites);
    WriteConfig(kTownConfig);
    SeedTitle(DataDb(), "talbrunn", "Sommerfest 2024");
    StartBot();

    ASSERT_TRUE(WaitForStderr(" request talbrunn 07:00 ")) << BotStderr();
    const long long recordSeen = MonotonicNanos();
    EXPECT_TRUE(BotRunning()) << "the bot ended after the check";
    StopBot();

    EXPECT_THAT(LogMessages(),
                ElementsAre("talb", "ok", "Find",
                            "Review 0: 12.07.2024 Neues Rathaus "
                            "https://www.talbrunn.de/aktuelles/neues-rathaus",
                            "Review 1: 10.07.2024 Umleitung Hauptstraße "
                            "/aktuelles/umleitung-hauptstrasse",
                            "Review 2: 01.07.2024 Sommerfest 2024 /aktuelles/sommerfest-2024",
                            RequestRecord("talbrunn", "07:00", BotZone())));
    EXPECT_THAT(StoredTitles(DataDb()), ElementsAre(Pair("talbrunn", "Neues Rathaus")));

    auto requests = sites.Requests();
    ASSERT_EQ(requests.size(), 5u) << Describe(requests);
    ExpectPageFetch(requests[0], kTownHost, "/aktuelles");
    ExpectLogin(requests[1]);
    ExpectSend(requests[2], "%21townnews:newsbot\\.test", "token-1", kTownMessage0, BotStarted());
    ExpectSend(requests[3], "%21townnews:newsbot\\.test", "token-1", kTownMessage1, BotStarted(),
               2);
    ExpectLogout(requests[4], "token-1");

    // A pause of 2 s follows each handled item: after item 0's send, and after
    // item 1's send and item 2's title update before the check returns.
    const double afterFirst = (requests[3].monoNanos - requests[2].monoNanos) / 1e9;
    EXPECT_GE(afterFirst, 1.5);
    EXPECT_LE(afterFirst, 30.0);
    const double afterSecond = (recordSeen - requests[3].monoNanos) / 1e9;
    EXPECT_GE(afterSecond, 3.5);
}

// The frames of an abort's stack dump, innermost first, one per line:
// "object(symbol+offset)[address]", the symbol demangled (its C++ name, with
// its parameter list), empty where the dynamic symbol table names none.
struct DumpFrames {
    bool reachesMain = false;
    // The frames from the abort up to main that lie in the bot's own binary
    // and have no name, or that are no frame line at all.
    std::vector<std::string> nameless;
};

DumpFrames ReadDumpFrames(const std::vector<std::string>& frames) {
    DumpFrames out;
    for (const std::string& frame : frames) {
        const auto parts = MatchWhole("([^()]*)\\((.*)\\+0x[0-9a-f]+\\)\\[0x[0-9a-f]+\\]", frame);
        if (!parts) {
            out.nameless.push_back(frame);
            continue;
        }
        const std::string& object = (*parts)[0];
        const std::string& symbol = (*parts)[1];
        if (symbol == "main") {
            out.reachesMain = true;
            break;
        }
        if (symbol.empty() && (object == "newsbot" || object.ends_with("/newsbot")))
            out.nameless.push_back(frame);
    }
    return out;
}

// A refused login ends the process with status 2, an abort line carrying the
// homeserver's errcode and error text, and a stack dump; the title was
// stored before, so the entry will not be posted again.
TEST_F(EndToEnd, RefusedLoginAbortsWithStatus2AfterTheTitleWasStored) {
    FakeServer& sites = StartServer("sites", Serving(Fixture("nordwald-schule.html"), {}, 403));
    MapHosts({{"127.0.0.1", kAllHosts}});
    Trust(sites);
    WriteConfig(kSchoolConfig);
    StartBot();

    ASSERT_EQ(WaitForExit(), 2) << BotStderr();
    const auto lines = Lines(BotStderr());
    ASSERT_GE(lines.size(), 3u) << BotStderr();
    EXPECT_EQ(Message(lines[0]), kSchoolHeaderLine);
    EXPECT_TRUE(MatchWhole("[A-Za-z]+: failed to POST /_matrix/client/r0/login: M_FORBIDDEN "
                           "\\(HTTP 403\\): Invalid username or password",
                           lines[1])
                    .has_value())
        << lines[1];
    std::string dump;
    for (std::size_t i = 2; i < lines.size(); ++i) dump += lines[i] + "\n";
    EXPECT_THAT(dump, HasSubstr("(matrixbot::LogIn("))
        << "no stack dump with C++ names after the abort line";
    EXPECT_THAT(dump, ::testing::Not(HasSubstr("(_Z"))) << "a frame left mangled";
    const DumpFrames frames = ReadDumpFrames({lines.begin() + 2, lines.end()});
    EXPECT_TRUE(frames.reachesMain) << dump;
    EXPECT_THAT(frames.nameless, IsEmpty())
        << "frames of the bot's own code without a name, between main and the abort:\n"
        << dump;
    EXPECT_THAT(dump, ::testing::Not(HasSubstr("request school")));

    EXPECT_THAT(StoredTitles(DataDb()), ElementsAre(Pair("school", kSchoolTitle)));
    auto requests = sites.Requests();
    ASSERT_EQ(requests.size(), 2u) << Describe(requests);
    ExpectPageFetch(requests[0], kSchoolHost, "/");
    ExpectLogin(requests[1]);
}

// The school's site answers with a certificate from a CA the system does not
// trust: the check logs its failure line and returns, nothing is stored or
// sent, and the bot goes on.
TEST_F(EndToEnd, UntrustedSchoolCertificateFailsTheRunAndTheBotGoesOn) {
    FakeServer& sites = StartServer("sites", Serving(Fixture("nordwald-schule.html"), {}));
    FakeServer& impostor =
        StartServer("impostor", Serving(Fixture("nordwald-schule.html"), {}, 200, "127.0.0.2"));
    MapHosts({{"127.0.0.2", {kSchoolHost}},
              {"127.0.0.1", {kSchoolWwwHost, kTownHost, kHomeserverHost}}});
    Trust(sites);
    WriteConfig(kSchoolConfig);
    StartBot();

    ASSERT_TRUE(WaitForStderr(" request school 07:00 ")) << BotStderr();
    EXPECT_TRUE(BotRunning()) << "the bot ended after the failed fetch";
    StopBot();

    EXPECT_THAT(LogMessages(), ElementsAre("Failed to get response from nordwald schule page",
                                           RequestRecord("school", "07:00", BotZone())));
    EXPECT_THAT(impostor.TlsAlerts(), HasSubstr("unknown CA"))
        << "the bot did not reject the impostor's certificate during the handshake";
    EXPECT_THAT(impostor.Requests(), IsEmpty());
    EXPECT_THAT(sites.Requests(), IsEmpty());
    EXPECT_THAT(StoredTitles(DataDb()), IsEmpty());
}

}  // namespace
}  // namespace e2e
