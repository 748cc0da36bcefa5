#pragma once
// A Matrix homeserver for tests, over HTTPS on 127.0.0.1: it answers the
// password login (POST .../_matrix/client/r0/login), sending a room event
// (PUT .../_matrix/client/r0/rooms/<room>/send/<type>/<txn>) and the logout
// (POST .../_matrix/client/r0/logout) below any base path, and records every
// request. By default login N (from 1, counting every login request) answers
// {"access_token":"token-N","user_id":"@bot:localhost","device_id":"DEVICE-N",...},
// send N (counting every send request) answers {"event_id":"$event-N"} and
// every logout answers {}. A GET of the login path answers 200 with the
// login flows, as real homeservers do (and no token); anything else gets 404
// M_UNRECOGNIZED.
//
// What a logout gets: the next reply queued with QueueLogoutReplies, else
// the one given to SetLogoutReply, else {}.
//
// What a login (send) gets, first match wins:
//   1. the next reply queued with QueueLoginReplies (QueueSendReplies);
//   2. a 429 when LimitLogins (LimitSends) is in force and the request is over
//      the limit;
//   3. the reply given to SetLoginReply (SetSendReply);
//   4. the default above.
//
// Rate limits run on the fake's own clock, which only PassTime moves. Give
// the code under test a pause that passes time instead of sleeping:
//
//   homeserver.LimitLogins({.burst = 5, .interval = std::chrono::seconds(330)});
//   matrixbot::DeliveryOptions options{.pause = homeserver.TimePassingPause()};
//
// Then the first 5 logins get through, the 6th answers 429 with
// "retry_after_ms":330000, and once the code has paused that long the next
// login gets through. Every pause counts, whoever calls it (a page check's
// pause between items as well), so the fake sees the time the code would
// have spent.

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/https-server.hpp"

namespace testing_support {

// A reply with a JSON body.
Reply JsonReply(int status, std::string json);

// How a 429 of RateLimitedReply names the wait.
enum class RetryHint {
    BodyAndHeader,     // both of the next two, as Synapse answers
    BodyMilliseconds,  // "retry_after_ms": the wait in ms, in the JSON body
    HeaderSeconds,     // a Retry-After header: the wait in seconds, rounded up
    None,              // neither
};

// 429 {"errcode":"M_LIMIT_EXCEEDED","error":"Too Many Requests"} with the
// wait named as `hint` says.
Reply RateLimitedReply(std::chrono::milliseconds wait, RetryHint hint = RetryHint::BodyAndHeader);

// A homeserver's rate limit on one kind of request: `burst` requests get
// through at once, then one more for each `interval` that passes (up to
// `burst` again). A request over the limit answers RateLimitedReply with the
// time until the next one gets through, and does not count.
struct RateLimit {
    int burst = 5;
    std::chrono::milliseconds interval = std::chrono::seconds(330);
    RetryHint hint = RetryHint::BodyAndHeader;
};

class FakeHomeserver {
  public:
    FakeHomeserver();

    // From now on every login (send) gets this reply instead of the default.
    void SetLoginReply(Reply reply);
    void SetSendReply(Reply reply);

    // The next logins (sends) get these replies, one each, in order.
    void QueueLoginReplies(std::vector<Reply> replies);
    void QueueSendReplies(std::vector<Reply> replies);
    void SetLogoutReply(Reply reply);
    void QueueLogoutReplies(std::vector<Reply> replies);

    // Puts logins (sends) under a rate limit, with all of its burst available.
    void LimitLogins(RateLimit limit);
    void LimitSends(RateLimit limit);
    // Moves the fake's clock forward.
    void PassTime(std::chrono::nanoseconds duration);
    // A pause for the code under test: it records the duration and passes
    // that much time. It refers to this homeserver, which must outlive it.
    std::function<void(std::chrono::nanoseconds)> TimePassingPause();
    // The durations of the calls of TimePassingPause's pauses, in order.
    std::vector<std::chrono::nanoseconds> Pauses() const;
    // The number of 429 answers the rate limits gave (queued replies not counted).
    int LimitedAnswers() const;

    // "https://127.0.0.1:<port>" followed by `pathAndQuery`: a HomeserverUrl.
    std::string Url(std::string_view pathAndQuery = "") const { return server_.Url(pathAndQuery); }
    std::vector<RecordedRequest> Requests() const { return server_.Requests(); }
    void ClearRequests() { server_.ClearRequests(); }
    std::size_t ConnectionCount() const { return server_.ConnectionCount(); }

  private:
    struct Bucket {
        RateLimit limit;
        int available = 0;
        std::chrono::nanoseconds sinceRefill{0};  // time passed towards the next request

        // nullopt when the request gets through (and is counted), else the 429.
        std::optional<Reply> Take();
        void Pass(std::chrono::nanoseconds duration);
    };

    Reply Answer(const RecordedRequest& request);
    std::optional<Reply> Limited(std::optional<Bucket>& bucket);

    mutable std::mutex mutex_;
    std::optional<Reply> loginReply_;
    std::optional<Reply> sendReply_;
    std::deque<Reply> loginQueue_;
    std::deque<Reply> sendQueue_;
    std::optional<Reply> logoutReply_;
    std::deque<Reply> logoutQueue_;
    std::optional<Bucket> loginLimit_;
    std::optional<Bucket> sendLimit_;
    std::vector<std::chrono::nanoseconds> pauses_;
    int limitedAnswers_ = 0;
    int logins_ = 0;
    int sends_ = 0;
    HttpsServer server_;  // last: stops before the members its handler uses go
};

}  // namespace testing_support
