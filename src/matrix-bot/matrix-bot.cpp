// Delivery of one event: the client's login and send in order, and what the
// bot does with each outcome.
#include "matrix-bot/matrix-bot.hpp"

#include "modules/log/log.hpp"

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
    client.answerMaxBytes = options.homeserverAnswerMaxBytes;

    if (auto failure = Login(client, account.User, account.Password)) {
        delivery.outcome = Delivery::Outcome::NotSent;
        delivery.failure = std::move(*failure);
        return delivery;
    }
    const std::string transactionId = NextTransactionId(client);
    if (auto failure = SendEvent(client, room, "m.room.message", transactionId,
                                 std::string(contentJson), &delivery.eventId)) {
        delivery.outcome = Delivery::Outcome::Refused;
        delivery.failure = std::move(*failure);
    }
    return delivery;
}

void SendMessage(const config::Bot& account, const DeliveryOptions& options, std::string_view room,
                 std::string_view contentJson) {
    Delivery delivery = Deliver(account, options, room, contentJson);
    if (delivery.outcome == Delivery::Outcome::NotSent) throw AbortError(delivery.failure);
    if (delivery.outcome == Delivery::Outcome::Refused)
        logger::Println("failed to send message", delivery.failure);
}

}  // namespace matrixbot
