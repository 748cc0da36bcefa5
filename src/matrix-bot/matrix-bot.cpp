// Delivery of events: the client's login, its sends and its logout, and what
// the bot does with each outcome.
#include "matrix-bot/matrix-bot.hpp"

#include <utility>

#include "modules/logger/log.hpp"

namespace matrixbot {

Session::Session(Client client) : client_(std::move(client)) {}

Session::Session(Session&& other) noexcept
    : client_(std::move(other.client_)), loggedIn_(std::exchange(other.loggedIn_, false)) {}

Session& Session::operator=(Session&& other) noexcept {
    if (this != &other) {
        Close();
        client_ = std::move(other.client_);
        loggedIn_ = std::exchange(other.loggedIn_, false);
    }
    return *this;
}

Session::~Session() { Close(); }

tl::expected<Session, std::string> Session::Open(const config::Bot& account,
                                                 DeliveryOptions options) {
    tl::expected<Client, std::string> client = NewClient(account.HomeserverUrl, std::move(options));
    if (!client) return tl::unexpected(std::move(client.error()));
    if (auto login = Login(*client, account.User, account.Password); !login)
        return tl::unexpected(std::move(login.error().text));
    return Session(std::move(*client));
}

tl::expected<std::string, Failure> Session::Send(std::string_view room,
                                                 std::string_view contentJson) {
    const std::string transactionId = NextTransactionId(client_);
    return SendEvent(client_, room, "m.room.message", transactionId, std::string(contentJson));
}

void Session::Close() {
    if (!std::exchange(loggedIn_, false)) return;
    // The login ends here, so the account keeps no device and no live token
    // behind.
    if (auto logout = Logout(client_); !logout)
        logger::Printf("failed to log out: %s", {logout.error().text});
}

Session LogIn(const config::Bot& account, DeliveryOptions options) {
    tl::expected<Session, std::string> session = Session::Open(account, std::move(options));
    if (!session) throw AbortError(std::move(session.error()));
    return std::move(*session);
}

tl::expected<void, Failure> SendMessage(Session& session, std::string_view room,
                                        std::string_view contentJson) {
    tl::expected<std::string, Failure> sent = session.Send(room, contentJson);
    if (sent) return {};
    logger::Println("failed to send message", sent.error().text);
    return tl::unexpected(std::move(sent.error()));
}

}  // namespace matrixbot
