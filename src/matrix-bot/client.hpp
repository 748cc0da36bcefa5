#pragma once
// A minimal Matrix client (client-server API, r0): password login, sending a
// room event and logging out, nothing else. One client serves one login, and
// the sends made with its token.
//
// A failed request yields a Failure: whether it may pass (its cause), and
// its text:
//   "request error: <transport error>"
//       (among them the redirects the client does not follow:
//        "request error: refused a redirect to another host: <host>[:<port>]",
//        "request error: refused a redirect from https to http: <host>[:<port>]",
//        "request error: Maximum (<N>) redirects followed")
//   "failed to <METHOD> <path>: <errcode> (HTTP <status>): <error>"
//   "failed to <METHOD> <path>: <status> <reason>"        (no errcode)
//   "failed to read response body: <error>"
//       (also for an answer longer than the client's answer limit:
//        "failed to read response body: response body exceeds the limit of
//        <N> bytes", which quotes none of the answer)
//   "failed to unmarshal response body: <error>"
//       (also for a login answer without a usable token:
//        "failed to unmarshal response body: \"access_token\" is missing" or
//        "... is empty")
// where <path> is the decoded path of the request URL the client built, base
// path included (also when the answer came after a redirect).
//
// Redirects: an answer 301, 302, 303, 307 or 308 with a Location is followed
// by the client itself, with the same method, body and headers (a login or a
// send never turns into a GET), when the Location names the same scheme, host
// and port as the request, or https on the same host when the request was
// http; at most kRedirectsMax in a row. Any other Location fails the request
// with a text that names its host and port alone (none of its path, query or
// user information), and nothing is sent there: the password and the token
// stay with the homeserver's host.
//
// What is sent again, the same request each time (same body, token and
// transaction ID, from the URL the client built):
//   - after a 429 (the homeserver's rate limit): the wait is the answer's
//     "retry_after_ms", else its Retry-After in delta-seconds, else
//     kRateLimitDefaultWait. The client logs
//       "rate limited by the homeserver (<METHOD> <path>): trying again in <N> ms"
//     waits through its pause, and tries again. The kRateLimitMaxAnswers-th 429
//     to one request fails it.
//   - after a passing failure: a status 500, 502, 503 or 504; a connection
//     that could not be made or broke off (the transport's text, also a body
//     cut short, a TLS handshake reset by the peer); the time limit, also the
//     TLS handshake's. The wait is the answer's Retry-After (delta-seconds or
//     an HTTP date, against the client's wall clock), else kRetryFirstWait,
//     doubled for each further try (2 s, 4 s, 8 s, ...). The client logs
//       "homeserver request failed (<METHOD> <path>): <reason>: trying again in <N> ms"
//     where <reason> is the failure text without its "failed to <METHOD>
//     <path>: " (so "503 Service Unavailable", "M_UNKNOWN (HTTP 502): ...", or
//     "request error: ..." whole), waits through its pause, and tries again.
//     The kRetryMaxTries-th passing failure fails the request.
//   A wait asked for below kWaitAskedFloor (0, a date already past) counts
//   as none asked. All the waits of one request, after 429s and passing
//   failures alike, add up to at most retryWaitsTimeLimit: a wait that would
//   take the sum past it is not begun, and the request fails at once with the
//   failure text of its last try. With the defaults and no wait asked, a
//   request that keeps failing is tried 8 times, the last after waits of
//   254 s in all. Each of these failures is Passing (Failure::Cause).
// Not sent again, and Final: any other status (other 4xx, 501, 505, ...), a
// redirect the client does not follow, an answer over the answer limit, an
// answer that cannot be decoded, a name that does not resolve, a certificate
// that fails verification and other TLS failures, a URL or header that the
// transport refuses.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "modules/timing/clock.hpp"
#include "modules/url/url.hpp"

namespace matrixbot {

// Begins every transaction ID.
inline constexpr std::string_view kTransactionWord = "newsbot";
// The limit on each request, from connecting to the end of the response body.
inline constexpr std::chrono::milliseconds kRequestTimeLimit = std::chrono::seconds(180);

// The wait after a 429 that asks for none (or for less than
// kWaitAskedFloor).
inline constexpr std::chrono::milliseconds kRateLimitDefaultWait = std::chrono::seconds(5);
// The number of 429 answers in a row to one request at which it fails.
inline constexpr int kRateLimitMaxAnswers = 10;

// The first wait after a passing failure (500, 502, 503, 504, no connection,
// a dropped connection, the time limit) when the answer names none; each
// further wait for the same request is twice the one before.
inline constexpr std::chrono::milliseconds kRetryFirstWait = std::chrono::seconds(2);
// The most that the waits of one request add up to, after 429s and passing
// failures alike.
inline constexpr std::chrono::milliseconds kRetryWaitsTimeLimit = std::chrono::minutes(5);
// The number of passing failures of one request at which it fails, whatever
// the waits (a Retry-After of 1 s would otherwise repeat it 300 times).
inline constexpr int kRetryMaxTries = 10;
// The most redirects the client follows for one try of a request.
inline constexpr int kRedirectsMax = 10;

// The most a client reads of any homeserver answer (decoded body, bytes); a
// longer answer fails its request unread, whatever its status.
inline constexpr std::size_t kHomeserverAnswerMaxBytes = 1024 * 1024;

// How a client talks to its homeserver; the default is production's. A page
// check passes its own pause, so that one injected sleep serves both.
struct DeliveryOptions {
    std::chrono::milliseconds requestTimeLimit = kRequestTimeLimit;
    std::size_t homeserverAnswerMaxBytes = kHomeserverAnswerMaxBytes;
    // Waits out a rate limit (429) or a passing failure of the homeserver
    // before the request is sent again; the caller's thread is held meanwhile.
    timing::Pause pause = timing::RealPause;
    // Its wall time dates a Retry-After given as an HTTP date and the
    // transaction IDs.
    timing::Clock* clock = &timing::RealClock();
    // The most the waits of one request add up to (kRetryWaitsTimeLimit).
    std::chrono::milliseconds retryWaitsTimeLimit = kRetryWaitsTimeLimit;
    int redirectsMax = kRedirectsMax;
    // When above zero, the most one request may take in all, measured on the
    // clock: each try is cut to what is left of it, and a wait (after a 429
    // or a passing failure) that would leave no time for the next try is not
    // begun, so the last failure stands. Zero: none (the bot's requests are
    // bounded by the limits above alone).
    std::chrono::milliseconds requestTotalTimeLimit{0};
};

// Why a request failed.
struct Failure {
    enum class Cause {
        // The homeserver, or the way to it, was down for a while, and the
        // client's own tries ran out: after its waits the last try met a 500,
        // 502, 503 or 504, a 429, no connection or a dropped one, the time
        // limit, a TLS handshake that timed out or was reset, or asked for a
        // wait that the request's budget did not allow. The same request may
        // well be taken later.
        Passing,
        // Anything else: the homeserver refused the request (another status),
        // its answer could not be read or decoded, a redirect was refused, the
        // name did not resolve, TLS failed. Sending it again would not help.
        Final,
    };
    Cause cause = Cause::Final;
    std::string text;  // the failure text, as worded above
};

struct Client {
    url::Url baseUrl;  // always with a scheme
    std::string accessToken;
    std::int32_t transactionCounter = 0;
    DeliveryOptions options;
};

// Parses the homeserver URL by RFC 3986. Without a scheme it is read as
// "https://" followed by the value, so a bare host name means https on that
// host. A value that reads a host name as its scheme ("host:8448") is kept:
// its requests then fail at the transport. The error is the URL parser's.
tl::expected<Client, std::string> NewClient(std::string_view homeserverUrl,
                                            DeliveryOptions options = {});

struct RequestTarget {
    std::string url;   // what is requested
    std::string path;  // its decoded path, for failure texts
};

// The base URL with one trailing "/" removed from its path, then "/_matrix",
// "/client", "/r0" and each of `segments`, every segment percent-encoded as
// one path segment; the base's query re-encoded in form encoding (names in
// order), no fragment.
RequestTarget BuildRequestTarget(const url::Url& base,
                                 std::initializer_list<std::string_view> segments);

// The login body: "type", then "identifier" ("type", and "user" unless the
// user is empty), then "password" unless it is empty.
std::string LoginBody(std::string_view user, std::string_view password);

// POST .../login. On success stores the access token of the response in the
// client ("user_id" and "device_id" are checked to be strings and dropped).
// An answer without a non-empty "access_token" string fails.
tl::expected<void, Failure> Login(Client& client, std::string_view user, std::string_view password);

// "<word>_<nanoseconds since the epoch, by the client's wall clock>_<counter
// after its increment>". The wall clock comes from the client's options, so
// that tests see fixed IDs; production's is the system clock.
std::string NextTransactionId(Client& client);

// PUT .../rooms/<room>/send/<event type>/<transaction ID> with the content
// JSON. Any answer 200 to 299 whose body is a JSON object is a success; its
// value is the answer's "event_id", empty when it had none or not a string
// (the homeserver took the event all the same).
tl::expected<std::string, Failure> SendEvent(const Client& client, std::string_view roomID,
                                             std::string_view eventType,
                                             std::string_view transactionId,
                                             std::string contentJson);

// POST .../logout with the body {} and the client's token: the login's
// device and token are dropped on the homeserver.
tl::expected<void, Failure> Logout(const Client& client);

}  // namespace matrixbot
