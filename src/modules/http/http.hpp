#pragma once
// The process-wide HTTP client. Every request runs on its own libcurl easy
// handle that joins one shared pool (connections, DNS answers, TLS sessions),
// so a connection one request leaves open can serve the next.
//
// Defaults of every request: redirects followed up to 10 (needing an 11th
// fails), unless the request asks not to follow them; gzip asked for and decoded; HTTP/2 over TLS
// where the server offers it; certificates verified against the system's trusted roots; a proxy
// from the environment (http_proxy, https_proxy, no_proxy, ...); connecting limited to 30 s and the
// TLS handshake to 10 s; no cookie store; only http and https.

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <utility>
#include <vector>

#include "modules/version/version.hpp"

namespace http {

// The product token sent as User-Agent unless a request names its own.
inline constexpr std::string_view kUserAgent = version::kProductToken;

struct Request {
    std::string method = "GET";
    std::string url{};
    std::vector<std::string> headers{};    // "Name: value" lines
    std::string body{};                    // sent when not empty (or when the method is not GET)
    std::chrono::milliseconds timeout{0};  // whole exchange; 0: none
    std::size_t maxBodyBytes = 0;          // decoded body; 0: unlimited
    // When false, a redirect is not followed: its answer is the final one,
    // with the URL it names in Response::redirectUrl. The Matrix client
    // follows redirects itself, to its homeserver's host only.
    bool followRedirects = true;
};

// A completed exchange: the final answer, its whole body read.
struct Response {
    long status = 0;       // status code of the final response
    std::string reason{};  // its reason phrase; the standard phrase when the line has none (HTTP/2)
    std::string body{};    // decoded body
    // Header fields of the final response, name and value as sent (value
    // without surrounding blanks).
    std::vector<std::pair<std::string, std::string>> headers{};

    // With a request that does not follow redirects: the URL that the final
    // answer's Location names, resolved against the request URL, when that
    // answer is a redirect (3xx); empty otherwise.
    std::string redirectUrl{};

    // The value of the final response's Content-Type field (the last one
    // when it came more than once); empty when there is none.
    std::string_view ContentType() const;
};

// Why an exchange failed.
struct Error {
    enum class Cause {
        // No final status line and headers came, because the connection could
        // not be made (refused, unreachable) or broke off (closed or reset by
        // the peer, also during the TLS handshake), or the TLS handshake ran
        // out of its time.
        NoConnection,
        // No final status line and headers came otherwise: the name did not
        // resolve, the certificate failed verification, TLS failed otherwise,
        // too many redirects; or the request was refused before it was sent
        // (its URL or a header field).
        NoAnswer,
        // Ran out of time, the request's limit or the connect limit, before or
        // after the final status line and headers.
        TimedOut,
        // The final status line and headers had arrived; then the connection
        // broke off before the body's end.
        BodyCutOff,
        // The same, but reading the body failed otherwise (it could not be
        // decoded, say).
        BodyBroken,
        // The same, but the body exceeded maxBodyBytes.
        BodyTooLarge,
    };
    Cause cause = Cause::NoAnswer;
    std::string text;  // the transport's error text
    // The status code of the final response when its status line and headers
    // had arrived (always with the three Body causes, sometimes with
    // TimedOut); 0 otherwise.
    long status = 0;
};

using Result = tl::expected<Response, Error>;

// Runs one request to its end. Never throws for transport failures: they come
// back as an Error. A status of 4xx/5xx is no failure.
Result Perform(const Request& request);

// The standard reason phrase of a status code ("Not Found"); empty when unknown.
std::string_view StandardReason(long status);

// Closes every connection of the pool and forgets its DNS answers and TLS
// sessions, so that an idle process holds no TLS state (each connection keeps
// its own copy of the trusted roots). Call only while no request runs; later
// requests fill a fresh pool.
void CloseIdleConnections();

// Test seams; production never calls them.
// Trust only the certificates in this PEM file instead of the system's roots.
void SetCaFile(std::string path);
// Replace the 10 s limit on the TLS handshake.
void SetTlsHandshakeLimit(std::chrono::milliseconds limit);

}  // namespace http
