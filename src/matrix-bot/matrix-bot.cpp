// Delivery of one event: the client's login, send and logout in order, and
// what the bot does with each outcome.
#include "matrix-bot/matrix-bot.hpp"

#include "modules/logger/log.hpp"

namespace matrixbot {

Delivery Deliver(const config::Bot& account, const DeliveryOptions& options, std::string_view room,
                 std::string_view contentJson) {
    Delivery delivery;
    NewClientResult created = NewClient(account.HomeserverUrl, options.requestTimeLimit);
    if (!created.client) {
        delivery.outcome = Delivery::Outcome::NotSent;
        delivery.failure = std::move(created.error);
        return delivery;
    }
    Client& client = *created.client;
    client.pause = options.pause;
    client.clock = options.clock;
    client.answerMaxBytes = options.homeserverAnswerMaxBytes;
    client.retryWaitsTimeLimit = options.retryWaitsTimeLimit;

    if (auto failure = Login(client, account.User, account.Password)) {
        delivery.outcome = Delivery::Outcome::NotSent;
        delivery.failure = std::move(*failure);
        return delivery;
    }

    std::string transactionId = NextTransactionId(client);
    SendResult sent =
        SendEvent(client, room, "m.room.message", transactionId, std::string(contentJson));
    if (sent.failure) {
        delivery.outcome = Delivery::Outcome::Refused;
        delivery.failure = std::move(*sent.failure);
    } else {
        delivery.eventId = std::move(sent.eventId);
    }

    // Every message's login ends here, so the account keeps no device and no
    // live token behind.
    if (auto failure = Logout(client)) logger::Printf("failed to log out: %s", {*failure});
    return delivery;
}

void SendMessage(const config::Bot& account, const DeliveryOptions& options, std::string_view room,
                 std::string_view contentJson) {
    Delivery delivery = Deliver(account, options, room, contentJson);
    switch (delivery.outcome) {
        case Delivery::Outcome::NotSent:
            throw AbortError(std::move(delivery.failure));
        case Delivery::Outcome::Refused:
            logger::Println("failed to send message", delivery.failure);
            return;
        case Delivery::Outcome::Delivered:
            return;
    }
}

}  // namespace matrixbot
