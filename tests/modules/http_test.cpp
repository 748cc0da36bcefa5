// The HTTP client against local HTTPS servers: requests, redirects, gzip, the
// body and time limits, certificates and the shared connection.
#include "modules/http/http.hpp"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "support/closed-port.hpp"
#include "support/gzip.hpp"
#include "support/https-server.hpp"
#include "support/test-pki.hpp"

namespace {

using testing_support::ClosedPort;

using namespace std::chrono_literals;
using testing::HasSubstr;
using testing::Not;
using testing_support::HttpsServer;
using testing_support::RecordedRequest;
using testing_support::Reply;

// A TCP socket on 127.0.0.1 that listens but never accepts: the kernel
// completes the TCP handshake, and then nothing ever answers.
class SilentPort {
  public:
    // Leaves sin_port at zero, so the kernel picks a free port at bind and tests running side by
    // side do not compete for a fixed number. A failed step throws, so a constructed object has a
    // listening socket.
    SilentPort() : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        // The || chain stops at the first failing step, and the order matters: bind chooses the
        // port, listen makes the kernel complete handshakes on it, and getsockname writes the
        // chosen port back into addr.
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
            listen(fd_, 4) != 0 || getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            throw std::runtime_error("SilentPort: socket setup failed");
        // addr now holds what getsockname stored, not the zero set above. The port there is in
        // network byte order, so it is converted before it goes into a URL.
        port_ = ntohs(addr.sin_port);
    }
    ~SilentPort() { close(fd_); }
    // The object owns the descriptor. A copy would close the same number a second time, by which
    // point it might belong to another socket.
    SilentPort(const SilentPort&) = delete;
    SilentPort& operator=(const SilentPort&) = delete;
    int Port() const { return port_; }

  private:
    int fd_;
    int port_ = 0;
};

// A TCP socket on 127.0.0.1 that accepts one connection, waits for the
// client's first bytes (its TLS hello) and resets the connection.
class ResettingPort {
  public:
    // Finds a free port in the same way as SilentPort, then hands the listener to a thread,
    // because the test's own thread is blocked in Perform while the connection has to be accepted
    // and reset.
    ResettingPort() : listener_(socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
            listen(listener_, 4) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            throw std::runtime_error("ResettingPort: socket setup failed");
        port_ = ntohs(addr.sin_port);
        // Started last, once the socket listens and port_ is set, so the thread never sees a
        // half-built object. The lambda holds this, which is one more reason the class cannot be
        // copied.
        thread_ = std::thread([this] {
            const int connection = accept(listener_, nullptr, nullptr);
            // accept fails when the destructor shuts the listener down before a client has
            // connected; the thread then ends, so that join can return.
            if (connection < 0) return;
            // Blocking here until the client has sent something places the reset inside the TLS
            // handshake, not before it. The bytes and the result do not matter; the (void)! only
            // silences the warning about an unused result.
            char hello[512];
            (void)!read(connection, hello, sizeof hello);
            // Lingering switched on with a time of zero makes close drop the connection with a TCP
            // reset. A plain close would normally end it in an orderly way, and the client would
            // see an end of stream instead.
            const linger now{.l_onoff = 1, .l_linger = 0};
            setsockopt(connection, SOL_SOCKET, SO_LINGER, &now, sizeof now);
            close(connection);
        });
    }
    // The order is fixed: shutdown wakes a thread still waiting in accept, join waits for it to
    // finish, and only then is the descriptor closed, so the thread cannot use a number that has
    // already been given to another socket.
    ~ResettingPort() {
        shutdown(listener_, SHUT_RDWR);
        thread_.join();
        close(listener_);
    }
    ResettingPort(const ResettingPort&) = delete;
    ResettingPort& operator=(const ResettingPort&) = delete;
    int Port() const { return port_; }

  private:
    int listener_;
    int port_ = 0;
    std::thread thread_;
};

class HttpTest : public testing::Test {
  protected:
    // Runs before each test of this fixture, so that the client verifies servers against the
    // shared test CA. Certificates from a different CA must then fail.
    void SetUp() override { http::SetCaFile(testing_support::SharedCa().CaFile()); }
};

TEST_F(HttpTest, GetReturnsStatusReasonAndBodyWithClientDefaults) {
    HttpsServer site([](const RecordedRequest& r) {
        if (r.path == "/missing") return Reply{.status = 404, .body = "gone"};
        return Reply{.body = "<p>hello</p>"};
    });

    http::Response ok = http::Perform({.url = site.Url("/page?a=1")});
    EXPECT_TRUE(ok.Ok()) << ok.error;
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.reason, "OK");
    EXPECT_EQ(ok.body, "<p>hello</p>");

    // An error status is a response like any other.
    http::Response missing = http::Perform({.url = site.UrlOnHost("localhost", "/missing")});
    EXPECT_TRUE(missing.Ok()) << missing.error;
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.reason, "Not Found");
    EXPECT_EQ(missing.body, "gone");

    // The size is asserted, not just expected, since the indexing below would run past the end if
    // a request were missing.
    auto requests = site.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/page?a=1");
    EXPECT_EQ(requests[0].Header("User-Agent"), "newsbot/0.1.0");
    EXPECT_EQ(requests[0].Header("Accept-Encoding"), "gzip");
    EXPECT_FALSE(requests[0].HasHeader("Cookie"));
    EXPECT_FALSE(requests[0].HasHeader("Expect"));
}

// The caller's User-Agent replaces the client's default one, and the body arrives byte for byte.
// The JSON escape stays six characters and is not turned into "<": 6 characters before it, 6 for
// it and 2 after make the Content-Length of 14.
TEST_F(HttpTest, SendsMethodHeadersAndBodyAsGiven) {
    HttpsServer site([](const RecordedRequest&) { return Reply{.body = "{}"}; });
    for (std::string method : {"POST", "PUT"}) {
        http::Response r =
            http::Perform({.method = method,
                           .url = site.Url("/x"),
                           .headers = {"Content-Type: application/json", "User-Agent: other/1.0"},
                           .body = "{\"a\":\"\\u003c\"}"});
        EXPECT_TRUE(r.Ok()) << method << ": " << r.error;
    }
    auto requests = site.Requests();
    ASSERT_EQ(requests.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(requests[i].method, i == 0 ? "POST" : "PUT");
        EXPECT_EQ(requests[i].body, "{\"a\":\"\\u003c\"}");
        EXPECT_EQ(requests[i].Header("Content-Type"), "application/json");
        EXPECT_EQ(requests[i].Header("User-Agent"), "other/1.0");
        EXPECT_EQ(requests[i].Header("Content-Length"), "14");
    }
}

TEST_F(HttpTest, FollowsUpToTenRedirects) {
    // "/hop/N" redirects to "/hop/N-1"; "/hop/0" is the page.
    HttpsServer site([](const RecordedRequest& r) {
        // Drops the five characters of "/hop/", so "/hop/11" gives 11. Each redirect lowers the
        // number by one, so the starting number equals the count of redirects needed to arrive.
        int n = std::stoi(r.path.substr(5));
        if (n == 0) return Reply{.body = "arrived"};
        return Reply{.status = 302, .headers = {{"Location", "/hop/" + std::to_string(n - 1)}}};
    });

    // Ten is the largest chain that still succeeds: "/hop/10" needs exactly ten redirects to reach
    // "/hop/0".
    for (int hops : {1, 3, 10}) {
        http::Response r = http::Perform({.url = site.Url("/hop/" + std::to_string(hops))});
        EXPECT_TRUE(r.Ok()) << hops << ": " << r.error;
        EXPECT_EQ(r.status, 200) << hops;
        EXPECT_EQ(r.body, "arrived") << hops;
    }

    // One redirect more than allowed. The server did answer with 302s, yet the result reports
    // status 0 and NoAnswer: a response in the middle of a chain is not passed off as the final
    // one.
    http::Response tooMany = http::Perform({.url = site.Url("/hop/11")});
    EXPECT_FALSE(tooMany.Ok());
    EXPECT_THAT(tooMany.error, HasSubstr("redirect"));
    EXPECT_EQ(tooMany.status, 0);
    EXPECT_EQ(tooMany.failure, http::Failure::NoAnswer);
}

// A page fetch follows a redirect from https to http (the Matrix client
// follows its redirects itself and refuses this one).
TEST_F(HttpTest, ARedirectFromHttpsToHttpIsFollowed) {
    // The target is a port where nothing listens, so no plain HTTP server is needed: the attempt
    // to connect there is itself the proof that the redirect was followed.
    const std::string plain = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/login";
    HttpsServer site([&](const RecordedRequest&) {
        return Reply{.status = 307, .headers = {{"Location", plain}}};
    });
    http::Response followed = http::Perform({.method = "POST", .url = site.Url("/"), .body = "{}"});
    EXPECT_FALSE(followed.Ok());
    // This flag tells a failed connection from a redirect refused because of its scheme; checking
    // Ok() alone would accept either.
    EXPECT_TRUE(followed.connectionFailed) << followed.error << ": it failed at the closed port";
    EXPECT_EQ(site.RequestCount(), 1u);
}

// The body handed to the caller is the decoded text, 5000 bytes of 'x', not the gzip data that the
// server sent.
TEST_F(HttpTest, DecodesGzipBody) {
    const std::string text(5000, 'x');
    HttpsServer site([&](const RecordedRequest&) {
        return Reply{.body = testing_support::GzipStored(text),
                     .contentType = "application/octet-stream",
                     .headers = {{"Content-Encoding", "gzip"}}};
    });
    http::Response r = http::Perform({.url = site.Url("/")});
    EXPECT_TRUE(r.Ok()) << r.error;
    EXPECT_EQ(r.body, text);
}

// The limit is inclusive and applies to the size after decoding: 1000 decoded bytes pass a limit
// of 1000, while 5000 fail.
TEST_F(HttpTest, BodyLimitCountsDecodedBytes) {
    HttpsServer site([](const RecordedRequest& r) {
        std::string body(r.path == "/big" ? 5000 : 1000, 'a');
        return Reply{.body = testing_support::GzipStored(body),
                     .contentType = "application/octet-stream",
                     .headers = {{"Content-Encoding", "gzip"}}};
    });
    http::Response fits = http::Perform({.url = site.Url("/fits"), .maxBodyBytes = 1000});
    EXPECT_TRUE(fits.Ok()) << fits.error;
    EXPECT_EQ(fits.body.size(), 1000u);

    http::Response big = http::Perform({.url = site.Url("/big"), .maxBodyBytes = 1000});
    EXPECT_FALSE(big.Ok());
    EXPECT_EQ(big.error, "response body exceeds the limit of 1000 bytes");
    EXPECT_EQ(big.failure, http::Failure::BodyTooLarge);
    // The status line had already arrived when the limit was hit, so it is kept. The body is
    // emptied, so a caller cannot mistake a truncated page for a whole one.
    EXPECT_EQ(big.status, 200);
    EXPECT_TRUE(big.body.empty());
}

// The server stops after 100 of 4000 bytes. The failure is BodyBroken and not NoAnswer, and status
// and reason stay filled in, because the headers came through intact.
TEST_F(HttpTest, BodyCutShortIsAFailureAfterTheHeaders) {
    HttpsServer site([](const RecordedRequest&) {
        return Reply{.status = 201,
                     .body = std::string(4000, 'b'),
                     .contentType = "application/octet-stream",
                     .cutAfter = 100};
    });
    http::Response r = http::Perform({.url = site.Url("/")});
    EXPECT_FALSE(r.Ok());
    EXPECT_FALSE(r.error.empty());
    EXPECT_EQ(r.failure, http::Failure::BodyBroken);
    EXPECT_EQ(r.status, 201);
    EXPECT_EQ(r.reason, "Created");
}

// The server accepts the request and then stalls, so the 300 ms limit of the request itself runs
// out. That gives TimedOut, whereas an expired TLS handshake limit gives NoAnswer.
TEST_F(HttpTest, TimeLimitCoversTheWholeExchange) {
    HttpsServer site([](const RecordedRequest&) { return Reply{.stall = true}; });
    http::Response r = http::Perform({.url = site.Url("/slow"), .timeout = 300ms});
    EXPECT_FALSE(r.Ok());
    EXPECT_EQ(r.failure, http::Failure::TimedOut);
    EXPECT_THAT(r.error, HasSubstr("timed out"));
}

TEST_F(HttpTest, RejectsCertificatesItDoesNotTrust) {
    testing_support::TestCa stranger("stranger CA");
    HttpsServer untrusted([](const RecordedRequest&) { return Reply{}; },
                          stranger.Issue({"127.0.0.1", "localhost"}, "server"));
    http::Response r = http::Perform({.url = untrusted.Url("/")});
    EXPECT_FALSE(r.Ok());
    EXPECT_THAT(r.error, HasSubstr("certificate"));
    // Zero requests shows that verification happens before anything is sent, so headers and body
    // do not reach a server that fails it.
    EXPECT_EQ(untrusted.RequestCount(), 0u);

    // Signed by the trusted CA, but for another name.
    HttpsServer misnamed([](const RecordedRequest&) { return Reply{}; },
                         testing_support::SharedCa().Issue({"www.example.org"}, "misnamed"));
    http::Response wrongName = http::Perform({.url = misnamed.Url("/")});
    EXPECT_FALSE(wrongName.Ok());
    EXPECT_EQ(misnamed.RequestCount(), 0u);
}

TEST_F(HttpTest, ConnectionRefusedFails) {
    http::Response r =
        http::Perform({.url = "https://127.0.0.1:" + std::to_string(ClosedPort()) + "/"});
    EXPECT_FALSE(r.Ok());
    EXPECT_FALSE(r.error.empty());
    EXPECT_EQ(r.failure, http::Failure::NoAnswer);
    EXPECT_EQ(r.status, 0);
}

TEST_F(HttpTest, TlsHandshakeHasItsOwnLimit) {
    SilentPort silent;
    // The handshake limit lies far below the request's 20 s, so it is the one that ends the
    // attempt. TCP connects at once and the wait falls entirely in TLS.
    http::SetTlsHandshakeLimit(1ms);
    http::Response r = http::Perform(
        {.url = "https://127.0.0.1:" + std::to_string(silent.Port()) + "/", .timeout = 20s});
    // The limit is set outside the request and outlives it, so it is put back before the checks.
    // Left at 1 ms, it would make handshakes in later tests fail.
    http::SetTlsHandshakeLimit(10s);
    EXPECT_FALSE(r.Ok());
    EXPECT_EQ(r.error, "TLS handshake timed out after 1 milliseconds");
    EXPECT_EQ(r.failure, http::Failure::NoAnswer);
}

// Three requests run one after another over a single connection. A client that connected anew each
// time would show a ConnectionCount of 3.
TEST_F(HttpTest, RequestsShareOneConnection) {
    HttpsServer site([](const RecordedRequest&) { return Reply{.body = "x"}; });
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(http::Perform({.url = site.Url("/")}).Ok());
    EXPECT_EQ(site.RequestCount(), 3u);
    EXPECT_EQ(site.ConnectionCount(), 1u);
}

TEST_F(HttpTest, RefusesWhatIsNoHttpRequest) {
    struct Case {
        std::string url;
        std::string error;
    };
    const Case cases[] = {
        {"host:8448/_matrix/client/r0/login", "unsupported protocol scheme \"host\""},
        {"file:///etc/passwd", "unsupported protocol scheme \"file\""},
        {"https:///_matrix/client/r0/login", "no host in request URL"},
        {"/relative", "unsupported protocol scheme \"\""},
        {"https://example.org:8448x/", "invalid port"},
    };
    for (const auto& c : cases) {
        http::Response r = http::Perform({.url = c.url});
        EXPECT_FALSE(r.Ok()) << c.url;
        EXPECT_THAT(r.error, HasSubstr(c.error)) << c.url;
    }

    // A line break in a header would start a header of its own; the error
    // names the header but never shows its value.
    http::Response r = http::Perform(
        {.url = "https://127.0.0.1:1/", .headers = {"Authorization: Bearer s3cr3t\r\nX-Evil: 1"}});
    EXPECT_FALSE(r.Ok());
    EXPECT_EQ(r.error, "invalid header field \"Authorization\"");
    // Checked separately from the exact text above, so that the secret stays guarded even if the
    // wording of the message is changed.
    EXPECT_THAT(r.error, Not(HasSubstr("s3cr3t")));
}

// 299 has no standard reason, and the result for such a code is an empty string. No fixture is
// needed, as nothing is sent.
TEST(HttpStandardReason, NamesKnownCodes) {
    EXPECT_EQ(http::StandardReason(200), "OK");
    EXPECT_EQ(http::StandardReason(403), "Forbidden");
    EXPECT_EQ(http::StandardReason(504), "Gateway Timeout");
    EXPECT_EQ(http::StandardReason(299), "");
}

}  // namespace

namespace {

TEST_F(HttpTest, ARequestThatFollowsNoRedirectsGetsTheRedirectAndItsUrl) {
    HttpsServer site([](const RecordedRequest& r) {
        // The Location is relative and has no leading slash, so it must be resolved against the
        // request URL: "next?a=1" seen from "/start" becomes "/next?a=1".
        if (r.path == "/start") return Reply{.status = 307, .headers = {{"Location", "next?a=1"}}};
        return Reply{.body = "arrived"};
    });
    http::Response r = http::Perform(
        {.method = "POST", .url = site.Url("/start"), .body = "{}", .followRedirects = false});
    // With redirects switched off, the 307 counts as a successful response, and following
    // redirectUrl is left to the caller.
    EXPECT_TRUE(r.Ok()) << r.error;
    EXPECT_EQ(r.status, 307);
    EXPECT_EQ(r.redirectUrl, site.Url("/next?a=1"));
    // Has to be checked before the next request, which adds its own entries to the count.
    EXPECT_EQ(site.RequestCount(), 1u);

    // Followed as before by default, and no redirect URL then.
    http::Response followed = http::Perform({.url = site.Url("/start")});
    EXPECT_EQ(followed.status, 200);
    EXPECT_EQ(followed.redirectUrl, "");
}

// failure says how far the exchange got, and connectionFailed says whether the connection was at
// fault. A refused connection and a body cut short differ in the first but share the second; a URL
// with an unsupported scheme does not set the flag.
TEST_F(HttpTest, ConnectionFailuresAreToldApart) {
    http::Response refused =
        http::Perform({.url = "https://127.0.0.1:" + std::to_string(ClosedPort()) + "/"});
    EXPECT_EQ(refused.failure, http::Failure::NoAnswer);
    EXPECT_TRUE(refused.connectionFailed);

    HttpsServer site([](const RecordedRequest&) {
        return Reply{.body = std::string(4000, 'b'), .cutAfter = 100};
    });
    http::Response cut = http::Perform({.url = site.Url("/")});
    EXPECT_EQ(cut.failure, http::Failure::BodyBroken);
    EXPECT_TRUE(cut.connectionFailed);

    http::Response badUrl = http::Perform({.url = "ftp://127.0.0.1/"});
    EXPECT_FALSE(badUrl.connectionFailed);
}

// A TLS handshake that the peer resets, or that runs out of its time, is a
// connection that broke off; a certificate that fails verification is not.
TEST_F(HttpTest, TlsHandshakeFailuresAreToldApart) {
    {
        ResettingPort resetting;
        http::Response reset =
            http::Perform({.url = "https://127.0.0.1:" + std::to_string(resetting.Port()) + "/"});
        // The reset, the stalled handshake and the rejected certificates below all report
        // NoAnswer, so connectionFailed is the only field checked here that separates them.
        EXPECT_EQ(reset.failure, http::Failure::NoAnswer);
        EXPECT_TRUE(reset.connectionFailed) << reset.error;
    }
    {
        SilentPort silent;
        http::SetTlsHandshakeLimit(1ms);
        http::Response stalled = http::Perform(
            {.url = "https://127.0.0.1:" + std::to_string(silent.Port()) + "/", .timeout = 20s});
        // Restored here because the two servers below need a handshake that runs as far as the
        // certificate check; under 1 ms it could time out first and set connectionFailed.
        http::SetTlsHandshakeLimit(10s);
        EXPECT_EQ(stalled.failure, http::Failure::NoAnswer);
        EXPECT_TRUE(stalled.connectionFailed) << stalled.error;
    }
    testing_support::TestCa stranger("stranger CA");
    HttpsServer untrusted([](const RecordedRequest&) { return Reply{}; },
                          stranger.Issue({"127.0.0.1", "localhost"}, "server"));
    HttpsServer misnamed([](const RecordedRequest&) { return Reply{}; },
                         testing_support::SharedCa().Issue({"www.example.org"}, "misnamed"));
    // The list holds addresses, so the servers themselves are not copied into it. One has an
    // unknown issuer and the other a wrong name, and both must give the same result.
    for (const HttpsServer* server : {&untrusted, &misnamed}) {
        http::Response refused = http::Perform({.url = server->Url("/")});
        EXPECT_EQ(refused.failure, http::Failure::NoAnswer);
        EXPECT_FALSE(refused.connectionFailed) << refused.error;
    }
}

}  // namespace
