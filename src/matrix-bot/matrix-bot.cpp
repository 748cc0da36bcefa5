#include "matrix-bot/matrix-bot.hpp"

#include "matrix-bot/content.hpp"
#include "modules/config.hpp"
#include "modules/log.hpp"

namespace matrixbot {

void SendMessage(std::string_view roomID, std::string_view topic, std::string_view header,
                 std::string_view content, std::string_view url) {
    SendMessage(DeliveryOptions{}, roomID, topic, header, content, url);
}

void SendMessage(const DeliveryOptions& options, std::string_view roomID, std::string_view topic,
                 std::string_view header, std::string_view content, std::string_view url) {
    const config::Bot bot = config::Cfg.Bot;

    NewClientResult created = NewClient(bot.HomeserverUrl, options.requestTimeLimit);
    if (!created.client) throw AbortError(created.error);
    Client& client = *created.client;
    client.pause = options.pause;
    client.answerMaxBytes = options.homeserverAnswerMaxBytes;

    if (auto failure = Login(client, bot.User, bot.Password)) throw AbortError(*failure);

    MessageContent message = ComposeMessage(topic, header, content, url);
    std::string transactionId = NextTransactionId(client);
    if (auto failure =
            SendEvent(client, roomID, "m.room.message", transactionId, ContentJson(message)))
        logger::Println("failed to send message", *failure);
}

}  // namespace matrixbot
