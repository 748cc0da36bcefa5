// One end-to-end scenario's fixture: its namespaces, hosts file, trusted roots,
// fake servers and config.yaml, and the bot it starts and watches.
#include "scenario.hpp"

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <stdlib.h>

#include <cstdio>
#include <iostream>

#include "test-ca.hpp"

#ifndef NEWSBOT_E2E_BINARY
#error "NEWSBOT_E2E_BINARY must name the bot's binary"
#endif
#ifndef NEWSBOT_E2E_FIXTURES
#error "NEWSBOT_E2E_FIXTURES must name the fixture folder"
#endif

namespace e2e {
namespace {

constexpr const char* kSystemBundle = "/etc/ssl/certs/ca-certificates.crt";

// The name OpenSSL looks a CA up by in a CA directory: "<subject hash>.0".
std::string HashLinkName(const std::string& pem) {
    using Bio = Owned<BIO, BIO_free_all>;
    using Cert = Owned<X509, X509_free>;
    // The BIO reads straight from the string's memory without a copy, so pem must outlive it.
    Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), "BIO_new_mem_buf");
    Cert cert(PEM_read_bio_X509(bio.Get(), nullptr, nullptr, nullptr), "reading the CA");
    char name[32];
    // The hash is padded to eight hex digits: 0x1a2b3c becomes "001a2b3c.0".
    std::snprintf(name, sizeof name, "%08lx.0", X509_subject_name_hash(cert.Get()));
    return name;
}

}  // namespace

// An empty variable counts as unset.
std::string BotBinary() {
    const char* other = std::getenv("NEWSBOT_E2E_BOT");
    return other != nullptr && *other != '\0' ? other : NEWSBOT_E2E_BINARY;
}

// A skip leaves dir_ empty, which TearDown checks, since gtest calls it after a skip too. mkdtemp
// writes the final name into its argument, hence the char array instead of a literal.
void EndToEnd::SetUp() {
    std::string reason = EnterPrivateNamespaces();
    if (!reason.empty()) GTEST_SKIP() << reason;
    char dir[] = "/tmp/newsbot-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    fs::create_directories(WorkDir());
}

// The bot is stopped before its servers go away and before its files are removed. A failed
// scenario keeps its folder for inspection.
void EndToEnd::TearDown() {
    StopBot();
    servers_.clear();
    if (dir_.empty()) return;
    if (HasFailure()) {
        std::cout << "The files of this scenario are kept in " << dir_.string() << "\n";
    } else {
        std::error_code ec;
        // With an error code, a failed removal does not throw out of the teardown.
        fs::remove_all(dir_, ec);
    }
}

fs::path EndToEnd::Fixture(std::string_view name) const {
    return fs::path(NEWSBOT_E2E_FIXTURES) / name;
}

// Appending to a deque leaves references to its elements valid, so a test can hold one server's
// reference while it starts another.
FakeServer& EndToEnd::StartServer(const std::string& name, const FakeServer::Options& options) {
    return servers_.emplace_back(dir_ / name, options);
}

void EndToEnd::MapHosts(
    const std::vector<std::pair<std::string, std::vector<std::string>>>& entries) {
    std::string hosts = "127.0.0.1 localhost\n";
    for (const auto& [address, names] : entries) {
        hosts += address;
        for (const auto& name : names) hosts += " " + name;
        hosts += "\n";
    }
    WriteFile(dir_ / "hosts", hosts);
    BindOver(dir_ / "hosts", "/etc/hosts");
}

void EndToEnd::Trust(const FakeServer& server) {
    const fs::path certs = dir_ / "ssl-certs";
    fs::create_directories(certs);
    // The system's bundle has to be read before the bind at the end covers its directory.
    std::string bundle = ReadFile(kSystemBundle);
    // Without the line break, the bundle's last END line and the CA's BEGIN line would run
    // together and the CA could not be parsed.
    if (!bundle.empty() && bundle.back() != '\n') bundle += '\n';
    const std::string ca = ReadFile(server.CaFile());
    WriteFile(certs / "ca-certificates.crt", bundle + ca);
    WriteFile(certs / "newsbot-e2e-ca.pem", ca);
    // The link's target is relative, so it still resolves once the directory appears as
    // /etc/ssl/certs. create_symlink throws when the link exists, so a second call with the same
    // CA fails here.
    fs::create_symlink("newsbot-e2e-ca.pem", certs / HashLinkName(ca));
    BindOver(certs, "/etc/ssl/certs");
}

// Readable by its owner only, as the README asks of a file with a password
// (else the bot and the preview warn about it).
void EndToEnd::WriteConfig(std::string_view yaml) {
    WriteFile(WorkDir() / "config.yaml", yaml);
    fs::permissions(WorkDir() / "config.yaml", fs::perms::owner_read | fs::perms::owner_write);
}

void EndToEnd::StartBot() {
    botStarted_ = std::chrono::system_clock::now();
    // 7 * 3600 + 30 is 25230 seconds after midnight, or 07:00:30. Aiming at the middle of the
    // minute leaves the tick about 30 s either way before it leaves 07:00.
    zone_ = ZoneShowing(botStarted_ + 60s, 7 * 3600 + 30);
    std::vector<std::string> env = ChildEnvironment();
    env.push_back("TZ=" + zone_.tz);
    bot_.emplace(std::vector<std::string>{BotBinary()}, env, WorkDir(), dir_ / "bot.stdout",
                 dir_ / "bot.stderr");
}

// Waiting also ends when the bot does, so a crash does not use up the whole timeout. The file is
// read once more afterwards, because the bot may have written the text just before it ended; that
// last look decides the result.
bool EndToEnd::WaitForStderr(std::string_view text, std::chrono::milliseconds timeout) {
    auto seen = [&] { return BotStderr().find(text) != std::string::npos; };
    WaitFor([&] { return seen() || !BotRunning(); }, timeout);
    return seen();
}

std::optional<int> EndToEnd::WaitForExit(std::chrono::milliseconds timeout) {
    if (!bot_) return std::nullopt;
    return bot_->WaitForExit(timeout);
}

void EndToEnd::StopBot() {
    if (bot_) bot_->Kill();
}

EndToEnd::Ran EndToEnd::RunToEnd(const std::vector<std::string>& argv,
                                 std::chrono::milliseconds timeout, const fs::path& workDir) {
    Process process(argv, ChildEnvironment(), workDir.empty() ? WorkDir() : workDir,
                    dir_ / "run.stdout", dir_ / "run.stderr");
    Ran ran;
    ran.status = process.WaitForExit(timeout);
    // Ends a program that outran the timeout before its output is read; status still holds what
    // the wait returned.
    process.Kill();
    ran.out = ReadFile(dir_ / "run.stdout");
    ran.err = ReadFile(dir_ / "run.stderr");
    return ran;
}

std::string EndToEnd::BotStderr() const { return ReadFile(dir_ / "bot.stderr"); }
std::string EndToEnd::BotStdout() const { return ReadFile(dir_ / "bot.stdout"); }

// The zone's date has dashes and the log's has slashes, so 2024-03-05 is compared as 2024/03/05.
// Minute 07:01 is accepted beside 07:00 for records written late in a check. A mismatch adds a
// non-fatal failure and returns the whole line, so the caller's comparison shows it too.
std::string EndToEnd::Message(const std::string& line) const {
    std::string date = zone_.date;
    for (char& c : date) {
        if (c == '-') c = '/';
    }
    auto m = MatchWhole("([0-9]{4}/[0-9]{2}/[0-9]{2}) 07:0[01]:[0-5][0-9] (.*)", line);
    if (!m || (*m)[0] != date) {
        ADD_FAILURE() << "log record without a prefix of " << date << " 07:00:xx: " << line;
        return line;
    }
    return (*m)[1];
}

std::vector<std::string> EndToEnd::LogMessages() const {
    std::vector<std::string> messages;
    for (const auto& line : Lines(BotStderr())) messages.push_back(Message(line));
    return messages;
}

bool MatchRequestRecord(const std::string& message, std::string_view page, std::string_view entry,
                        const Zone& zone, ::testing::MatchResultListener* listener) {
    // The fraction may be missing, and its last digit must not be zero: ".5" and ".1234" match,
    // ".50" does not.
    auto m = MatchWhole("request " + RegexEscape(page) + " " + RegexEscape(entry) + " " +
                            zone.date + " 07:00:[0-5][0-9](\\.[0-9]{0,8}[1-9])? " +
                            RegexEscape(zone.offset) + " TST m=\\+([0-9]+\\.[0-9]{9})",
                        message);
    if (!m) {
        *listener << "expected the tick time " << zone.date << " 07:00:SS[.fraction] "
                  << zone.offset << " TST m=+SECONDS.NANOSECONDS";
        return false;
    }
    // Group 0 is the optional fraction, so the monotonic seconds are group 1.
    const std::string& reading = (*m)[1];
    double monotonic = std::stod(reading);
    // The first tick comes 60 s after start: 60.001234567 passes, 58.9 and 90.5 do not. The upper
    // bound leaves room for a slow machine.
    if (monotonic < 59.0 || monotonic > 90.0) {
        *listener << "the monotonic reading " << reading << " is not that of a first tick (60 s)";
        return false;
    }
    return true;
}

// Values are inserted without escaping, so they must be valid YAML where they land. Times go
// inside the brackets, so "07:00, 12:00" makes two entries. Room IDs are quoted because a plain
// leading "!" would start a YAML tag.
std::string BotConfig(const ConfigOptions& options) {
    std::string yaml = "pages:\n";
    yaml += "  - page: school\n";
    yaml += "    update_time: [" + options.schoolTimes + "]\n";
    yaml += "    room_id: '" + options.schoolRoom + "'\n";
    yaml += "  - page: talbrunn\n";
    yaml += "    update_time: [" + options.townTimes + "]\n";
    yaml += "    room_id: '" + options.townRoom + "'\n";
    if (!options.withBot) return yaml;
    yaml += "bot:\n";
    yaml += "  homeserver_url: " + options.homeserverUrl + "\n";
    yaml += "  user: " + options.user + "\n";
    yaml += "  password: " + options.password + "\n";
    return yaml;
}

std::string TwoPageConfig(std::string_view schoolTime, std::string_view townTime,
                          std::string_view password) {
    ConfigOptions options;
    options.schoolTimes = schoolTime;
    options.townTimes = townTime;
    options.password = password;
    return BotConfig(options);
}

}  // namespace e2e
