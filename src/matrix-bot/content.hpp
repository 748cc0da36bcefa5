#pragma once
// The content of the m.room.message event that announces one news item.

#include <string>
#include <string_view>

namespace matrixbot {

// An m.room.message content of message type "m.text", optionally with an
// HTML formatted body (Matrix client-server API).
struct MessageContent {
    std::string MsgType;        // "msgtype"
    std::string Body;           // "body": the plain-text rendering
    std::string Format;         // "format": "org.matrix.custom.html", or empty
    std::string FormattedBody;  // "formatted_body": the HTML form, or empty
};

// Composes the message for one item: the HTML form is
// "Thema: <topic> <h4><header></h4><content><br><url>" with "&", "<" and ">"
// of the four texts written as "&amp;", "&lt;", "&gt;" (the texts are plain
// text, their references already decoded) and every line feed written as
// "<br>"; the body is RenderPlainText of that form. Format and formatted
// body are set only when the two differ. Accepts any bytes; never fails.
MessageContent ComposeMessage(std::string_view topic, std::string_view header,
                              std::string_view content, std::string_view url);

// The content as compact JSON: "msgtype" and "body" always, "format" and
// "formatted_body" only when not empty, in this order, strings escaped as
// json::Quote does.
std::string ContentJson(const MessageContent& content);

}  // namespace matrixbot
