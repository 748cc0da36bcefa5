// Delivery of one event: client, login and send, and the bot's handling of
// what became of it.

#include "matrix-bot/matrix-bot.hpp"

#include "modules/log/log.hpp"

namespace matrixbot {

Delivery Deliver(const config::Bot& account, const DeliveryOptions& options, std::string_view room,
                 std::string_view contentJson) {
    NewClientResult created = NewClient(account.HomeserverUrl, options.requestTimeLimit);
    if (!created.client) return {Delivery::Outcome::NotSent, "", created.error};
    Client& client = *created.client;
    client.pause = options.pause;
    client.answerMaxBytes = options.homeserverAnswerMaxBytes;

    if (auto failure = Login(client, account.User, account.Password))
        return {Delivery::Outcome::NotSent, "", *failure};

    std::string transactionId = NextTransactionId(client);
    if (auto failure =
            SendEvent(client, room, "m.room.message", transactionId, std::string(contentJson)))
        return {Delivery::Outcome::Refused, "", *failure};
    return {};
}

void SendMessage(const config::Bot& account, const DeliveryOptions& options, std::string_view room,
                 std::string_view contentJson) {
    Delivery delivery = Deliver(account, options, room, contentJson);
    if (delivery.outcome == Delivery::Outcome::NotSent) throw AbortError(delivery.failure);
    if (delivery.outcome == Delivery::Outcome::Refused)
        logger::Println("failed to send message", delivery.failure);
}

}  // namespace matrixbot
