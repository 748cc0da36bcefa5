#include "matrix-bot/matrix-bot.hpp"

#include "matrix-bot/content.hpp"
#include "modules/config/config.hpp"
#include "modules/log/log.hpp"

namespace matrixbot {

void SendMessage(const Message& message) { SendMessage(DeliveryOptions{}, message); }

void SendMessage(const DeliveryOptions& options, const Message& message) {
    const config::Bot bot = config::Cfg.Bot;

    NewClientResult created = NewClient(bot.HomeserverUrl, options.requestTimeLimit);
    if (!created.client) throw AbortError(created.error);
    Client& client = *created.client;
    client.pause = options.pause;
    client.answerMaxBytes = options.homeserverAnswerMaxBytes;

    if (auto failure = Login(client, bot.User, bot.Password)) throw AbortError(*failure);

    const MessageContent content =
        ComposeMessage(message.topic, message.header, message.content, message.url);
    std::string transactionId = NextTransactionId(client);
    if (auto failure =
            SendEvent(client, message.room, "m.room.message", transactionId, ContentJson(content)))
        logger::Println("failed to send message", *failure);
}

}  // namespace matrixbot
