// Stands in for the school's site, the town's site and the Matrix homeserver on
// one HTTPS address, telling them apart by the Host header.
//
//   newsbot_e2e_server --dir DIR --address ADDR [--port N] [--school-page FILE]
//                      [--town-page FILE] [--login-status CODE] [--page-status CODE]
//                      [--unavailable-sends N] [--login-redirect CODE --login-location URL]
//                      [--logout-status CODE] [--school-type CONTENT_TYPE]
//                      [--town-type CONTENT_TYPE] [--refuse-login N] [--hold-login N]
//                      [--hold-send N] [--hold-logout N]
//                      [--unavailable-sends-for MS [--retry-after VALUE]]
//                      [--rate-limit-send MS] [--stall-handshake N] [--reset-handshake N]
//
// The pages go out with the Content-Type that --school-type and --town-type
// name (by default text/html with charset utf-8); an empty one sends none.
// With --login-status other than 200 every login is refused with that status
// and the errcode M_FORBIDDEN. With --page-status the two pages are served
// with that status instead of 200. With --unavailable-sends the first N sends
// answer 503 with "Retry-After: 1". With --login-redirect the first login
// answers that status with the Location URL; a GET of the login path answers
// 200 with the login flows (and no token), as a homeserver does. Every logout
// (POST /_matrix/client/r0/logout) answers {}, or with --logout-status other
// than 200 that status and the errcode M_UNKNOWN_TOKEN. With --refuse-login N
// only the Nth login (counted from 1) is refused with 403 and M_FORBIDDEN.
// With --hold-login N (--hold-send N, --hold-logout N) the Nth login (send,
// logout) is recorded, DIR/held-login-N (held-send-N, held-logout-N) is
// created, and it is answered only once DIR/go-login-N (go-send-N,
// go-logout-N) exists, or after 120 s.
// With --unavailable-sends-for MS every send answers 503 (with the
// Retry-After VALUE when --retry-after gives one) until MS milliseconds
// after the first send arrived. With --rate-limit-send MS the first send
// answers 429 M_LIMIT_EXCEEDED with "retry_after_ms": MS.
// With --stall-handshake N (--reset-handshake N) the Nth TLS handshake that
// names the homeserver, counted from 1, is held for 15 s and then refused
// (is reset: the connection is closed at once with a TCP reset, once the
// client's hello has arrived); with either, every connection serves one
// request, so that each request of the bot makes a handshake of its own.
//
// It makes its own CA for the run and a server certificate signed by it with
// the sites' and the homeserver's names, writes the CA to DIR/ca.pem, records every
// request as one JSON line in DIR/requests.jsonl (before answering it) and
// every TLS alert a client sends in DIR/tls-alerts.txt, and creates DIR/ready
// once it listens. It runs until it is killed.

#include <fcntl.h>
#include <httplib.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

#include "test-ca.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kSchoolHost = "nordwald-schule.de";
constexpr const char* kSchoolWwwHost = "www.nordwald-schule.de";
constexpr const char* kTownHost = "www.talbrunn.de";
constexpr const char* kHomeserverHost = "matrix.newsbot.test";

struct Options {
    fs::path dir;
    std::string address;
    int port = 443;
    fs::path schoolPage;
    fs::path townPage;
    int loginStatus = 200;
    int pageStatus = 200;
    int unavailableSends = 0;
    int loginRedirect = 0;
    std::string loginLocation;
    int logoutStatus = 200;
    std::string schoolType = "text/html; charset=utf-8";
    std::string townType = "text/html; charset=UTF-8";
    int refuseLogin = 0;
    int holdLogin = 0;
    int holdSend = 0;
    int holdLogout = 0;
    int unavailableSendsForMs = 0;
    std::string retryAfter;
    int rateLimitSendMs = 0;
    int stallHandshake = 0;
    int resetHandshake = 0;
};

Options ParseArgs(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string flag = argv[i];
        std::string value = argv[i + 1];
        if (flag == "--dir") {
            options.dir = value;
        } else if (flag == "--address") {
            options.address = value;
        } else if (flag == "--port") {
            options.port = std::stoi(value);
        } else if (flag == "--school-page") {
            options.schoolPage = value;
        } else if (flag == "--town-page") {
            options.townPage = value;
        } else if (flag == "--page-status") {
            options.pageStatus = std::stoi(value);
        } else if (flag == "--school-type") {
            options.schoolType = value;
        } else if (flag == "--town-type") {
            options.townType = value;
        } else if (flag == "--refuse-login") {
            options.refuseLogin = std::stoi(value);
        } else if (flag == "--hold-login") {
            options.holdLogin = std::stoi(value);
        } else if (flag == "--hold-send") {
            options.holdSend = std::stoi(value);
        } else if (flag == "--hold-logout") {
            options.holdLogout = std::stoi(value);
        } else if (flag == "--unavailable-sends-for") {
            options.unavailableSendsForMs = std::stoi(value);
        } else if (flag == "--retry-after") {
            options.retryAfter = value;
        } else if (flag == "--rate-limit-send") {
            options.rateLimitSendMs = std::stoi(value);
        } else if (flag == "--stall-handshake") {
            options.stallHandshake = std::stoi(value);
        } else if (flag == "--reset-handshake") {
            options.resetHandshake = std::stoi(value);
        } else if (flag == "--login-status") {
            options.loginStatus = std::stoi(value);
        } else if (flag == "--unavailable-sends") {
            options.unavailableSends = std::stoi(value);
        } else if (flag == "--login-redirect") {
            options.loginRedirect = std::stoi(value);
        } else if (flag == "--login-location") {
            options.loginLocation = value;
        } else if (flag == "--logout-status") {
            options.logoutStatus = std::stoi(value);
        } else {
            throw std::runtime_error("unknown flag " + flag);
        }
    }
    if (options.dir.empty() || options.address.empty())
        throw std::runtime_error("--dir and --address are required");
    return options;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteFile(const fs::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

long long MonotonicNanos() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// The Host header without a port.
std::string HostOf(const httplib::Request& req) {
    std::string host = req.get_header_value("Host");
    auto colon = host.rfind(':');
    if (colon != std::string::npos && host.find(']') == std::string::npos) host.resize(colon);
    return host;
}

class Recorder {
  public:
    explicit Recorder(const fs::path& file) : out_(file, std::ios::binary | std::ios::app) {}

    void Record(const httplib::Request& req) {
        json headers = json::array();
        for (const auto& [name, value] : req.headers) {
            // The library files the peer's and its own address among the headers.
            if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
                name == "LOCAL_PORT")
                continue;
            headers.push_back({name, value});
        }
        std::lock_guard lock(mutex_);
        json line = {{"seq", ++count_},      {"mono_ns", MonotonicNanos()},
                     {"host", HostOf(req)},  {"method", req.method},
                     {"target", req.target}, {"path", req.path},
                     {"headers", headers},   {"body", req.body}};
        out_ << line.dump(-1, ' ', false, json::error_handler_t::replace) << '\n';
        out_.flush();
    }

  private:
    std::mutex mutex_;
    std::ofstream out_;
    long long count_ = 0;
};

// The longest a held request waits for its release.
constexpr auto kHoldTimeLimit = std::chrono::seconds(120);

// Marks the `n`th request of `what` as held and waits for its release.
void Hold(const fs::path& dir, const std::string& what, int n) {
    const std::string name = what + "-" + std::to_string(n);
    std::ofstream(dir / ("held-" + name)).flush();
    const auto deadline = std::chrono::steady_clock::now() + kHoldTimeLimit;
    while (!fs::exists(dir / ("go-" + name)) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// The homeserver's side of the password login, of sending an event and of
// the logout.
class Homeserver {
  public:
    explicit Homeserver(const Options& options)
        : options_(options),
          loginStatus_(options.loginStatus),
          unavailableSends_(options.unavailableSends),
          loginRedirect_(options.loginRedirect),
          loginLocation_(options.loginLocation),
          logoutStatus_(options.logoutStatus) {}

    void Login(httplib::Response& res) {
        {
            std::lock_guard lock(mutex_);
            if (loginRedirect_ != 0) {
                res.status = std::exchange(loginRedirect_, 0);
                res.set_header("Location", loginLocation_);
                return;
            }
        }
        const int n = ++loginsSeen_;
        if (n == options_.holdLogin) Hold(options_.dir, "login", n);
        if (loginStatus_ != 200 || n == options_.refuseLogin) {
            res.status = loginStatus_ != 200 ? loginStatus_ : 403;
            res.set_content(R"({"errcode":"M_FORBIDDEN","error":"Invalid username or password"})",
                            "application/json");
            return;
        }
        std::lock_guard lock(mutex_);
        ++logins_;
        json body = {{"access_token", "token-" + std::to_string(logins_)},
                     {"user_id", "@newsbot:newsbot.test"},
                     {"device_id", "DEVICE" + std::to_string(logins_)},
                     {"home_server", "newsbot.test"}};
        res.set_content(body.dump(), "application/json");
    }

    // What a GET of the login path gets: the flows, and no token.
    static void LoginFlows(httplib::Response& res) {
        res.set_content(R"({"flows":[{"type":"m.login.password"}]})", "application/json");
    }

    void Send(httplib::Response& res) {
        const int n = ++sendsSeen_;
        if (n == options_.holdSend) Hold(options_.dir, "send", n);
        std::lock_guard lock(mutex_);
        const auto now = std::chrono::steady_clock::now();
        if (!firstSend_) firstSend_ = now;
        if (now - *firstSend_ < std::chrono::milliseconds(options_.unavailableSendsForMs)) {
            res.status = 503;
            if (!options_.retryAfter.empty()) res.set_header("Retry-After", options_.retryAfter);
            res.set_content("<html>Service Unavailable</html>", "text/html");
            return;
        }
        if (n == 1 && options_.rateLimitSendMs > 0) {
            res.status = 429;
            res.set_content(json{{"errcode", "M_LIMIT_EXCEEDED"},
                                 {"error", "Too Many Requests"},
                                 {"retry_after_ms", options_.rateLimitSendMs}}
                                .dump(),
                            "application/json");
            return;
        }
        if (unavailableSends_ > 0) {
            --unavailableSends_;
            res.status = 503;
            res.set_header("Retry-After", "1");
            res.set_content("<html>Service Unavailable</html>", "text/html");
            return;
        }
        ++events_;
        res.set_content(json{{"event_id", "$event" + std::to_string(events_)}}.dump(),
                        "application/json");
    }

    void Logout(httplib::Response& res) {
        const int n = ++logoutsSeen_;
        if (n == options_.holdLogout) Hold(options_.dir, "logout", n);
        if (logoutStatus_ != 200) {
            res.status = logoutStatus_;
            res.set_content(
                R"({"errcode":"M_UNKNOWN_TOKEN","error":"Invalid access token passed."})",
                "application/json");
            return;
        }
        res.set_content("{}", "application/json");
    }

  private:
    const Options& options_;
    int loginStatus_;
    int unavailableSends_;
    int loginRedirect_;
    std::string loginLocation_;
    int logoutStatus_;
    std::atomic<int> loginsSeen_{0};
    std::atomic<int> sendsSeen_{0};
    std::atomic<int> logoutsSeen_{0};
    std::mutex mutex_;
    std::optional<std::chrono::steady_clock::time_point> firstSend_;
    int logins_ = 0;
    int events_ = 0;
};

// How long a stalled handshake is held before it is refused: longer than the
// bot's limit on a TLS handshake (10 s).
constexpr auto kHandshakeStall = std::chrono::seconds(15);

// What the TLS handshakes of the homeserver meet (--stall-handshake,
// --reset-handshake), counted as their client hellos arrive.
struct Handshakes {
    int stall = 0;
    int reset = 0;
    std::atomic<int> seen{0};
};

// Whether the client hello names the homeserver (its server name).
bool NamesHomeserver(SSL* ssl) {
    const unsigned char* ext = nullptr;
    std::size_t length = 0;
    if (SSL_client_hello_get0_ext(ssl, TLSEXT_TYPE_server_name, &ext, &length) != 1) return false;
    return std::string_view(reinterpret_cast<const char*>(ext), length).find(kHomeserverHost) !=
           std::string_view::npos;
}

int OnClientHello(SSL* ssl, int* alert, void* arg) {
    auto& handshakes = *static_cast<Handshakes*>(arg);
    if (!NamesHomeserver(ssl)) return SSL_CLIENT_HELLO_SUCCESS;
    const int n = ++handshakes.seen;
    if (n == handshakes.stall) {
        std::this_thread::sleep_for(kHandshakeStall);
        *alert = SSL_AD_HANDSHAKE_FAILURE;
        return SSL_CLIENT_HELLO_ERROR;
    }
    if (n == handshakes.reset) {
        // Closes the connection with a reset (no lingering), and leaves the
        // descriptor's number to /dev/null, which the server closes later.
        const int fd = SSL_get_fd(ssl);
        const linger now{.l_onoff = 1, .l_linger = 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
        const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
        dup2(null, fd);
        close(null);
        *alert = SSL_AD_HANDSHAKE_FAILURE;
        return SSL_CLIENT_HELLO_ERROR;
    }
    return SSL_CLIENT_HELLO_SUCCESS;
}

// Notes the alerts that clients send during or after the handshake, such as
// "unknown CA" from a client that does not trust the certificate.
struct AlertLog {
    std::mutex mutex;
    std::ofstream out;
};

void OnTlsEvent(const SSL* ssl, int where, int value) {
    if ((where & SSL_CB_READ_ALERT) == 0) return;
    auto* log = static_cast<AlertLog*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl)));
    std::lock_guard lock(log->mutex);
    log->out << SSL_alert_type_string_long(value) << ": " << SSL_alert_desc_string_long(value)
             << '\n';
    log->out.flush();
}

// A page with the Content-Type `type`; none when `type` is empty.
void SetPage(httplib::Response& res, const std::string& page, const std::string& type) {
    res.body = page;
    if (!type.empty()) res.set_header("Content-Type", type);
}

void NotFound(httplib::Response& res) {
    res.status = 404;
    res.set_content("not found\n", "text/plain");
}

}  // namespace

int main(int argc, char** argv) try {
    const Options options = ParseArgs(argc, argv);
    const std::string schoolPage = options.schoolPage.empty() ? "" : ReadFile(options.schoolPage);
    const std::string townPage = options.townPage.empty() ? "" : ReadFile(options.townPage);

    e2e::KeyPair ca = e2e::MakeCa("newsbot e2e CA " + options.dir.filename().string());
    e2e::KeyPair server =
        e2e::MakeServerCertificate(ca, {kSchoolHost, kSchoolWwwHost, kTownHost, kHomeserverHost});
    WriteFile(options.dir / "ca.pem", e2e::ToPem(ca.cert.Get()));

    AlertLog alerts;
    alerts.out.open(options.dir / "tls-alerts.txt", std::ios::binary | std::ios::app);
    Handshakes handshakes{.stall = options.stallHandshake, .reset = options.resetHandshake};
    httplib::SSLServer http([&](SSL_CTX& ctx) {
        SSL_CTX_set_app_data(&ctx, &alerts);
        SSL_CTX_set_info_callback(&ctx, OnTlsEvent);
        SSL_CTX_set_client_hello_cb(&ctx, OnClientHello, &handshakes);
        return SSL_CTX_use_certificate(&ctx, server.cert.Get()) == 1 &&
               SSL_CTX_use_PrivateKey(&ctx, server.key.Get()) == 1 &&
               SSL_CTX_check_private_key(&ctx) == 1;
    });
    if (!http.is_valid()) throw std::runtime_error("TLS server set-up failed");
    if (options.stallHandshake != 0 || options.resetHandshake != 0)
        http.set_keep_alive_max_count(1);

    Recorder recorder(options.dir / "requests.jsonl");
    Homeserver homeserver(options);

    auto handle = [&](const httplib::Request& req, httplib::Response& res) {
        recorder.Record(req);
        const std::string host = HostOf(req);
        if (host == kSchoolHost && req.method == "GET" && req.path == "/" && !schoolPage.empty()) {
            res.status = options.pageStatus;
            SetPage(res, schoolPage, options.schoolType);
        } else if (host == kTownHost && req.method == "GET" && req.path == "/aktuelles" &&
                   !townPage.empty()) {
            res.status = options.pageStatus;
            SetPage(res, townPage, options.townType);
        } else if (host == kHomeserverHost && req.method == "POST" &&
                   req.path.ends_with("/_matrix/client/r0/login")) {
            homeserver.Login(res);
        } else if (host == kHomeserverHost && req.method == "GET" &&
                   req.path.ends_with("/_matrix/client/r0/login")) {
            Homeserver::LoginFlows(res);
        } else if (host == kHomeserverHost && req.method == "POST" &&
                   req.path == "/_matrix/client/r0/logout") {
            homeserver.Logout(res);
        } else if (host == kHomeserverHost && req.method == "PUT" &&
                   req.path.starts_with("/_matrix/client/r0/rooms/") &&
                   req.path.find("/send/m.room.message/") != std::string::npos) {
            homeserver.Send(res);
        } else {
            NotFound(res);
        }
    };
    http.Get(".*", handle);
    http.Post(".*", handle);
    http.Put(".*", handle);
    http.Delete(".*", handle);
    http.Patch(".*", handle);

    if (!http.bind_to_port(options.address, options.port)) {
        std::cerr << "cannot listen on " << options.address << ":" << options.port << "\n";
        return 1;
    }
    WriteFile(options.dir / "ready", "");
    http.listen_after_bind();
    return 0;
} catch (const std::exception& e) {
    std::cerr << "newsbot_e2e_server: " << e.what() << "\n";
    return 1;
}
