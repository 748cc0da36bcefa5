#pragma once
// A minimal Matrix client (client-server API, r0): password login and sending
// a room event, nothing else. One client serves one message and is dropped.
//
// A failed request yields its failure text:
//   "request error: <transport error>"
//   "failed to <METHOD> <path>: <errcode> (HTTP <status>): <error>"
//   "failed to <METHOD> <path>: <status> <reason>"        (no errcode)
//   "failed to read response body: <error>"
//       (also for an answer longer than the client's answer limit:
//        "failed to read response body: response body exceeds the limit of
//        <N> bytes", which quotes none of the answer)
//   "failed to unmarshal response body: <error>"
// where <path> is the decoded path of the request URL, base path included.
//
// The one answer that is not yet a failure is 429 (the homeserver's rate
// limit): the client logs
//   "rate limited by the homeserver (<METHOD> <path>): trying again in <N> ms"
// waits through its pause, and sends the same request again (same body,
// token and transaction ID). The kRateLimitMaxAnswers-th 429 in a row fails
// the request like any other status. No other request is ever repeated, not
// after a transport failure, nor after a 502, 503 or 504.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "modules/clock/clock.hpp"
#include "modules/url/url.hpp"

namespace matrixbot {

// Begins every transaction ID.
inline constexpr std::string_view kTransactionWord = "newsbot";
// The limit on each request, from connecting to the end of the response body.
inline constexpr std::chrono::milliseconds kRequestTimeLimit = std::chrono::seconds(180);

// The wait after a 429 is the answer's "retry_after_ms", else its
// Retry-After header (delta-seconds), else this.
inline constexpr std::chrono::milliseconds kRateLimitDefaultWait = std::chrono::seconds(5);
// The longest single wait; a longer wish is cut to it.
inline constexpr std::chrono::milliseconds kRateLimitMaxWait = std::chrono::minutes(10);
// The number of 429 answers in a row to one request at which it fails.
inline constexpr int kRateLimitMaxAnswers = 10;

// The most a client reads of any homeserver answer (decoded body, bytes); a
// longer answer fails its request unread, whatever its status.
inline constexpr std::size_t kHomeserverAnswerMaxBytes = 1024 * 1024;

struct Client {
    url::Url baseUrl;  // always with a scheme
    std::string accessToken;
    std::string userId;
    std::string deviceId;
    std::chrono::milliseconds timeLimit = kRequestTimeLimit;
    std::int32_t transactionCounter = 0;
    std::size_t answerMaxBytes = kHomeserverAnswerMaxBytes;
    timing::Pause pause = timing::RealPause;  // how a 429 is waited out
};

struct NewClientResult {
    std::optional<Client> client;
    std::string error;  // the URL parser's error when there is no client
};

// Parses the homeserver URL by RFC 3986. Without a scheme it is read as
// "https://" followed by the value, so a bare host name means https on that
// host. A value that reads a host name as its scheme ("host:8448") is kept:
// its requests then fail at the transport.
NewClientResult NewClient(std::string_view homeserverUrl,
                          std::chrono::milliseconds timeLimit = kRequestTimeLimit);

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

// POST .../login. On success stores the access token, user ID and device ID
// of the response in the client. Returns the failure text, if any.
std::optional<std::string> Login(Client& client, std::string_view user, std::string_view password);

// "<word>_<nanoseconds since the epoch>_<counter after its increment>".
std::string NextTransactionId(Client& client);

// PUT .../rooms/<room>/send/<event type>/<transaction ID> with the content
// JSON. Returns the failure text, if any; on success the answer's "event_id"
// (empty when it had none) goes to `eventId` when one is given.
std::optional<std::string> SendEvent(const Client& client, std::string_view roomID,
                                     std::string_view eventType, std::string_view transactionId,
                                     std::string contentJson, std::string* eventId = nullptr);

}  // namespace matrixbot
