#pragma once
// Pieces of an end-to-end scenario: private namespaces, the environment of
// its child processes, the fake server and its request log, the time zone that places the bot's
// first tick, and the bot's data.db.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/process.hpp"

namespace e2e {

namespace fs = std::filesystem;

// The tests' one child-process helper and its wait (tests/support/process.hpp).
using testing_support::Process;
using testing_support::WaitFor;

// CLOCK_MONOTONIC in nanoseconds, the clock the fake server stamps requests with.
long long MonotonicNanos();

std::string ReadFile(const fs::path& path);
void WriteFile(const fs::path& path, std::string_view content);

// Moves this process into new mount and network namespaces: mounts stop
// propagating to the host and loopback is up. Returns why that is not
// possible here (not root, no rights to make namespaces), empty on success.
std::string EnterPrivateNamespaces();

// The environment every child gets: a search path, and the sanitizers'
// settings when the build uses them. Nothing else (no proxy variables).
std::vector<std::string> ChildEnvironment();

// Bind-mounts `source` over `target` (a file over a file, a directory over a directory).
void BindOver(const fs::path& source, const fs::path& target);

// A tmpfs of `bytes` mounted over `dir` in the test's mount namespace (what
// `dir` held is hidden until it goes): a disk that a test can fill up.
class SmallDisk {
  public:
    SmallDisk(const fs::path& dir, std::size_t bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    // Fills the disk to its last byte with the file `filler`.
    void Fill();
    // Removes the filler again.
    void Free();

  private:
    fs::path dir_;
};

// One request as the fake server recorded it, on arrival.
struct Request {
    long long seq = 0;
    long long monoNanos = 0;
    std::string host;
    std::string method;
    std::string target;  // as sent, still percent-encoded
    std::string path;    // decoded
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // The first value of a header (names compared without case).
    std::optional<std::string> Header(std::string_view name) const;
};

// The fake server: the two sites and the homeserver on ADDRESS:443, with a CA
// of its own.
class FakeServer {
  public:
    struct Options {
        std::string address = "127.0.0.1";
        fs::path schoolPage;  // served for GET https://nordwald-schule.de/
        fs::path townPage;    // served for GET https://www.talbrunn.de/aktuelles
        int loginStatus = 200;
        int pageStatus = 200;      // of both pages
        int unavailableSends = 0;  // the first sends answer 503 with "Retry-After: 1"
        int loginRedirect = 0;     // with loginLocation: the first login's redirect status
        std::string loginLocation;
        int logoutStatus = 200;  // of every logout
        // The pages' Content-Type; unset: text/html with charset utf-8; empty: none.
        std::optional<std::string> schoolType;
        std::optional<std::string> townType;
        int refuseLogin = 0;  // the login with this number (from 1) is refused with 403
        // The login, send or logout with this number is held, unanswered,
        // until Release("login", "send" or "logout", number).
        int holdLogin = 0;
        int holdSend = 0;
        int holdLogout = 0;
        // Every send answers 503 (with this Retry-After when not empty)
        // until so long after the first send arrived.
        std::chrono::milliseconds unavailableSendsFor{0};
        std::string retryAfter;
        // The first send answers 429 asking for this wait ("retry_after_ms").
        std::chrono::milliseconds rateLimitSend{0};
        // The TLS handshake of the homeserver with this number (from 1) is
        // held for 15 s, then refused; or is reset by the server. With
        // either, each connection serves one request.
        int stallHandshake = 0;
        int resetHandshake = 0;
    };

    // Starts the server with its files in `dir` and waits until it listens.
    FakeServer(const fs::path& dir, const Options& options);

    fs::path CaFile() const { return dir_ / "ca.pem"; }
    // Waits until the `n`th request of `what` ("login", "send", "logout") has arrived
    // and is held (see Options).
    bool WaitHeld(std::string_view what, int n, std::chrono::milliseconds timeout) const;
    // Lets it be answered.
    void Release(std::string_view what, int n) const;
    std::vector<Request> Requests() const;
    // The TLS alerts clients sent, one "fatal: unknown CA"-style line each.
    std::string TlsAlerts() const { return ReadFile(dir_ / "tls-alerts.txt"); }
    void Stop() { process_.Kill(); }

  private:
    fs::path dir_;
    Process process_;
};

// A POSIX TZ value ("TST-7:12:05") under which the moment `at` reads as the
// local time of day `secondsOfDay`, with the local date and UTC offset that
// moment then shows.
struct Zone {
    std::string tz;
    std::string date;    // "2024-03-05"
    std::string offset;  // "+0712", minutes only
};
Zone ZoneShowing(std::chrono::system_clock::time_point at, int secondsOfDay);

// Creates data.db with the bot's table and one row.
void SeedTitle(const fs::path& db, std::string_view page, std::string_view title);
// Records a title in the table `announced` (created if need be), as a run
// that ended early would have left it.
void SeedAnnounced(const fs::path& db, std::string_view page, std::string_view title);
// The rows of the table pages, in insertion order: (page_id, page_title).
std::vector<std::pair<std::string, std::string>> StoredTitles(const fs::path& db);

// Matches the whole text against a POSIX extended regular expression; the
// text of each group on a match. (std::regex trips GCC's uninitialised-use
// warnings in the sanitizer build.)
std::optional<std::vector<std::string>> MatchWhole(const std::string& pattern,
                                                   const std::string& text);
// The text with the special characters of extended regular expressions escaped.
std::string RegexEscape(std::string_view text);

// Splits text into lines (without their line ends); a last line without an end is kept.
std::vector<std::string> Lines(std::string_view text);

}  // namespace e2e
