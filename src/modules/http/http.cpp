// The process-wide HTTP client: one libcurl transfer per request over the
// shared connection pool, its limits and failure texts.
#include "modules/http/http.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <optional>
#include <utility>

#include "modules/http/curl-handles.hpp"
#include "modules/text/quote.hpp"
#include "modules/text/text.hpp"
#include "modules/url/url.hpp"

namespace http {
namespace {

constexpr long kMaxRedirects = 10;
constexpr long kConnectTimeoutMs = 30'000;
constexpr std::chrono::milliseconds kTlsHandshakeLimit{10'000};

class CurlGlobal {
  public:
    CurlGlobal() {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            throw std::runtime_error("curl_global_init failed");
    }
    ~CurlGlobal() { curl_global_cleanup(); }
    CurlGlobal(const CurlGlobal&) = delete;
    CurlGlobal& operator=(const CurlGlobal&) = delete;
};

// The process-wide pool. All requests run on the one thread of the schedule
// loop, so the share needs no lock callbacks.
struct Pool {
    Pool() { ShareAll(share); }

    static void ShareAll(CurlShare& handle) {
        handle.Share(CURL_LOCK_DATA_CONNECT);
        handle.Share(CURL_LOCK_DATA_DNS);
        handle.Share(CURL_LOCK_DATA_SSL_SESSION);
    }

    CurlGlobal global;  // first in, last out
    CurlShare share;
    std::string caFile;
    std::chrono::milliseconds tlsHandshakeLimit = kTlsHandshakeLimit;
};

Pool& ThePool() {
    static Pool pool;
    return pool;
}

using Clock = std::chrono::steady_clock;

// What the callbacks of one transfer see and collect.
struct Transfer {
    std::size_t maxBodyBytes = 0;
    bool followRedirects = true;
    std::chrono::milliseconds tlsHandshakeLimit{0};

    std::string body;
    bool bodyTooLarge = false;

    long status = 0;
    std::string reason;
    bool sawLocation = false;
    std::vector<std::pair<std::string, std::string>> headers;  // of the latest response
    bool finalHeaders = false;  // the header block of the final response is complete

    // libcurl has no limit of its own on the TLS handshake: the connect
    // timeout covers TCP and TLS together. The handshake begins when the TLS
    // context of a new connection is set up and ends when the request is about
    // to be sent; the progress callback, which libcurl calls about once a
    // second also while connecting, enforces the limit in between.
    std::optional<Clock::time_point> handshakeStart;
    bool handshakeTimedOut = false;
};

std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    std::size_t n = size * count;
    if (t.maxBodyBytes != 0 && t.body.size() + n > t.maxBodyBytes) {
        t.bodyTooLarge = true;
        return 0;  // makes libcurl stop with a write error
    }
    t.body.append(data, n);
    return n;
}

std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    std::size_t n = size * count;
    std::string_view line(data, n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);

    if (line.starts_with("HTTP/")) {
        // A new response begins (after a redirect or an interim 1xx): forget
        // the previous one.
        t.status = 0;
        t.reason.clear();
        t.sawLocation = false;
        t.headers.clear();
        t.finalHeaders = false;
        t.body.clear();
        std::size_t sp = line.find(' ');
        if (sp != std::string_view::npos) {
            std::string_view rest = line.substr(sp + 1);
            std::size_t sp2 = rest.find(' ');
            std::string_view code = rest.substr(0, sp2);
            long value = 0;
            for (char c : code) {
                if (c < '0' || c > '9') break;
                value = value * 10 + (c - '0');
            }
            t.status = value;
            if (sp2 != std::string_view::npos) t.reason = std::string(rest.substr(sp2 + 1));
        }
    } else if (line.empty()) {
        // A 3xx with a Location is followed, so it is not the final response
        // (unless the request follows no redirects).
        bool redirect = t.followRedirects && t.status >= 300 && t.status < 400 && t.sawLocation;
        if (t.status >= 200 && !redirect) t.finalHeaders = true;
    } else {
        if (text::StartsWithNoCase(line, "location:")) t.sawLocation = true;
        if (std::size_t colon = line.find(':'); colon != std::string_view::npos) {
            std::string_view value = line.substr(colon + 1);
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
                value.remove_prefix(1);
            while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
                value.remove_suffix(1);
            t.headers.emplace_back(line.substr(0, colon), value);
        }
    }
    return n;
}

CURLcode OnSslContext(CURL*, void*, void* user) {
    static_cast<Transfer*>(user)->handshakeStart = Clock::now();
    return CURLE_OK;
}

int OnPrerequest(void* user, char*, char*, int, int) {
    static_cast<Transfer*>(user)->handshakeStart.reset();
    return CURL_PREREQFUNC_OK;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& t = *static_cast<Transfer*>(user);
    if (t.handshakeStart && Clock::now() - *t.handshakeStart > t.tlsHandshakeLimit) {
        t.handshakeTimedOut = true;
        return 1;  // abort the transfer
    }
    return 0;
}

// Checks what libcurl would otherwise read in its own way: the URL must parse,
// name http or https and a host.
std::string CheckUrl(const std::string& text) {
    const auto parsed = url::Parse(text);
    if (!parsed) return parsed.error();
    const url::Url& u = *parsed;
    std::string scheme = u.scheme.value_or("");
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (scheme != "http" && scheme != "https")
        return "unsupported protocol scheme \"" + u.scheme.value_or("") + "\"";
    if (!u.authority || u.authority->host.empty()) return "no host in request URL";
    return {};
}

// Whether libcurl's code says that the connection could not be made or
// broke off (see Response::connectionFailed). A TLS handshake that the peer
// broke off (reset, or closed with the handshake's bytes unread) ends with
// CURLE_SSL_CONNECT_ERROR, as a failed verification of its certificate or
// a protocol error do; the socket's error tells them apart.
bool ConnectionFailure(CURLcode code, long osErrno) {
    if (code == CURLE_SSL_CONNECT_ERROR)
        return osErrno == ECONNRESET || osErrno == ECONNABORTED || osErrno == EPIPE;
    switch (code) {
        case CURLE_COULDNT_CONNECT:
        case CURLE_GOT_NOTHING:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_PARTIAL_FILE:
        case CURLE_HTTP2_STREAM:
            return true;
        default:
            return false;
    }
}

// A request refused before anything was sent.
Response Failed(std::string error) {
    Response r;
    r.failure = Failure::NoAnswer;
    r.error = std::move(error);
    return r;
}

}  // namespace

std::string_view Response::ContentType() const {
    std::string_view value;
    for (const auto& [name, fieldValue] : headers)
        if (text::StartsWithNoCase(name, "content-type") && name.size() == 12) value = fieldValue;
    return value;
}

std::string_view StandardReason(long status) {
    static constexpr std::pair<long, std::string_view> kReasons[] = {
        {100, "Continue"},
        {101, "Switching Protocols"},
        {102, "Processing"},
        {103, "Early Hints"},
        {200, "OK"},
        {201, "Created"},
        {202, "Accepted"},
        {203, "Non-Authoritative Information"},
        {204, "No Content"},
        {205, "Reset Content"},
        {206, "Partial Content"},
        {207, "Multi-Status"},
        {208, "Already Reported"},
        {226, "IM Used"},
        {300, "Multiple Choices"},
        {301, "Moved Permanently"},
        {302, "Found"},
        {303, "See Other"},
        {304, "Not Modified"},
        {305, "Use Proxy"},
        {307, "Temporary Redirect"},
        {308, "Permanent Redirect"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {402, "Payment Required"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {406, "Not Acceptable"},
        {407, "Proxy Authentication Required"},
        {408, "Request Timeout"},
        {409, "Conflict"},
        {410, "Gone"},
        {411, "Length Required"},
        {412, "Precondition Failed"},
        {413, "Request Entity Too Large"},
        {414, "Request URI Too Long"},
        {415, "Unsupported Media Type"},
        {416, "Requested Range Not Satisfiable"},
        {417, "Expectation Failed"},
        {418, "I'm a teapot"},
        {421, "Misdirected Request"},
        {422, "Unprocessable Entity"},
        {423, "Locked"},
        {424, "Failed Dependency"},
        {425, "Too Early"},
        {426, "Upgrade Required"},
        {428, "Precondition Required"},
        {429, "Too Many Requests"},
        {431, "Request Header Fields Too Large"},
        {451, "Unavailable For Legal Reasons"},
        {500, "Internal Server Error"},
        {501, "Not Implemented"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
        {504, "Gateway Timeout"},
        {505, "HTTP Version Not Supported"},
        {506, "Variant Also Negotiates"},
        {507, "Insufficient Storage"},
        {508, "Loop Detected"},
        {510, "Not Extended"},
        {511, "Network Authentication Required"},
    };
    for (const auto& [code, reason] : kReasons)
        if (code == status) return reason;
    return {};
}

void CloseIdleConnections() {
    Pool& pool = ThePool();
    CurlShare fresh;
    Pool::ShareAll(fresh);
    // The old share closes its connections and frees their TLS state (each
    // holds a copy of the trusted roots) as it goes.
    pool.share = std::move(fresh);
}

void SetCaFile(std::string path) { ThePool().caFile = std::move(path); }

void SetTlsHandshakeLimit(std::chrono::milliseconds limit) { ThePool().tlsHandshakeLimit = limit; }

namespace {

// Why a request cannot be sent as it is; nullopt when it can.
std::optional<std::string> Refusal(const Request& request) {
    if (std::string err = CheckUrl(request.url); !err.empty()) return err;
    for (const std::string& line : request.headers) {
        // A line break inside a value would smuggle further header lines.
        if (line.find_first_of("\r\n") != std::string::npos)
            return "invalid header field " +
                   text::Quote(std::string_view(line).substr(0, line.find(':')));
    }
    return std::nullopt;
}

// Where the request goes and how: the pool, protocols, redirects, encoding,
// TLS, limits and the request's own header lines.
void SetTransport(CurlEasy& easy, const Request& request, const Pool& pool,
                  const CurlSlist& headers, char* errorBuffer) {
    easy.SetOption(CURLOPT_ERRORBUFFER, errorBuffer);
    easy.SetOption(CURLOPT_SHARE, pool.share.Get());
    easy.SetOption(CURLOPT_NOSIGNAL, 1L);
    easy.SetOption(CURLOPT_URL, request.url.c_str());
    easy.SetOption(CURLOPT_PROTOCOLS_STR, "http,https");
    easy.SetOption(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    easy.SetOption(CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L);
    easy.SetOption(CURLOPT_MAXREDIRS, kMaxRedirects);
    easy.SetOption(CURLOPT_ACCEPT_ENCODING, "gzip");
    easy.SetOption(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    easy.SetOption(CURLOPT_SSL_VERIFYPEER, 1L);
    easy.SetOption(CURLOPT_SSL_VERIFYHOST, 2L);
    if (!pool.caFile.empty()) {
        easy.SetOption(CURLOPT_CAINFO, pool.caFile.c_str());
        easy.SetOption(CURLOPT_CAPATH, static_cast<char*>(nullptr));
    }
    easy.SetOption(CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
    if (request.timeout.count() > 0)
        easy.SetOption(CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
    easy.SetOption(CURLOPT_USERAGENT, kUserAgent.data());  // a literal: NUL-terminated
    easy.SetOption(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    easy.SetOption(CURLOPT_HTTPHEADER, headers.Get());
}

// The method, and the body for any request but a GET without one.
void SetMethodAndBody(CurlEasy& easy, const Request& request) {
    if (request.method == "GET" && request.body.empty()) {
        easy.SetOption(CURLOPT_HTTPGET, 1L);
        return;
    }
    easy.SetOption(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    easy.SetOption(CURLOPT_POSTFIELDS, request.body.data());
    // POST keeps libcurl's own handling (a 301/302/303 turns it into a GET).
    if (request.method != "POST") easy.SetOption(CURLOPT_CUSTOMREQUEST, request.method.c_str());
}

// The callbacks that fill `t`: body, header lines, the TLS handshake's
// start and end, and the progress that enforces its limit.
void SetCallbacks(CurlEasy& easy, Transfer& t) {
    easy.SetOption(CURLOPT_WRITEFUNCTION, OnBody);
    easy.SetOption(CURLOPT_WRITEDATA, &t);
    easy.SetOption(CURLOPT_HEADERFUNCTION, OnHeader);
    easy.SetOption(CURLOPT_HEADERDATA, &t);
    easy.SetOption(CURLOPT_SSL_CTX_FUNCTION, OnSslContext);
    easy.SetOption(CURLOPT_SSL_CTX_DATA, &t);
    easy.SetOption(CURLOPT_PREREQFUNCTION, OnPrerequest);
    easy.SetOption(CURLOPT_PREREQDATA, &t);
    easy.SetOption(CURLOPT_XFERINFOFUNCTION, OnProgress);
    easy.SetOption(CURLOPT_XFERINFODATA, &t);
    easy.SetOption(CURLOPT_NOPROGRESS, 0L);
}

// The response of a transfer that libcurl ended with `code`.
Response FailedResponse(CURLcode code, CurlEasy& easy, const Transfer& t, const char* errorBuffer) {
    Response r;
    if (t.bodyTooLarge) {
        r.error = "response body exceeds the limit of " + std::to_string(t.maxBodyBytes) + " bytes";
    } else if (t.handshakeTimedOut) {
        r.error = "TLS handshake timed out after " + std::to_string(t.tlsHandshakeLimit.count()) +
                  " milliseconds";
    } else if (errorBuffer[0] != '\0') {
        r.error = errorBuffer;
    } else {
        r.error = curl_easy_strerror(code);
    }
    long osErrno = 0;
    if (curl_easy_getinfo(easy.Get(), CURLINFO_OS_ERRNO, &osErrno) != CURLE_OK) osErrno = 0;
    // A handshake that ran out of time met a peer that stalled: a way to the
    // server that is down for a while, as a connection that broke off.
    r.connectionFailed = t.handshakeTimedOut || ConnectionFailure(code, osErrno);
    if (t.bodyTooLarge) {
        r.failure = Failure::BodyTooLarge;
        r.connectionFailed = false;
    } else if (code == CURLE_OPERATION_TIMEDOUT) {
        r.failure = Failure::TimedOut;
    } else if (t.finalHeaders) {
        r.failure = Failure::BodyBroken;
    } else {
        r.failure = Failure::NoAnswer;
    }
    if (t.finalHeaders) {
        r.status = t.status;
        r.reason = t.reason.empty() ? std::string(StandardReason(t.status)) : t.reason;
    }
    return r;
}

// The response of a transfer that completed.
Response CompletedResponse(CurlEasy& easy, Transfer& t, const Request& request) {
    Response r;
    long status = 0;
    curl_easy_getinfo(easy.Get(), CURLINFO_RESPONSE_CODE, &status);
    r.failure = Failure::None;
    r.status = status;
    r.reason =
        t.reason.empty() || t.status != status ? std::string(StandardReason(status)) : t.reason;
    r.body = std::move(t.body);
    r.headers = std::move(t.headers);
    if (!request.followRedirects && status >= 300 && status < 400) {
        char* location = nullptr;
        if (curl_easy_getinfo(easy.Get(), CURLINFO_REDIRECT_URL, &location) == CURLE_OK &&
            location != nullptr)
            r.redirectUrl = location;
    }
    return r;
}

}  // namespace

Response Perform(const Request& request) {
    if (std::optional<std::string> refusal = Refusal(request)) return Failed(std::move(*refusal));

    Pool& pool = ThePool();
    Transfer t;
    t.maxBodyBytes = request.maxBodyBytes;
    t.followRedirects = request.followRedirects;
    t.tlsHandshakeLimit = pool.tlsHandshakeLimit;

    CurlSlist headers;
    for (const std::string& line : request.headers) headers.Append(line);
    // No "Expect: 100-continue" round trip before larger bodies.
    headers.Append("Expect:");
    char errorBuffer[CURL_ERROR_SIZE] = {};

    CurlEasy easy;
    SetTransport(easy, request, pool, headers, errorBuffer);
    SetMethodAndBody(easy, request);
    SetCallbacks(easy, t);

    const CURLcode code = curl_easy_perform(easy.Get());
    return code == CURLE_OK ? CompletedResponse(easy, t, request)
                            : FailedResponse(code, easy, t, errorBuffer);
}

}  // namespace http
