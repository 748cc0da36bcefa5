// The Matrix client's requests: building each URL and body, sending it
// through the HTTP client, retrying what may pass, following redirects on
// the homeserver's host only, and wording each failure.
#include "matrix-bot/client.hpp"

#include <strings.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>

#include "matrix-bot/retry-after.hpp"
#include "matrix-bot/retry-wish.hpp"
#include "matrix-bot/waits.hpp"
#include "modules/http/http.hpp"
#include "modules/logger/log.hpp"
#include "modules/text/json-writer.hpp"
#include "modules/text/text.hpp"

namespace matrixbot {
namespace {

using Json = nlohmann::json;

// A request's decoded answer object, or why there is none.
using Outcome = tl::expected<Json, Failure>;

Failure Final(std::string text) { return {Failure::Cause::Final, std::move(text)}; }

std::string Unmarshal(std::string_view why) {
    return "failed to unmarshal response body: " + std::string(why);
}

// "errcode" (absent when missing, empty or not a string) and "error" (empty
// when missing or not a string) of an error response.
std::pair<std::optional<std::string>, std::string> ErrorFields(const std::string& body) {
    Json doc = Json::parse(body, nullptr, /*allow_exceptions=*/false);
    if (!doc.is_object()) return {std::nullopt, {}};
    std::optional<std::string> errcode;
    std::string error;
    if (auto it = doc.find("errcode");
        it != doc.end() && it->is_string() && !it->get_ref<const std::string&>().empty())
        errcode = it->get<std::string>();
    if (auto it = doc.find("error"); it != doc.end() && it->is_string())
        error = it->get<std::string>();
    return {errcode, error};
}

// The decoder's error text without any part of the input. The library's text
// names the position and the problem, and then may quote what it read
// ("; last read: '...'", "number overflow parsing '...'"): bytes of the body,
// perhaps of an access token. The text is cut where such a quote begins.
std::string DecoderError(const Json::exception& e) {
    std::string_view text = e.what();
    for (std::string_view quoteStart : {"; last read: ", " parsing '"})
        if (std::size_t at = text.find(quoteStart); at != std::string_view::npos)
            text = text.substr(0, at);
    return std::string(text);
}

// The wait a 429 answer asks for: its "retry_after_ms", else its
// Retry-After header in delta-seconds (an HTTP date counts as none); a
// number too large for milliseconds as milliseconds::max().
std::optional<std::chrono::milliseconds> RateLimitWish(const http::Response& response) {
    using std::chrono::milliseconds;
    constexpr auto kMaxMs = static_cast<double>(std::numeric_limits<milliseconds::rep>::max());
    if (std::optional<double> ms = RetryAfterMsWish(response.body)) {
        // Infinity included.
        return *ms >= kMaxMs ? milliseconds::max() : milliseconds(static_cast<std::int64_t>(*ms));
    }
    for (const auto& [name, value] : response.headers) {
        if (!text::EqualsNoCase(name, "Retry-After")) continue;
        if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos) break;
        return RetryAfterWait(value, timing::WallTime{});
    }
    return std::nullopt;
}

// The wait a passing failure's answer asks for: its Retry-After
// (delta-seconds or an HTTP date, against the client's wall clock).
std::optional<std::chrono::milliseconds> RetryWish(const Client& client,
                                                   const http::Response& response) {
    if (!response.Ok()) return std::nullopt;
    for (const auto& [name, value] : response.headers) {
        if (!text::EqualsNoCase(name, "Retry-After")) continue;
        return RetryAfterWait(value, client.options.clock->WallNow());
    }
    return std::nullopt;
}

// The outcome of a request from its final answer; every failure Final, which
// Execute corrects for the passing ones.
Outcome Evaluate(const std::string& method, const RequestTarget& target,
                 const http::Response& response) {
    if (!response.Ok()) {
        // The time limit is a transport failure wherever it strikes.
        if (response.failure == http::Failure::BodyTooLarge ||
            response.failure == http::Failure::BodyBroken)
            return tl::unexpected(Final("failed to read response body: " + response.error));
        return tl::unexpected(Final("request error: " + response.error));
    }
    if (response.status < 200 || response.status > 299) {
        auto [errcode, error] = ErrorFields(response.body);
        if (errcode)
            return tl::unexpected(
                Final(logger::Format("failed to %s %s: %s (HTTP %d): %s",
                                     {method, target.path, *errcode, response.status, error})));
        return tl::unexpected(Final(logger::Format(
            "failed to %s %s: %d %s", {method, target.path, response.status, response.reason})));
    }
    Json body;
    try {
        body = Json::parse(response.body);
    } catch (const Json::exception& e) {
        return tl::unexpected(Final(Unmarshal(DecoderError(e))));
    }
    if (!body.is_object())
        return tl::unexpected(
            Final(Unmarshal(std::string("expected a JSON object, got ") + body.type_name())));
    return body;
}

bool IsRedirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The port a URL reaches: its own, else its scheme's.
std::string EffectivePort(const url::Url& u) {
    if (u.authority && u.authority->port && !u.authority->port->empty()) {
        std::string_view port = *u.authority->port;
        while (port.size() > 1 && port.front() == '0') port.remove_prefix(1);
        return std::string(port);
    }
    return text::EqualsNoCase(u.scheme.value_or(""), "http") ? "80" : "443";
}

// A request that failed without an answer, with `error` as its transport text.
http::Response NoAnswer(std::string error, http::Failure failure = http::Failure::NoAnswer) {
    http::Response response;
    response.failure = failure;
    response.error = std::move(error);
    return response;
}

// Why the redirect from `from` to `to` is not followed; nullopt when it is:
// the same scheme, host and port, or http to https on the same host. The text
// names the target's host and port, never its path, query or user information.
std::optional<std::string> RefuseRedirect(const std::string& from, const std::string& to) {
    const auto origin = url::Parse(from);
    const auto target = url::Parse(to);
    if (!target || !target->authority || !target->scheme)
        return "refused a redirect that names no host";
    const url::Authority& authority = *target->authority;
    std::string named = authority.host;
    if (authority.port && !authority.port->empty()) named += ":" + *authority.port;
    if (!origin || !origin->authority || !origin->scheme ||
        !text::EqualsNoCase(origin->authority->host, authority.host))
        return "refused a redirect to another host: " + named;
    const std::string& fromScheme = *origin->scheme;
    const std::string& toScheme = *target->scheme;
    const bool toHttps = text::EqualsNoCase(toScheme, "https");
    if (text::EqualsNoCase(fromScheme, "https") && !toHttps)
        return "refused a redirect from https to http: " + named;
    if (text::EqualsNoCase(fromScheme, "http") && toHttps) return std::nullopt;
    if (!text::EqualsNoCase(fromScheme, toScheme) ||
        EffectivePort(*origin) != EffectivePort(*target))
        return "refused a redirect to another host: " + named;
    return std::nullopt;
}

// One try of a request: the exchange, and the redirects to the same host
// after it, each sent with the same method, headers and body. All of them
// share `timeLimit`.
http::Response PerformFollowing(const Client& client, http::Request request,
                                std::chrono::milliseconds timeLimit) {
    const DeliveryOptions& options = client.options;
    const timing::Nanos deadline = options.clock->MonotonicNow() + timeLimit;
    for (int redirects = 0;; ++redirects) {
        const timing::Nanos left = deadline - options.clock->MonotonicNow();
        if (left <= timing::Nanos::zero())
            return NoAnswer("Operation timed out after " + std::to_string(timeLimit.count()) +
                                " milliseconds while following redirects",
                            http::Failure::TimedOut);
        request.timeout = std::max(std::chrono::milliseconds(1),
                                   std::chrono::ceil<std::chrono::milliseconds>(left));
        http::Response response = http::Perform(request);
        if (!response.Ok() || !IsRedirect(response.status) || response.redirectUrl.empty())
            return response;
        if (redirects >= options.redirectsMax)
            return NoAnswer("Maximum (" + std::to_string(options.redirectsMax) +
                            ") redirects followed");
        if (auto refusal = RefuseRedirect(request.url, response.redirectUrl))
            return NoAnswer(std::move(*refusal));
        request.url = std::move(response.redirectUrl);
    }
}

// A failure that may pass: the homeserver, or the way to it, is down for a
// while.
bool Passing(const http::Response& response) {
    if (response.Ok())
        return response.status == 500 || response.status == 502 || response.status == 503 ||
               response.status == 504;
    switch (response.failure) {
        case http::Failure::TimedOut:
            return true;
        case http::Failure::NoAnswer:
        case http::Failure::BodyBroken:
            return response.connectionFailed;
        default:
            return false;
    }
}

Outcome Execute(const Client& client, const std::string& method, const RequestTarget& target,
                std::string body) {
    http::Request request;
    request.method = method;
    request.url = target.url;
    request.headers = {"User-Agent: " + std::string(http::kUserAgent),
                       "Content-Type: application/json"};
    if (!client.accessToken.empty())
        request.headers.push_back("Authorization: Bearer " + client.accessToken);
    request.body = std::move(body);
    request.maxBodyBytes = client.options.homeserverAnswerMaxBytes;
    // The client follows redirects itself, to the homeserver's host only.
    request.followRedirects = false;

    // A request is sent again unchanged, so a send that the homeserver did
    // take keeps its transaction ID and is not shown twice.
    const DeliveryOptions& options = client.options;
    int rateLimited = 0;
    int failures = 0;
    std::chrono::milliseconds waited{0};
    // With a limit on the whole request: the time it has left, which bounds
    // each try, and whether a wait leaves time for a try after it.
    const timing::Nanos started = options.clock->MonotonicNow();
    const bool bounded = options.requestTotalTimeLimit > std::chrono::milliseconds::zero();
    const auto left = [&] {
        return started + options.requestTotalTimeLimit - options.clock->MonotonicNow();
    };
    const auto fits = [&](std::chrono::milliseconds wait) { return !bounded || wait < left(); };
    for (;;) {
        std::chrono::milliseconds tryLimit = options.requestTimeLimit;
        if (bounded)
            tryLimit = std::clamp(std::chrono::ceil<std::chrono::milliseconds>(left()),
                                  std::chrono::milliseconds(1), tryLimit);
        http::Response response = PerformFollowing(client, request, tryLimit);
        Outcome outcome = Evaluate(method, target, response);
        if (outcome) return outcome;
        const bool limited = response.Ok() && response.status == 429;
        if (!limited && !Passing(response)) return outcome;
        outcome.error().cause = Failure::Cause::Passing;
        if (limited ? ++rateLimited >= kRateLimitMaxAnswers : ++failures >= kRetryMaxTries)
            return outcome;
        // All the waits of the request, after 429s and after passing
        // failures, share its budget; a wait past it fails the request now.
        const std::optional<std::chrono::milliseconds> wait =
            limited ? WaitBeforeNextTry(RateLimitWish(response), kRateLimitDefaultWait,
                                        options.retryWaitsTimeLimit - waited)
                    : WaitBeforeNextTry(
                          RetryWish(client, response),
                          DoublingWait(failures, kRetryFirstWait, options.retryWaitsTimeLimit),
                          options.retryWaitsTimeLimit - waited);
        if (!wait || !fits(*wait)) return outcome;
        waited += *wait;
        const auto ms = static_cast<long long>(wait->count());
        if (limited) {
            logger::Printf("rate limited by the homeserver (%s %s): trying again in %d ms",
                           {method, target.path, ms});
        } else {
            std::string_view reason = outcome.error().text;
            const std::string ownPrefix = "failed to " + method + " " + target.path + ": ";
            if (reason.starts_with(ownPrefix)) reason.remove_prefix(ownPrefix.size());
            logger::Printf("homeserver request failed (%s %s): %s: trying again in %d ms",
                           {method, target.path, reason, ms});
        }
        options.pause(*wait);
    }
}

// Reads an optional string member: absent and null give empty text.
tl::expected<std::string, Failure> StringMember(const Json& object, const char* name) {
    auto it = object.find(name);
    if (it == object.end() || it->is_null()) return std::string();
    if (!it->is_string())
        return tl::unexpected(Final(
            Unmarshal(std::string("\"") + name + "\" is " + it->type_name() + ", not a string")));
    return it->get<std::string>();
}

}  // namespace

tl::expected<Client, std::string> NewClient(std::string_view homeserverUrl,
                                            DeliveryOptions options) {
    auto parsed = url::Parse(homeserverUrl);
    if (parsed && !parsed->scheme) {
        if (parsed->authority)
            parsed->scheme = "https";
        else
            parsed = url::Parse("https://" + std::string(homeserverUrl));
    }
    if (!parsed) return tl::unexpected(std::move(parsed.error()));
    Client client;
    client.baseUrl = std::move(*parsed);
    client.options = std::move(options);
    return client;
}

RequestTarget BuildRequestTarget(const url::Url& base,
                                 std::initializer_list<std::string_view> segments) {
    std::string path = base.path;
    if (path.ends_with('/')) path.pop_back();
    RequestTarget target;
    target.path = url::PercentDecode(path).value_or(path);
    auto append = [&](std::string_view segment) {
        path += '/';
        path += url::EscapePathSegment(segment);
        target.path += '/';
        target.path += segment;
    };
    for (std::string_view prefix : {"_matrix", "client", "r0"}) append(prefix);
    for (std::string_view segment : segments) append(segment);

    url::Url u;
    u.scheme = base.scheme;
    u.authority = base.authority;
    u.path = std::move(path);
    if (base.query) {
        std::string query = url::EncodeQuery(url::ParseQuery(*base.query));
        if (!query.empty()) u.query = std::move(query);
    }
    target.url = url::Serialize(u);
    return target;
}

std::string LoginBody(std::string_view user, std::string_view password) {
    text::json::ObjectWriter identifier;
    identifier.String("type", "m.id.user");
    if (!user.empty()) identifier.String("user", user);
    text::json::ObjectWriter body;
    body.String("type", "m.login.password");
    body.Raw("identifier", identifier.Finish());
    if (!password.empty()) body.String("password", password);
    return body.Finish();
}

tl::expected<void, Failure> Login(Client& client, std::string_view user,
                                  std::string_view password) {
    Outcome outcome = Execute(client, "POST", BuildRequestTarget(client.baseUrl, {"login"}),
                              LoginBody(user, password));
    if (!outcome) return tl::unexpected(std::move(outcome.error()));
    // "user_id" and "device_id" must be strings when they are there; nothing
    // reads them.
    std::string accessToken;
    for (const char* name : {"access_token", "user_id", "device_id"}) {
        tl::expected<std::string, Failure> member = StringMember(*outcome, name);
        if (!member) return tl::unexpected(std::move(member.error()));
        if (name == std::string_view("access_token")) accessToken = std::move(*member);
    }
    // No send without a token: it would go out unauthenticated and be refused.
    if (accessToken.empty()) {
        auto it = outcome->find("access_token");
        bool present = it != outcome->end() && !it->is_null();
        return tl::unexpected(Final(
            Unmarshal(present ? "\"access_token\" is empty" : "\"access_token\" is missing")));
    }
    // "well_known" is ignored: the base URL stays as configured.
    client.accessToken = std::move(accessToken);
    return {};
}

std::string NextTransactionId(Client& client) {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                  client.options.clock->WallNow().time_since_epoch())
                  .count();
    ++client.transactionCounter;
    return std::string(kTransactionWord) + "_" + std::to_string(ns) + "_" +
           std::to_string(client.transactionCounter);
}

tl::expected<std::string, Failure> SendEvent(const Client& client, std::string_view roomID,
                                             std::string_view eventType,
                                             std::string_view transactionId,
                                             std::string contentJson) {
    Outcome outcome = Execute(
        client, "PUT",
        BuildRequestTarget(client.baseUrl, {"rooms", roomID, "send", eventType, transactionId}),
        std::move(contentJson));
    if (!outcome) return tl::unexpected(std::move(outcome.error()));
    // A 2xx says the homeserver took the event, whatever else the answer holds.
    if (auto it = outcome->find("event_id"); it != outcome->end() && it->is_string())
        return it->get<std::string>();
    return std::string();
}

tl::expected<void, Failure> Logout(const Client& client) {
    Outcome outcome = Execute(client, "POST", BuildRequestTarget(client.baseUrl, {"logout"}), "{}");
    if (!outcome) return tl::unexpected(std::move(outcome.error()));
    return {};
}

}  // namespace matrixbot
