// A real homeserver for a scenario: its config, its process, and the calls
// that register the accounts, make the room and read it back.
#include "real-homeserver.hpp"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <cstdlib>
#include <stdexcept>
#include <thread>

#ifndef NEWSBOT_E2E_HOMESERVERS
#error "NEWSBOT_E2E_HOMESERVERS must name the folder the homeservers are installed in"
#endif

namespace e2e {
namespace {

using Json = nlohmann::json;

// Holds one subfolder per server, "synapse" and "dendrite", and may hold the marker file that
// NotRunReason looks for.
const fs::path kInstalled = NEWSBOT_E2E_HOMESERVERS;

// Writes two lowercase digits per byte, high half first, and keeps leading zeros: the bytes 0x0a
// 0xf3 give "0af3".
std::string Hex(const unsigned char* bytes, std::size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < size; ++i) {
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 0xf];
    }
    return out;
}

// The count is of raw bytes, so the text is twice as long: 24 bytes give 48 digits. Hex digits
// need no escaping inside the single-quoted YAML values that the secrets go into.
std::string RandomHex(std::size_t bytes) {
    std::vector<unsigned char> buf(bytes);
    if (RAND_bytes(buf.data(), static_cast<int>(buf.size())) != 1)
        throw std::runtime_error("RAND_bytes failed");
    return Hex(buf.data(), buf.size());
}

// The buffer has room for the largest digest OpenSSL knows. HMAC sets the size really written, 20
// bytes for SHA-1, so the result has 40 digits.
std::string HmacSha1Hex(std::string_view key, std::string_view data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()),
             reinterpret_cast<const unsigned char*>(data.data()), data.size(), out,
             &size) == nullptr)
        throw std::runtime_error("HMAC failed");
    return Hex(out, size);
}

// Synapse: one listener for the client API on loopback, SQLite, no
// federation listener and no server allowed to federate with, no key servers.
std::string SynapseConfig(const fs::path& dir, int port, const std::string& secret) {
    const std::string d = dir.string();
    // The two random secrets differ on each call. The constructor writes the config once and a
    // restart reads the same file, so the server comes back with the same secrets. The spaces at
    // the start of each piece are YAML nesting and have to stay.
    return "server_name: localhost\n"
           "pid_file: " +
           d + "/homeserver.pid\n" +
           "listeners:\n"
           "  - port: " +
           std::to_string(port) +
           "\n"
           "    bind_addresses: ['127.0.0.1']\n"
           "    type: http\n"
           "    tls: false\n"
           "    x_forwarded: false\n"
           "    resources:\n"
           "      - names: [client]\n"
           "        compress: false\n"
           "database:\n"
           "  name: sqlite3\n"
           "  args:\n"
           "    database: " +
           d + "/homeserver.db\n" + "media_store_path: " + d + "/media\n" +
           "signing_key_path: " + d + "/signing.key\n" + "registration_shared_secret: '" + secret +
           "'\n" + "macaroon_secret_key: '" + RandomHex(32) + "'\n" + "form_secret: '" +
           RandomHex(32) + "'\n" +
           "report_stats: false\n"
           "enable_metrics: false\n"
           "trusted_key_servers: []\n"
           "suppress_key_server_warning: true\n"
           "federation_domain_whitelist: []\n";
}

// Dendrite: the same, in its own words; each component its SQLite file.
std::string DendriteConfig(const fs::path& dir, const std::string& secret) {
    const std::string d = dir.string();
    // Gives one whole line, indented by four spaces to sit under a "  database:" line at two. With
    // the folder /r, the name "mscs" becomes "    connection_string: file:/r/mscs.db".
    auto db = [&](const char* name) {
        return std::string("    connection_string: file:") + d + "/" + name + ".db\n";
    };
    // Open registration is off; accounts come in through the shared secret, which Register uses.
    // The port isn't set here, as Start passes it on the command line.
    return "version: 2\n"
           "global:\n"
           "  server_name: localhost\n"
           "  private_key: " +
           d +
           "/matrix_key.pem\n"
           "  disable_federation: true\n"
           "  trusted_third_party_id_servers: []\n"
           "  jetstream:\n"
           "    storage_path: " +
           d +
           "/jetstream\n"
           "  presence:\n"
           "    enable_inbound: false\n"
           "    enable_outbound: false\n"
           "  report_stats:\n"
           "    enabled: false\n"
           "client_api:\n"
           "  registration_disabled: true\n"
           "  registration_shared_secret: '" +
           secret +
           "'\n"
           "federation_api:\n"
           "  key_perspectives: []\n"
           "  database:\n" +
           db("federationapi") + "key_server:\n  database:\n" + db("keyserver") +
           "media_api:\n  base_path: " + d + "/media\n  database:\n" + db("mediaapi") +
           "room_server:\n  database:\n" + db("roomserver") +
           "sync_api:\n  search:\n    enabled: false\n  database:\n" + db("syncapi") +
           "user_api:\n  account_database:\n" + db("userapi") + "relay_api:\n  database:\n" +
           db("relayapi") + "mscs:\n  database:\n" + db("mscs") +
           "logging:\n"
           "  - type: std\n"
           "    level: info\n";
}

// Turns a path inside the server's own subfolder into a full one and throws when nothing is there,
// so a missing install fails with the command to run instead of a failed process start.
fs::path Installed(HomeserverKind kind, const char* relative) {
    const fs::path dir = kInstalled / (kind == HomeserverKind::Synapse ? "synapse" : "dendrite");
    const fs::path path = dir / relative;
    if (!fs::exists(path))
        throw std::runtime_error(HomeserverName(kind) + " is not installed (no " + path.string() +
                                 "): run scripts/install-homeservers.sh " +
                                 kInstalled.parent_path().string());
    return path;
}

// Limits are cut to whole seconds, so 2500 ms counts as 2 s. Connecting, reading and writing each
// get the limit for themselves, and one call can take longer than timeLimit in total.
std::unique_ptr<httplib::Client> ClientFor(std::string_view host, int port,
                                           std::chrono::milliseconds timeLimit) {
    auto client = std::make_unique<httplib::Client>(std::string(host), port);
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeLimit).count();
    client->set_connection_timeout(seconds, 0);
    client->set_read_timeout(seconds, 0);
    client->set_write_timeout(seconds, 0);
    return client;
}

std::vector<std::string> ServerEnvironment() {
    std::vector<std::string> env = ChildEnvironment();
    env.push_back("LANG=C.UTF-8");
    return env;
}

}  // namespace

// Also the suffix of the parameterized tests' names, where GoogleTest takes only letters, digits
// and underscores.
std::string HomeserverName(HomeserverKind kind) {
    return kind == HomeserverKind::Synapse ? "Synapse" : "Dendrite";
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the enum's namespace;
// it makes test output show the server's name for the parameter.
void PrintTo(HomeserverKind kind, std::ostream* out) { *out << HomeserverName(kind); }

// An empty result means the scenarios run; other text is the reason shown for the skip. Only the
// exact value "off" turns them off, and that is checked before the marker file.
std::string NotRunReason(HomeserverKind kind) {
    if (const char* value = std::getenv("NEWSBOT_REAL_HOMESERVERS");
        value != nullptr && std::string_view(value) == "off")
        return "the real-homeserver scenarios are turned off (NEWSBOT_REAL_HOMESERVERS=off)";
    if (kind == HomeserverKind::Dendrite) {
        const fs::path why = kInstalled / "dendrite-not-installed";
        // The marker's text is the reason itself, so it must not be empty for the skip to happen.
        if (fs::exists(why)) return ReadFile(why);
    }
    return "";
}

// Keeps the last maxBytes bytes and marks a cut with "...": with a limit of 10, a 25-byte file
// gives "..." and its last 10 bytes. The cut counts bytes, so it can fall inside a UTF-8
// character.
std::string FileTail(const fs::path& file, std::size_t maxBytes) {
    std::string text = ReadFile(file);
    if (text.size() > maxBytes) text = "..." + text.substr(text.size() - maxBytes);
    return text;
}

// Asks the server for its versions until it answers with 200, its process ends or the time is up.
// The last two throw, with the end of the log in the message.
void WaitUntilAnswering(Process& server, std::string_view host, int port, const fs::path& log,
                        std::chrono::milliseconds timeLimit) {
    auto client = ClientFor(host, port, std::chrono::seconds(5));
    bool answered = false;
    WaitFor(
        [&] {
            // True here only stops the waiting early, since a process that has ended won't answer
            // any more; `answered` stays false and tells this case from success.
            if (!server.Running()) return true;
            auto res = client->Get("/_matrix/client/versions");
            // A refused connection leaves `res` empty, and another status than 200 doesn't count
            // either: both mean the server is still starting, and the next round asks again.
            answered = res && res->status == 200;
            return answered;
        },
        timeLimit);
    if (answered) return;
    // Both failures arrive here with `answered` false, so the process is asked once more to tell a
    // timeout from an early end.
    const std::string what =
        server.Running() ? "did not answer GET /_matrix/client/versions within " +
                               std::to_string(timeLimit.count()) + " ms"
                         : "ended with status " + std::to_string(server.Status().value_or(-1)) +
                               " before it answered GET /_matrix/client/versions";
    throw std::runtime_error("the homeserver on " + std::string(host) + ":" + std::to_string(port) +
                             " " + what + "; the end of its log " + log.string() + ":\n" +
                             FileTail(log));
}

// A body that isn't JSON gives a discarded value instead of a parse exception. Callers that read a
// member with at() then throw there; Join and Logout don't look at the body.
Json Answer::Json() const { return Json::parse(body, nullptr, /*allow_exceptions=*/false); }

// Writes all that the server needs into its folder, then starts it. Keys, secrets and config are
// made here and not in Start, so a later Start brings back the same server.
RealHomeserver::RealHomeserver(const Options& options) : options_(options) {
    fs::create_directories(options_.dir);
    // The same secret goes into the server's config and into the file "registration-secret", from
    // which Register reads it to sign its requests.
    const std::string secret = RandomHex(24);
    fs::path config;
    if (options_.kind == HomeserverKind::Synapse) {
        // Called only for its exception when Synapse isn't installed; the path itself is looked up
        // again in Start.
        Installed(options_.kind, "bin/python");
        // Synapse reads its signing key as "<algorithm> <version> <unpadded base64 seed>".
        unsigned char seed[32];
        if (RAND_bytes(seed, sizeof seed) != 1) throw std::runtime_error("RAND_bytes failed");
        // 32 bytes become 44 base64 characters, the last one "=", and a closing NUL, which the
        // returned length leaves out. Without the padding 43 characters remain.
        unsigned char b64[64] = {};
        int n = EVP_EncodeBlock(b64, seed, sizeof seed);
        std::string key(reinterpret_cast<char*>(b64), static_cast<std::size_t>(n));
        while (!key.empty() && key.back() == '=') key.pop_back();
        WriteFile(options_.dir / "signing.key", "ed25519 a_test " + key + "\n");
        WriteFile(options_.dir / "homeserver.yaml",
                  SynapseConfig(options_.dir, options_.port, secret));
    } else {
        const fs::path keys = Installed(options_.kind, "bin/generate-keys");
        Installed(options_.kind, "bin/dendrite");
        // The config names matrix_key.pem in this folder, so the key has to be made before
        // Dendrite's first start.
        Process generate(
            {keys.string(), "-private-key", (options_.dir / "matrix_key.pem").string()},
            ServerEnvironment(), options_.dir, options_.dir / "generate-keys.out",
            options_.dir / "generate-keys.err");
        if (generate.WaitForExit(kHomeserverRequestTimeLimit) != 0)
            throw std::runtime_error("generate-keys failed: " +
                                     ReadFile(options_.dir / "generate-keys.err"));
        WriteFile(options_.dir / "dendrite.yaml", DendriteConfig(options_.dir, secret));
    }
    WriteFile(options_.dir / "registration-secret", secret);
    Start();
}

std::string RealHomeserver::Url() const {
    return "http://127.0.0.1:" + std::to_string(options_.port);
}

// Does nothing before the first start. The folder with config, keys and databases stays, so Start
// can follow.
void RealHomeserver::Kill() {
    if (process_) process_->Kill();
}

// Serves the first start and restarts alike. The old process has to be gone first, because the new
// one takes the same port and database files.
void RealHomeserver::Start() {
    Kill();
    process_.reset();
    std::vector<std::string> argv;
    if (options_.kind == HomeserverKind::Synapse) {
        argv = {Installed(options_.kind, "bin/python").string(), "-m", "synapse.app.homeserver",
                "-c", (options_.dir / "homeserver.yaml").string()};
    } else {
        argv = {Installed(options_.kind, "bin/dendrite").string(), "-config",
                (options_.dir / "dendrite.yaml").string(), "-http-bind-address",
                "127.0.0.1:" + std::to_string(options_.port)};
    }
    // A restart keeps the first start's log: the later output goes to its own file.
    if (fs::exists(Log())) fs::rename(Log(), options_.dir / "server-before-restart.log");
    process_.emplace(argv, ServerEnvironment(), options_.dir, options_.dir / "server.out", Log());
    // Blocks until the server answers, so the caller can register accounts or go on with the
    // scenario right after the constructor or a restart.
    WaitUntilAnswering(*process_, "127.0.0.1", options_.port, Log(), options_.startTimeLimit);
}

// Makes a new client per call, so no connection outlives a restart. HTTP errors come back as an
// Answer for the caller to judge; only a request without any response throws, with the end of the
// server's log.
Answer RealHomeserver::Call(std::string_view method, const std::string& path,
                            const std::string& body, const std::string& accessToken) const {
    auto client = ClientFor("127.0.0.1", options_.port, kHomeserverRequestTimeLimit);
    httplib::Headers headers;
    // Registration and login come before there is a token and pass none.
    if (!accessToken.empty()) headers.emplace("Authorization", "Bearer " + accessToken);
    auto send = [&]() -> httplib::Result {
        if (method == "GET") return client->Get(path, headers);
        if (method == "POST") return client->Post(path, headers, body, "application/json");
        if (method == "PUT") return client->Put(path, headers, body, "application/json");
        throw std::runtime_error("no such method in the fixture: " + std::string(method));
    };
    httplib::Result res = send();
    if (!res)
        throw std::runtime_error(std::string(method) + " " + path + ": " +
                                 httplib::to_string(res.error()) +
                                 "; the end of the server's log:\n" + FileTail(Log()));
    return {res->status, res->body};
}

// Any status but 200 throws with the server's own text. That includes a 429 from the rate limits:
// nothing is tried again here.
Json RealHomeserver::CallOk(std::string_view method, const std::string& path,
                            const std::string& body, const std::string& accessToken) const {
    Answer answer = Call(method, path, body, accessToken);
    if (answer.status != 200)
        throw std::runtime_error(HomeserverName(options_.kind) + ": " + std::string(method) + " " +
                                 path + " answered " + std::to_string(answer.status) + ": " +
                                 answer.body);
    return answer.Json();
}

namespace {

// The user ID and the token are required, and at() throws without them; a missing device ID
// becomes an empty string.
Account AccountOf(const Json& answer) {
    return {answer.at("user_id").get<std::string>(), answer.at("access_token").get<std::string>(),
            answer.value("device_id", "")};
}

}  // namespace

// Registers with the shared secret in two steps: fetch a nonce, then post the account with an HMAC
// over the nonce, name, password and role. Both servers are called on the same /_synapse path.
Account RealHomeserver::Register(std::string_view localpart, std::string_view password) const {
    const std::string secret = ReadFile(options_.dir / "registration-secret");
    const std::string nonce =
        CallOk("GET", "/_synapse/admin/v1/register").at("nonce").get<std::string>();
    // The parts are joined by NUL bytes: nonce, NUL, "newsbot", NUL, the password, NUL,
    // "notadmin". Each NUL is added as a char, because as a string literal it would add nothing.
    std::string macInput = nonce;
    macInput += '\0';
    macInput += localpart;
    macInput += '\0';
    macInput += password;
    macInput += '\0';
    macInput += "notadmin";
    // The server computes the MAC again from these values, so they must be the ones signed above,
    // and "admin": false must agree with "notadmin".
    const Json body = {{"nonce", nonce},
                       {"username", localpart},
                       {"password", password},
                       {"admin", false},
                       {"mac", HmacSha1Hex(secret, macInput)}};
    return AccountOf(CallOk("POST", "/_synapse/admin/v1/register", body.dump()));
}

// Sends no device ID, so the server makes a new device for each login. ExpectNoDeviceLeft relies
// on this when it expects the fresh device alone.
Account RealHomeserver::Login(std::string_view localpart, std::string_view password) const {
    const Json body = {{"type", "m.login.password"},
                       {"identifier", {{"type", "m.id.user"}, {"user", localpart}}},
                       {"password", password}};
    return AccountOf(CallOk("POST", "/_matrix/client/v3/login", body.dump()));
}

// Ends the token and removes its device from the account; the Account can't be used for further
// calls.
void RealHomeserver::Logout(const Account& account) const {
    CallOk("POST", "/_matrix/client/v3/logout", "{}", account.accessToken);
}

// The private_chat preset makes the room invite-only, so an account left out of `invite` can't
// join it later.
std::string RealHomeserver::CreateRoom(const Account& creator,
                                       const std::vector<std::string>& invite) const {
    const Json body = {{"preset", "private_chat"}, {"invite", invite}};
    return CallOk("POST", "/_matrix/client/v3/createRoom", body.dump(), creator.accessToken)
        .at("room_id")
        .get<std::string>();
}

void RealHomeserver::Join(const Account& account, const std::string& roomId) const {
    CallOk("POST", "/_matrix/client/v3/join/" + PathSegment(roomId), "{}", account.accessToken);
}

std::vector<std::string> RealHomeserver::Devices(const Account& account) const {
    const Json answer = CallOk("GET", "/_matrix/client/v3/devices", "", account.accessToken);
    std::vector<std::string> ids;
    for (const Json& device : answer.at("devices"))
        ids.push_back(device.at("device_id").get<std::string>());
    return ids;
}

// Returns the room's messages oldest first, so that tests can index them in the order sent. It
// reads one page from the newest event back; events beyond that page would be missing.
std::vector<Json> RealHomeserver::Messages(const Account& reader, const std::string& roomId) const {
    const Json page = CallOk(
        "GET", "/_matrix/client/v3/rooms/" + PathSegment(roomId) + "/messages?dir=b&limit=1000", "",
        reader.accessToken);
    std::vector<Json> events;
    for (const Json& event : page.at("chunk")) {
        // The page also holds state events such as the room's creation and the joins, which aren't
        // messages.
        if (event.value("type", "") == "m.room.message") events.push_back(event);
    }
    std::reverse(events.begin(), events.end());
    return events;
}

// Percent-encodes the UTF-8 bytes outside the unreserved set, so "!ab:localhost" becomes
// "%21ab%3Alocalhost" and a "/" can't split the segment.
std::string PathSegment(std::string_view text) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    // The bytes must be unsigned: a negative char isn't valid for isalnum and would give a wrong
    // index into kDigits.
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kDigits[c >> 4];
            out += kDigits[c & 0xf];
        }
    }
    return out;
}

}  // namespace e2e
