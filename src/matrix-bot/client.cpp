#include "matrix-bot/client.hpp"

#include <strings.h>

#include <algorithm>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "matrix-bot/retry-wish.hpp"
#include "modules/http/http.hpp"
#include "modules/log/log.hpp"
#include "modules/text/json-writer.hpp"
#include "modules/text/text.hpp"

namespace matrixbot {
namespace {

using Json = nlohmann::json;

struct Outcome {
    std::optional<std::string> failure;
    Json body;  // the decoded response object when there is no failure
};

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

// How long a 429 answer asks the client to wait, cut to kRateLimitMaxWait.
std::chrono::milliseconds RateLimitWait(const http::Response& response) {
    using std::chrono::milliseconds;
    const auto maxMs = static_cast<std::uint64_t>(kRateLimitMaxWait.count());
    auto capped = [&](std::uint64_t ms) { return milliseconds(std::min(ms, maxMs)); };

    if (std::optional<double> ms = RetryAfterMsWish(response.body)) {
        // Any number above the cap, infinity included, counts as the cap.
        return *ms >= static_cast<double>(maxMs) ? kRateLimitMaxWait
                                                 : milliseconds(static_cast<std::int64_t>(*ms));
    }
    for (const auto& [name, value] : response.headers) {
        if (!text::EqualsNoCase(name, "Retry-After")) continue;
        // Only the delta-seconds form; an HTTP date counts as no wish.
        if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos) break;
        std::uint64_t seconds = 0;
        for (char c : value) {
            seconds = seconds * 10 + static_cast<std::uint64_t>(c - '0');
            if (seconds > maxMs / 1000) return kRateLimitMaxWait;
        }
        return capped(seconds * 1000);
    }
    return kRateLimitDefaultWait;
}

// The outcome of a request from its final answer.
Outcome Evaluate(const std::string& method, const RequestTarget& target,
                 const http::Response& response) {
    if (!response.Ok()) {
        // The time limit is a transport failure wherever it strikes.
        if (response.failure == http::Failure::BodyTooLarge ||
            response.failure == http::Failure::BodyBroken)
            return {"failed to read response body: " + response.error, {}};
        return {"request error: " + response.error, {}};
    }
    if (response.status < 200 || response.status > 299) {
        auto [errcode, error] = ErrorFields(response.body);
        if (errcode)
            return {logger::Format("failed to %s %s: %s (HTTP %d): %s",
                                   {method, target.path, *errcode, response.status, error}),
                    {}};
        return {logger::Format("failed to %s %s: %d %s",
                               {method, target.path, response.status, response.reason}),
                {}};
    }
    Outcome outcome;
    try {
        outcome.body = Json::parse(response.body);
    } catch (const Json::exception& e) {
        return {Unmarshal(DecoderError(e)), {}};
    }
    if (!outcome.body.is_object())
        return {Unmarshal(std::string("expected a JSON object, got ") + outcome.body.type_name()),
                {}};
    return outcome;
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
    request.timeout = client.timeLimit;
    request.maxBodyBytes = client.answerMaxBytes;
    // The login carries the password: never follow a redirect away from https.
    const std::string scheme = client.baseUrl.scheme.value_or("");
    request.httpsRedirectsOnly = text::EqualsNoCase(scheme, "https");

    // A 429 is sent again unchanged, so a send that the homeserver did take
    // keeps its transaction ID and is not shown twice.
    for (int answers = 1;; ++answers) {
        http::Response response = http::Perform(request);
        if (!response.Ok() || response.status != 429 || answers >= kRateLimitMaxAnswers)
            return Evaluate(method, target, response);
        std::chrono::milliseconds wait = RateLimitWait(response);
        logger::Printf("rate limited by the homeserver (%s %s): trying again in %d ms",
                       {method, target.path, static_cast<long long>(wait.count())});
        client.pause(wait);
    }
}

// Reads an optional string member: absent and null give empty text.
std::optional<std::string> StringMember(const Json& object, const char* name, std::string& out) {
    auto it = object.find(name);
    if (it == object.end() || it->is_null()) return std::nullopt;
    if (!it->is_string())
        return Unmarshal(std::string("\"") + name + "\" is " + it->type_name() + ", not a string");
    out = it->get<std::string>();
    return std::nullopt;
}

}  // namespace

NewClientResult NewClient(std::string_view homeserverUrl, std::chrono::milliseconds timeLimit) {
    NewClientResult result;
    url::ParseResult parsed = url::Parse(homeserverUrl);
    if (!parsed.url) {
        result.error = parsed.error;
        return result;
    }
    if (!parsed.url->scheme) {
        if (parsed.url->authority) {
            parsed.url->scheme = "https";
        } else {
            parsed = url::Parse("https://" + std::string(homeserverUrl));
            if (!parsed.url) {
                result.error = parsed.error;
                return result;
            }
        }
    }
    Client client;
    client.baseUrl = std::move(*parsed.url);
    client.timeLimit = timeLimit;
    result.client = std::move(client);
    return result;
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
    json::ObjectWriter identifier;
    identifier.String("type", "m.id.user");
    if (!user.empty()) identifier.String("user", user);
    json::ObjectWriter body;
    body.String("type", "m.login.password");
    body.Raw("identifier", identifier.Finish());
    if (!password.empty()) body.String("password", password);
    return body.Finish();
}

std::optional<std::string> Login(Client& client, std::string_view user, std::string_view password) {
    Outcome outcome = Execute(client, "POST", BuildRequestTarget(client.baseUrl, {"login"}),
                              LoginBody(user, password));
    if (outcome.failure) return outcome.failure;
    std::string accessToken;
    std::string userId;
    std::string deviceId;
    for (auto [name, out] : {std::pair{"access_token", &accessToken}, std::pair{"user_id", &userId},
                             std::pair{"device_id", &deviceId}}) {
        if (auto failure = StringMember(outcome.body, name, *out)) return failure;
    }
    // "well_known" is ignored: the base URL stays as configured.
    client.accessToken = std::move(accessToken);
    client.userId = std::move(userId);
    client.deviceId = std::move(deviceId);
    return std::nullopt;
}

std::string NextTransactionId(Client& client) {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count();
    ++client.transactionCounter;
    return std::string(kTransactionWord) + "_" + std::to_string(ns) + "_" +
           std::to_string(client.transactionCounter);
}

std::optional<std::string> SendEvent(const Client& client, std::string_view roomID,
                                     std::string_view eventType, std::string_view transactionId,
                                     std::string contentJson, std::string* eventId) {
    Outcome outcome = Execute(
        client, "PUT",
        BuildRequestTarget(client.baseUrl, {"rooms", roomID, "send", eventType, transactionId}),
        std::move(contentJson));
    if (outcome.failure) return outcome.failure;
    std::string answered;
    if (auto failure = StringMember(outcome.body, "event_id", answered)) return failure;
    if (eventId) *eventId = std::move(answered);
    return std::nullopt;
}

}  // namespace matrixbot
