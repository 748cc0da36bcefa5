// A Matrix homeserver for tests: login and send replies, queued or rate
// limited, over the HTTPS test server.
#include "support/fake-homeserver.hpp"

namespace testing_support {

// Picks the reply to each request the HTTPS server hands over, from queues, fixed replies, rate
// limit buckets and counters. Tests change that state through the setters while Answer reads and
// updates it, so both sides take mutex_. A request that meets a queued reply never reaches its
// bucket, and buckets refill only through PassTime, which the pause from TimePassingPause also
// calls.
Reply JsonReply(int status, std::string json) {
    return Reply{.status = status, .body = std::move(json), .contentType = "application/json"};
}

Reply RateLimitedReply(std::chrono::milliseconds wait, RetryHint hint) {
    // The object stays open here so that the optional wait can be appended before the closing
    // brace.
    std::string body = R"({"errcode":"M_LIMIT_EXCEEDED","error":"Too Many Requests")";
    if (hint == RetryHint::BodyMilliseconds || hint == RetryHint::BodyAndHeader)
        body += ",\"retry_after_ms\":" + std::to_string(wait.count());
    body += "}";
    Reply reply = JsonReply(429, std::move(body));
    if (hint == RetryHint::HeaderSeconds || hint == RetryHint::BodyAndHeader)
        reply.headers.emplace_back("Retry-After", std::to_string((wait.count() + 999) / 1000));
    return reply;
}

std::optional<Reply> FakeHomeserver::Bucket::Take() {
    if (available > 0) {
        --available;
        return std::nullopt;
    }
    // Time already passed counts towards the wait: with an interval of 330 s and 100 s gone, 230 s
    // remain.
    auto wait = limit.interval - sinceRefill;
    // Round up, so that waiting as long as asked always suffices.
    return RateLimitedReply(std::chrono::ceil<std::chrono::milliseconds>(wait), limit.hint);
}

void FakeHomeserver::Bucket::Pass(std::chrono::nanoseconds duration) {
    // A full bucket gathers no time, so a long idle spell cannot earn requests beyond the burst.
    if (available >= limit.burst) return;
    sinceRefill += duration;
    // One call may refill several requests and keeps the rest: 700 s at an interval of 330 s adds
    // two and leaves 40 s towards the third.
    while (sinceRefill >= limit.interval && available < limit.burst) {
        ++available;
        sinceRefill -= limit.interval;
    }
    if (available >= limit.burst) sinceRefill = std::chrono::nanoseconds::zero();
}

FakeHomeserver::FakeHomeserver()
    : server_([this](const RecordedRequest& request) { return Answer(request); }) {}

void FakeHomeserver::SetLoginReply(Reply reply) {
    std::lock_guard lock(mutex_);
    loginReply_ = std::move(reply);
}

void FakeHomeserver::SetSendReply(Reply reply) {
    std::lock_guard lock(mutex_);
    sendReply_ = std::move(reply);
}

void FakeHomeserver::QueueLoginReplies(std::vector<Reply> replies) {
    std::lock_guard lock(mutex_);
    // Appends, so replies left from an earlier call still go out first.
    for (Reply& reply : replies) loginQueue_.push_back(std::move(reply));
}

void FakeHomeserver::QueueSendReplies(std::vector<Reply> replies) {
    std::lock_guard lock(mutex_);
    for (Reply& reply : replies) sendQueue_.push_back(std::move(reply));
}

void FakeHomeserver::SetLogoutReply(Reply reply) {
    std::lock_guard lock(mutex_);
    logoutReply_ = std::move(reply);
}

void FakeHomeserver::QueueLogoutReplies(std::vector<Reply> replies) {
    std::lock_guard lock(mutex_);
    for (Reply& reply : replies) logoutQueue_.push_back(std::move(reply));
}

void FakeHomeserver::LimitLogins(RateLimit limit) {
    std::lock_guard lock(mutex_);
    // Replaces any earlier bucket, so a second call restores the full burst and drops the time
    // gathered so far.
    loginLimit_ = Bucket{.limit = limit, .available = limit.burst};
}

void FakeHomeserver::LimitSends(RateLimit limit) {
    std::lock_guard lock(mutex_);
    sendLimit_ = Bucket{.limit = limit, .available = limit.burst};
}

void FakeHomeserver::PassTime(std::chrono::nanoseconds duration) {
    std::lock_guard lock(mutex_);
    for (auto* bucket : {&loginLimit_, &sendLimit_})
        if (*bucket) (*bucket)->Pass(duration);
}

std::function<void(std::chrono::nanoseconds)> FakeHomeserver::TimePassingPause() {
    return [this](std::chrono::nanoseconds duration) {
        {
            // The inner scope releases mutex_ before PassTime locks it again; a std::mutex locked
            // twice by one thread would deadlock.
            std::lock_guard lock(mutex_);
            pauses_.push_back(duration);
        }
        PassTime(duration);
    };
}

std::vector<std::chrono::nanoseconds> FakeHomeserver::Pauses() const {
    std::lock_guard lock(mutex_);
    return pauses_;
}

int FakeHomeserver::LimitedAnswers() const {
    std::lock_guard lock(mutex_);
    return limitedAnswers_;
}

// Takes no lock itself: Answer calls it with mutex_ already held.
std::optional<Reply> FakeHomeserver::Limited(std::optional<Bucket>& bucket) {
    if (!bucket) return std::nullopt;
    std::optional<Reply> reply = bucket->Take();
    if (reply) ++limitedAnswers_;
    return reply;
}

Reply FakeHomeserver::Answer(const RecordedRequest& request) {
    std::lock_guard lock(mutex_);
    if (request.method == "POST" && request.path.ends_with("/_matrix/client/r0/login")) {
        // Counted before any reply is chosen, so queued and limited logins use up numbers too:
        // after one queued failure, the first default answer carries token-2.
        ++logins_;
        if (!loginQueue_.empty()) {
            Reply reply = std::move(loginQueue_.front());
            loginQueue_.pop_front();
            return reply;
        }
        if (auto limited = Limited(loginLimit_)) return *limited;
        // Returned as a copy, so the same reply is there for the next login.
        if (loginReply_) return *loginReply_;
        std::string n = std::to_string(logins_);
        // The well_known address differs from the fake's own, and .invalid names never resolve, so
        // a client that switched to it would fail to connect.
        return JsonReply(200, "{\"access_token\":\"token-" + n +
                                  "\",\"user_id\":\"@bot:localhost\",\"device_id\":\"DEVICE-" + n +
                                  "\",\"well_known\":{\"m.homeserver\":{\"base_url\":"
                                  "\"https://elsewhere.invalid\"}}}");
    }
    if (request.method == "GET" && request.path.ends_with("/_matrix/client/r0/login"))
        return JsonReply(200, R"({"flows":[{"type":"m.login.password"}]})");
    if (request.method == "POST" && request.path.ends_with("/_matrix/client/r0/logout")) {
        if (!logoutQueue_.empty()) {
            Reply reply = std::move(logoutQueue_.front());
            logoutQueue_.pop_front();
            return reply;
        }
        if (logoutReply_) return *logoutReply_;
        return JsonReply(200, "{}");
    }
    // The path is searched, not matched at its end, because the event type and transaction ID
    // follow "/send/".
    if (request.method == "PUT" &&
        request.path.find("/_matrix/client/r0/rooms/") != std::string::npos &&
        request.path.find("/send/") != std::string::npos) {
        ++sends_;
        if (!sendQueue_.empty()) {
            Reply reply = std::move(sendQueue_.front());
            sendQueue_.pop_front();
            return reply;
        }
        // As with logins, a limited send has already raised sends_, so the event IDs can skip
        // numbers.
        if (auto limited = Limited(sendLimit_)) return *limited;
        if (sendReply_) return *sendReply_;
        return JsonReply(200, "{\"event_id\":\"$event-" + std::to_string(sends_) + "\"}");
    }
    return JsonReply(404, "{\"errcode\":\"M_UNRECOGNIZED\",\"error\":\"Unrecognized request\"}");
}

}  // namespace testing_support
