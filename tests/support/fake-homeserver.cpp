#include "support/fake-homeserver.hpp"

namespace testing_support {

Reply JsonReply(int status, std::string json) {
    return Reply{.status = status, .body = std::move(json), .contentType = "application/json"};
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

Reply FakeHomeserver::Answer(const RecordedRequest& request) {
    std::lock_guard lock(mutex_);
    if (request.method == "POST" && request.path.ends_with("/_matrix/client/r0/login")) {
        ++logins_;
        if (loginReply_) return *loginReply_;
        std::string n = std::to_string(logins_);
        return JsonReply(200, "{\"access_token\":\"token-" + n +
                                  "\",\"user_id\":\"@bot:localhost\",\"device_id\":\"DEVICE-" + n +
                                  "\",\"well_known\":{\"m.homeserver\":{\"base_url\":"
                                  "\"https://elsewhere.invalid\"}}}");
    }
    if (request.method == "PUT" &&
        request.path.find("/_matrix/client/r0/rooms/") != std::string::npos &&
        request.path.find("/send/") != std::string::npos) {
        ++sends_;
        if (sendReply_) return *sendReply_;
        return JsonReply(200, "{\"event_id\":\"$event-" + std::to_string(sends_) + "\"}");
    }
    return JsonReply(404, "{\"errcode\":\"M_UNRECOGNIZED\",\"error\":\"Unrecognized request\"}");
}

}  // namespace testing_support
