#pragma once
// A real homeserver (Synapse or Dendrite) as a test peer: its config made for
// the test (loopback only, SQLite, no federation, no outside key servers,
// registration by shared secret, the rate limits as the server ships them),
// started as a child process in the test's namespaces and stopped by its PID,
// and the few client-server API calls a scenario needs to set up a room and
// read it back. scripts/install-homeservers.sh installs both servers.

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "harness.hpp"

namespace e2e {

enum class HomeserverKind { Synapse, Dendrite };

// "Synapse" or "Dendrite".
std::string HomeserverName(HomeserverKind kind);
// For the test names' parameter in gtest's output.
void PrintTo(HomeserverKind kind, std::ostream* out);

// Why this kind's scenarios do not run here (NEWSBOT_REAL_HOMESERVERS=off, or
// the installer's reason for not installing Dendrite), empty when they do.
std::string NotRunReason(HomeserverKind kind);

// The wait for a started server to answer GET /_matrix/client/versions.
inline constexpr std::chrono::milliseconds kHomeserverStartTimeLimit = std::chrono::seconds(120);
// The limit on each of the fixture's own requests to the server.
inline constexpr std::chrono::milliseconds kHomeserverRequestTimeLimit = std::chrono::seconds(30);
// How much of the end of the server's log a failure quotes.
inline constexpr std::size_t kServerLogTailBytes = 3000;

// The last `maxBytes` of a file (all of it when shorter).
std::string FileTail(const fs::path& file, std::size_t maxBytes = kServerLogTailBytes);

// Waits until `baseUrl` answers GET /_matrix/client/versions with 200, the
// process `server` ends, or `timeLimit` passes. Throws in the last two cases,
// with the tail of `log`.
void WaitUntilAnswering(Process& server, std::string_view host, int port, const fs::path& log,
                        std::chrono::milliseconds timeLimit);

// An account's login on the server: its user ID, token and device.
struct Account {
    std::string userId;
    std::string accessToken;
    std::string deviceId;
};

// One answer of the server.
struct Answer {
    int status = 0;
    std::string body;
    nlohmann::json Json() const;  // the body as JSON (null when it is none)
};

class RealHomeserver {
  public:
    struct Options {
        HomeserverKind kind = HomeserverKind::Synapse;
        fs::path dir;  // the server's config, keys, databases and log
        int port = 8008;
        std::chrono::milliseconds startTimeLimit = kHomeserverStartTimeLimit;
    };

    // Writes the config, starts the server and waits until it answers.
    explicit RealHomeserver(const Options& options);

    std::string Url() const;  // "http://127.0.0.1:<port>"
    std::string ServerName() const { return "localhost"; }
    HomeserverKind Kind() const { return options_.kind; }
    pid_t Pid() const { return process_ ? process_->Pid() : -1; }
    fs::path Log() const { return options_.dir / "server.log"; }

    // Kills the server by its PID and waits for its end.
    void Kill();
    // Starts it again on its config and databases, and waits until it answers.
    void Start();

    Answer Call(std::string_view method, const std::string& path, const std::string& body = "",
                const std::string& accessToken = "") const;
    // Throws unless the answer's status is 200, naming the call and the answer.
    nlohmann::json CallOk(std::string_view method, const std::string& path,
                          const std::string& body = "", const std::string& accessToken = "") const;

    // Registers a user by the shared secret (not an admin); the registration's own login.
    Account Register(std::string_view localpart, std::string_view password) const;
    Account Login(std::string_view localpart, std::string_view password) const;
    void Logout(const Account& account) const;
    // A private room made by `creator` with `invite` invited.
    std::string CreateRoom(const Account& creator, const std::vector<std::string>& invite) const;
    void Join(const Account& account, const std::string& roomId) const;
    // The account's devices (their IDs).
    std::vector<std::string> Devices(const Account& account) const;
    // The room's m.room.message events as `reader` reads them with
    // GET /_matrix/client/v3/rooms/{roomId}/messages, oldest first.
    std::vector<nlohmann::json> Messages(const Account& reader, const std::string& roomId) const;

  private:
    Options options_;
    std::optional<Process> process_;
};

// A path segment percent-encoded (all but unreserved characters).
std::string PathSegment(std::string_view text);

}  // namespace e2e
