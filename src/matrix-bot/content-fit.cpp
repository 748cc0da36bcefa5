// Cutting a message's texts so that its event content fits a homeserver's
// event limit.
#include <optional>
#include <string>
#include <vector>

#include "matrix-bot/content.hpp"
#include "modules/utf8.hpp"

namespace matrixbot {
namespace {

// The offsets at which `text` may be cut, ascending from 0: every UTF-8
// character boundary up to `maxBytes` (a byte that is no part of valid UTF-8
// is a character of its own, as the JSON writer reads it).
std::vector<std::size_t> CutPoints(std::string_view text, std::size_t maxBytes) {
    std::vector<std::size_t> points{0};
    std::size_t at = 0;
    while (at < text.size()) {
        char32_t cp = 0;
        std::size_t n = utf8::DecodeOne(text.substr(at), cp);
        at += n == 0 ? 1 : n;
        if (at > maxBytes) break;
        points.push_back(at);
    }
    return points;
}

std::string WithCutMark(std::string_view text, std::size_t length) {
    std::string cut(text.substr(0, length));
    cut += kCutMark;
    return cut;
}

// The message with `text` (one of its texts, placed by `compose`) cut to its
// longest prefix that, followed by the mark, fits in `maxJsonBytes`; nullopt
// when not even the mark alone fits. The JSON text grows with every character
// added to the prefix (the formatted body holds each one), so the longest
// prefix is found by bisection; and a prefix longer than `maxJsonBytes` bytes
// never fits, so no composition is longer than that plus the other texts.
template <typename Compose>
std::optional<MessageContent> CutToFit(std::string_view text, std::size_t maxJsonBytes,
                                       const Compose& compose) {
    auto fitting = [&](std::size_t length) -> std::optional<MessageContent> {
        MessageContent message = compose(WithCutMark(text, length));
        if (ContentJson(message).size() > maxJsonBytes) return std::nullopt;
        return message;
    };
    std::optional<MessageContent> best = fitting(0);
    if (!best) return std::nullopt;
    const std::vector<std::size_t> points = CutPoints(text, maxJsonBytes);
    std::size_t lo = 0;                 // index of the longest prefix known to fit
    std::size_t hi = points.size();     // first index known not to fit (or the end)
    while (hi - lo > 1) {
        std::size_t mid = lo + (hi - lo) / 2;
        if (auto message = fitting(points[mid])) {
            lo = mid;
            best = std::move(message);
        } else {
            hi = mid;
        }
    }
    return best;
}

}  // namespace

MessageContent ComposeMessage(std::string_view topic, std::string_view header,
                              std::string_view content, std::string_view url,
                              std::size_t maxJsonBytes) {
    // A content text longer than the limit cannot fit: its every byte is in
    // the formatted body. Only a shorter one is composed whole.
    if (content.size() <= maxJsonBytes) {
        MessageContent whole = ComposeUncut(topic, header, content, url);
        if (ContentJson(whole).size() <= maxJsonBytes) return whole;
    }
    if (auto cut = CutToFit(content, maxJsonBytes, [&](const std::string& text) {
            return ComposeUncut(topic, header, text, url);
        }))
        return *cut;
    if (auto cut = CutToFit(header, maxJsonBytes, [&](const std::string& text) {
            return ComposeUncut(topic, text, "", url);
        }))
        return *cut;
    return ComposeUncut(topic, kCutMark, "", url);
}

}  // namespace matrixbot
