#pragma once
// Delivery of events to Matrix rooms: one login, any number of sends with
// its token, and the logout of that login.

#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "matrix-bot/abort.hpp"
#include "matrix-bot/client.hpp"
#include "modules/config/config.hpp"

namespace matrixbot {

// One login on the homeserver and the sends made with its token. Each request
// is sent again after a 429 or a passing failure, and follows redirects to
// the homeserver's host only, as client.hpp describes. Reads no
// configuration; never throws AbortError. Movable; a session that is still
// logged in when it goes logs out first (Close).
class Session {
  public:
    // A fresh client for account.HomeserverUrl and the login with
    // account.User and account.Password. The error is the failure text: the
    // URL parser's when the URL does not parse, else the login's.
    static tl::expected<Session, std::string> Open(const config::Bot& account,
                                                   DeliveryOptions options = {});

    Session(Session&& other) noexcept;
    Session& operator=(Session&& other) noexcept;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    ~Session();

    // Sends `contentJson` as an m.room.message event into `room`, under a
    // transaction ID of its own that all of its tries keep. The value is the
    // answer's "event_id" (empty when it had none).
    tl::expected<std::string, Failure> Send(std::string_view room, std::string_view contentJson);

    // Logs the login out: its device and token are dropped on the
    // homeserver. A failed logout logs "failed to log out: <failure text>"
    // and changes nothing else. Only the first call logs out.
    void Close();

  private:
    explicit Session(Client client);

    Client client_;
    bool loggedIn_ = true;
};

// The bot's login: Session::Open, whose failure throws AbortError(text) (the
// exit-2 path: the caller lets it pass, its locals released on the way, up to
// main, which ends the process through AbortProcess).
Session LogIn(const config::Bot& account, DeliveryOptions options);

// The bot's delivery of one message: Session::Send; a failure logs "failed
// to send message" and the failure text (one record) and is returned, so
// that the caller can tell a passing failure from a refusal.
tl::expected<void, Failure> SendMessage(Session& session, std::string_view room,
                                        std::string_view contentJson);

}  // namespace matrixbot
