#pragma once
// A Matrix homeserver for tests, over HTTPS on 127.0.0.1: it answers the
// password login (POST .../_matrix/client/r0/login) and sending a room event
// (PUT .../_matrix/client/r0/rooms/<room>/send/<type>/<txn>) below any base
// path, and records every request. By default login N (from 1) answers
// {"access_token":"token-N","user_id":"@bot:localhost","device_id":"DEVICE-N",...}
// and send N answers {"event_id":"$event-N"}; anything else gets 404
// M_UNRECOGNIZED.

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/https-server.hpp"

namespace testing_support {

// A reply with a JSON body.
Reply JsonReply(int status, std::string json);

class FakeHomeserver {
  public:
    FakeHomeserver();

    // From now on every login (send) gets this reply instead of the default.
    void SetLoginReply(Reply reply);
    void SetSendReply(Reply reply);

    // "https://127.0.0.1:<port>" followed by `pathAndQuery`: a HomeserverUrl.
    std::string Url(std::string_view pathAndQuery = "") const { return server_.Url(pathAndQuery); }
    std::vector<RecordedRequest> Requests() const { return server_.Requests(); }
    void ClearRequests() { server_.ClearRequests(); }
    std::size_t ConnectionCount() const { return server_.ConnectionCount(); }

  private:
    Reply Answer(const RecordedRequest& request);

    std::mutex mutex_;
    std::optional<Reply> loginReply_;
    std::optional<Reply> sendReply_;
    int logins_ = 0;
    int sends_ = 0;
    HttpsServer server_;  // last: stops before the members its handler uses go
};

}  // namespace testing_support
