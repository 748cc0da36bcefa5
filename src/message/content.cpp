// Composing a news item's event content (its HTML form and plain-text body)
// and writing it as JSON.
#include "message/content.hpp"

#include "message/plain-text.hpp"
#include "modules/text/json-writer.hpp"
#include "modules/text/text.hpp"

namespace message {
namespace {

// Scraped texts arrive with the page's character references decoded, so
// they are escaped to stay text: otherwise a "<" would open markup again
// and an "&reg" would turn into a sign.
void AppendEscaped(std::string& out, std::string_view text) {
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                out += c;
        }
    }
}

}  // namespace

MessageContent ComposeUncut(std::string_view topic, std::string_view header,
                            std::string_view content, std::string_view url) {
    std::string filled = "Thema: ";
    AppendEscaped(filled, topic);
    filled += " <h4>";
    AppendEscaped(filled, header);
    filled += "</h4>";
    AppendEscaped(filled, content);
    filled += "<br>";
    AppendEscaped(filled, url);

    std::string htmlForm = text::ReplaceByte(filled, '\n', "<br>");

    MessageContent message{"m.text", RenderPlainText(htmlForm), {}, {}};
    if (message.body != htmlForm) {
        message.format = "org.matrix.custom.html";
        message.formattedBody = std::move(htmlForm);
    }
    return message;
}

std::string ContentJson(const MessageContent& content) {
    text::json::ObjectWriter writer;
    writer.String("msgtype", content.msgType).String("body", content.body);
    if (!content.format.empty()) writer.String("format", content.format);
    if (!content.formattedBody.empty()) writer.String("formatted_body", content.formattedBody);
    return writer.Finish();
}

std::string EventContent(const Message& message) {
    return ContentJson(ComposeMessage(message.topic, message.header, message.content, message.url));
}

}  // namespace message
