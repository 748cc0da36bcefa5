// Cutting a message's texts so that its event content fits a homeserver's
// event limit.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "message/content.hpp"
#include "modules/text/utf8.hpp"

namespace message {
namespace {

// The offsets at which `text` may be cut, ascending from 0: every UTF-8
// character boundary up to `maxBytes` (a byte that is no part of valid UTF-8
// is a character of its own, as the JSON writer reads it).
std::vector<std::size_t> CutPoints(std::string_view text, std::size_t maxBytes) {
    std::vector<std::size_t> points{0};
    std::size_t at = 0;
    while (at < text.size()) {
        at += text::utf8::NextUnit(text.substr(at)).bytes.size();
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
// prefix is the boundary of a monotone search; and a prefix longer than
// `maxJsonBytes` bytes never fits, so no composition is longer than that plus
// the other texts. As the JSON grows nearly in proportion to the prefix, the
// search interpolates between the sizes it knows, and halves the interval
// whenever that did not shrink it by half: a few compositions where the text
// is alike throughout, and never more than twice a bisection's.
template <typename Compose>
std::optional<MessageContent> CutToFit(std::string_view text, std::size_t maxJsonBytes,
                                       const Compose& compose) {
    auto jsonSize = [&](std::size_t length, MessageContent& message) {
        message = compose(WithCutMark(text, length));
        return ContentJson(message).size();
    };
    MessageContent best;
    std::size_t loSize = jsonSize(0, best);
    if (loSize > maxJsonBytes) return std::nullopt;

    const std::vector<std::size_t> points = CutPoints(text, maxJsonBytes);
    std::size_t lo = 0;              // index of the longest prefix known to fit
    std::size_t hi = points.size();  // first index known not to fit (or the end)
    std::optional<std::size_t> hiSize;
    bool bisect = false;
    while (hi - lo > 1) {
        std::size_t mid;
        if (!hiSize) {
            mid = hi - 1;  // the longest candidate first: it gives the slope
        } else if (bisect) {
            mid = lo + (hi - lo) / 2;
        } else {
            const double share =
                static_cast<double>(maxJsonBytes - loSize) / static_cast<double>(*hiSize - loSize);
            const auto target =
                points[lo] +
                static_cast<std::size_t>(share * static_cast<double>(points[hi] - points[lo]));
            mid = static_cast<std::size_t>(std::upper_bound(points.begin(), points.end(), target) -
                                           points.begin());
            mid = std::clamp(mid == 0 ? mid : mid - 1, lo + 1, hi - 1);
        }
        const std::size_t width = hi - lo;
        MessageContent message;
        const std::size_t size = jsonSize(points[mid], message);
        if (size <= maxJsonBytes) {
            lo = mid;
            loSize = size;
            best = std::move(message);
        } else {
            hi = mid;
            hiSize = size;
        }
        bisect = hiSize && !bisect && 2 * (hi - lo) > width;
    }
    return best;
}

}  // namespace

MessageContent ComposeMessage(std::string_view topic, std::string_view header,
                              std::string_view content, std::string_view url,
                              std::size_t maxJsonBytes) {
    // Every byte of the title and the text is in the formatted body at least
    // once: texts longer than the limit cannot fit, and are not composed.
    if (header.size() + content.size() <= maxJsonBytes) {
        MessageContent whole = ComposeUncut(topic, header, content, url);
        if (ContentJson(whole).size() <= maxJsonBytes) return whole;
    }
    if (header.size() <= maxJsonBytes) {
        if (auto cut = CutToFit(content, maxJsonBytes, [&](const std::string& text) {
                return ComposeUncut(topic, header, text, url);
            }))
            return *cut;
    }
    if (auto cut = CutToFit(header, maxJsonBytes, [&](const std::string& text) {
            return ComposeUncut(topic, text, "", url);
        }))
        return *cut;
    return ComposeUncut(topic, kCutMark, "", url);
}

}  // namespace message
