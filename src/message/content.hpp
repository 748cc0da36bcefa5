#pragma once
// The content of the m.room.message event that announces one news item.

#include <cstddef>
#include <string>
#include <string_view>

#include "message/message.hpp"

namespace message {

// An m.room.message content of message type "m.text", optionally with an
// HTML formatted body (Matrix client-server API).
struct MessageContent {
    std::string msgType;        // "msgtype"
    std::string body;           // "body": the plain-text rendering
    std::string format;         // "format": "org.matrix.custom.html", or empty
    std::string formattedBody;  // "formatted_body": the HTML form, or empty
};

// The most bytes of an event content's JSON text: a homeserver refuses an
// event over 64 KiB, and the event around the content needs some room.
inline constexpr std::size_t kEventContentMaxBytes = 60'000;
// Ends a text that was cut to fit (U+2026 HORIZONTAL ELLIPSIS).
inline constexpr std::string_view kCutMark = "\u2026";

// Composes the message for one item: the HTML form is
// "Thema: <topic> <h4><header></h4><content><br><url>" with "&", "<" and ">"
// of the four texts written as "&amp;", "&lt;", "&gt;" (the texts are plain
// text, their references already decoded) and every line feed written as
// "<br>"; the body is RenderPlainText of that form. Format and formatted
// body are set only when the two differ. Accepts any bytes; never fails.
MessageContent ComposeUncut(std::string_view topic, std::string_view header,
                            std::string_view content, std::string_view url);

// ComposeUncut, made to fit: when the content's JSON text (ContentJson) would
// be longer than `maxJsonBytes`, `content` is cut to its longest prefix that,
// followed by kCutMark, fits; when not even the mark alone fits, `content` is
// left out and `header` is cut the same way (down to the mark alone, which is
// sent even if it does not fit: topic and url are never cut). Prefixes end at
// UTF-8 character boundaries (a byte that is no part of valid UTF-8 counts as
// one character). Time linear in the texts' lengths, times the logarithm of
// `maxJsonBytes`.
MessageContent ComposeMessage(std::string_view topic, std::string_view header,
                              std::string_view content, std::string_view url,
                              std::size_t maxJsonBytes = kEventContentMaxBytes);

// The content as compact JSON: "msgtype" and "body" always, "format" and
// "formatted_body" only when not empty, in this order, strings escaped as
// text::json::Quote does.
std::string ContentJson(const MessageContent& content);

// The event content that announces `message`: its texts composed to fit
// (ComposeMessage), as JSON (ContentJson).
std::string EventContent(const Message& message);

}  // namespace message
