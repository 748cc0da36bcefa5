#pragma once
// The test fixture of one end-to-end scenario. Each test runs in mount and
// network namespaces of its own: the bot sees a hosts file and trusted roots
// made for the test, and reaches only the fake servers on loopback. The time
// zone is chosen so that the bot's first tick, 60 s after start, reads 07:00:30.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "harness.hpp"

namespace e2e {

using namespace std::chrono_literals;

// The names the bot uses, as the fake server serves them.
inline constexpr const char* kSchoolHost = "nordwald-schule.de";
inline constexpr const char* kSchoolWwwHost = "www.nordwald-schule.de";
inline constexpr const char* kTownHost = "www.talbrunn.de";
inline constexpr const char* kHomeserverHost = "matrix.newsbot.test";
// All four, for a hosts file that maps them to one fake server.
inline const std::vector<std::string> kAllHosts = {kSchoolHost, kSchoolWwwHost, kTownHost,
                                                   kHomeserverHost};

// The parts of a config.yaml with both checks that scenarios change.
struct ConfigOptions {
    std::string schoolTimes = "07:00";  // inside update_time's [ ]
    std::string townTimes = "18:00";
    std::string schoolRoom = "!schoolnews:newsbot.test";
    std::string townRoom = "!townnews:newsbot.test";
    std::string homeserverUrl = "https://matrix.newsbot.test";
    std::string user = "newsbot";
    // Written as given: quote it in YAML where it needs quotes.
    std::string password = "pw";
    bool withBot = true;  // false: no bot section
};

// A config.yaml with the school's entry and the town's, and the bot account.
std::string BotConfig(const ConfigOptions& options);

// BotConfig with the rooms !schoolnews:newsbot.test and !townnews:newsbot.test
// and the bot account newsbot on https://matrix.newsbot.test with `password`.
std::string TwoPageConfig(std::string_view schoolTime, std::string_view townTime,
                          std::string_view password = "pw");

// The bot the scenarios run: the one built beside them, or the one the
// environment names (NEWSBOT_E2E_BOT=/usr/bin/newsbot runs them against an
// installed package).
std::string BotBinary();

// Long enough for the first tick (60 s) and a slow check after it.
inline constexpr auto kFirstRunDeadline = 150s;

class EndToEnd : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    fs::path Fixture(std::string_view name) const;
    // The scenario's own folder (its servers' files, the bot's working directory).
    fs::path RunDir() const { return dir_; }
    fs::path WorkDir() const { return dir_ / "bot"; }
    fs::path DataDb() const { return WorkDir() / "data.db"; }

    // Starts a fake server with its files in the folder `name` of the run directory.
    FakeServer& StartServer(const std::string& name, const FakeServer::Options& options);
    // Hosts file for the bot: each address with the names that resolve to it.
    void MapHosts(const std::vector<std::pair<std::string, std::vector<std::string>>>& entries);
    // Trusted roots for the bot: the system's bundle plus the server's CA, with
    // its hash link, in a directory bound over /etc/ssl/certs. Call once.
    void Trust(const FakeServer& server);
    void WriteConfig(std::string_view yaml);

    // Starts the bot in its working directory with a fresh time zone.
    void StartBot();
    // Waits until the bot's standard error holds `text` (or the bot has ended).
    bool WaitForStderr(std::string_view text,
                       std::chrono::milliseconds timeout = kFirstRunDeadline);
    std::optional<int> WaitForExit(std::chrono::milliseconds timeout = kFirstRunDeadline);
    bool BotRunning() { return bot_ && bot_->Running(); }
    void StopBot();
    std::string BotStderr() const;
    std::string BotStdout() const;

    // The bot's log records without their prefix. Each prefix must show the
    // zone's local date and a time in the minute of the first tick.
    std::vector<std::string> LogMessages() const;
    // One log record's message; adds a failure when its prefix is not as above.
    std::string Message(const std::string& line) const;

    // Runs a program to its end in the bot's working directory, or in
    // `workDir` (killed after `timeout`): its exit status and what it wrote.
    struct Ran {
        std::optional<int> status;
        std::string out;
        std::string err;
    };
    Ran RunToEnd(const std::vector<std::string>& argv, std::chrono::milliseconds timeout = 60s,
                 const fs::path& workDir = {});

    const Zone& BotZone() const { return zone_; }
    std::chrono::system_clock::time_point BotStarted() const { return botStarted_; }

  private:
    fs::path dir_;
    std::deque<FakeServer> servers_;
    std::optional<Process> bot_;
    Zone zone_;
    std::chrono::system_clock::time_point botStarted_;
};

// Whether a message is the request record of a first-tick run for the page
// key and time entry in the zone: "request school 07:00 2024-03-05
// 07:00:30.1234 +0712 TST m=+60.001234567" (fraction without trailing zeros).
bool MatchRequestRecord(const std::string& message, std::string_view page, std::string_view entry,
                        const Zone& zone, ::testing::MatchResultListener* listener);

MATCHER_P3(RequestRecord, page, entry, zone, "is a first-tick request record") {
    return MatchRequestRecord(arg, page, entry, zone, result_listener);
}

}  // namespace e2e
