// Any bytes as one scraped item: header, content and link, separated by the
// byte 0x1F (missing parts are empty). The item is composed with each of the
// two topics the page checks pass, and the JSON text is checked for what the
// homeserver relies on.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "message/content.hpp"
#include "modules/text/utf8.hpp"

namespace {

constexpr char kSeparator = '\x1f';

std::string_view NextPart(std::string_view& rest) {
    auto end = rest.find(kSeparator);
    std::string_view part = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    return part;
}

// The HTML form that ComposeMessage promises: the texts with "&", "<" and
// ">" written as references, filled into the template, every line feed as
// "<br>".
std::string ExpectedHtmlForm(std::string_view topic, std::string_view header,
                             std::string_view content, std::string_view url) {
    std::string out;
    auto append = [&out](std::string_view text) {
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
                case '\n':
                    out += "<br>";
                    break;
                default:
                    out += c;
            }
        }
    };
    out += "Thema: ";
    append(topic);
    out += " <h4>";
    append(header);
    out += "</h4>";
    append(content);
    out += "<br>";
    append(url);
    return out;
}

// What a JSON reader gets back for a byte string: every byte that is not
// part of valid UTF-8 becomes U+FFFD.
std::string AsReadBack(std::string_view bytes) {
    std::string out;
    while (!bytes.empty()) {
        char32_t cp = 0;
        std::size_t n = text::utf8::DecodeOne(bytes, cp);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            n = 1;
        } else {
            out.append(bytes.substr(0, n));
        }
        bytes.remove_prefix(n);
    }
    return out;
}

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

// The JSON text is one compact object with exactly `members`, in this order,
// each with the value a reader gets back for the record's bytes; nothing in it
// could be read as markup or break a line.
void CheckJson(const std::string& text,
               std::initializer_list<std::pair<std::string_view, std::string_view>> members) {
    Check(text.find_first_of("<>&\n\r\t") == std::string::npos);
    Check(text.find("\xE2\x80\xA8") == std::string::npos &&
          text.find("\xE2\x80\xA9") == std::string::npos);
    // Throws on invalid JSON or invalid UTF-8, which libFuzzer reports.
    auto parsed = nlohmann::ordered_json::parse(text);
    Check(parsed.is_object() && parsed.size() == members.size());
    auto it = parsed.begin();
    for (auto [name, value] : members) {
        Check(it.key() == name && it->is_string() && it->get<std::string>() == AsReadBack(value));
        ++it;
    }
    Check(text.front() == '{' && text.back() == '}');
}

// A limit small enough that short inputs get cut.
constexpr std::size_t kFuzzLimitBytes = 1500;

// One text as ExpectedHtmlForm writes it.
std::string Escaped(std::string_view text) {
    const std::string form = ExpectedHtmlForm("", "", text, "");
    constexpr std::size_t kBefore = sizeof("Thema:  <h4></h4>") - 1;
    constexpr std::size_t kAfter = sizeof("<br>") - 1;
    return form.substr(kBefore, form.size() - kBefore - kAfter);
}

// The prefix of `text`, ending at a character boundary, whose escaped form is
// `escaped`: its length, or nullopt when there is none.
std::optional<std::size_t> PrefixEscapedAs(std::string_view text, std::string_view escaped) {
    std::size_t at = 0;
    std::string sofar;
    while (sofar.size() < escaped.size() && at < text.size()) {
        char32_t cp = 0;
        std::size_t n = text::utf8::DecodeOne(text.substr(at), cp);
        if (n == 0) n = 1;
        sofar += Escaped(text.substr(at, n));
        at += n;
    }
    if (sofar != escaped) return std::nullopt;
    return at;
}

// Cutting to fit: a message that fits is the whole one. Otherwise it is the
// message of the content, or else (the content left out) of the title, cut
// to a prefix followed by the mark; its JSON fits unless only the mark is
// left of the title, and one more character would not have fitted.
void CheckFitted(std::string_view topic, std::string_view header, std::string_view content,
                 std::string_view url, const message::MessageContent& whole) {
    using message::ComposeUncut;
    auto size = [](const message::MessageContent& m) { return message::ContentJson(m).size(); };
    const std::string mark(message::kCutMark);
    const message::MessageContent fitted =
        message::ComposeMessage(topic, header, content, url, kFuzzLimitBytes);
    if (size(whole) <= kFuzzLimitBytes) {
        Check(message::ContentJson(fitted) == message::ContentJson(whole));
        return;
    }
    const std::string_view form = fitted.formattedBody;
    const std::string tail = mark + "<br>" + Escaped(url);

    // Which text was cut, and to how many bytes.
    const std::string contentOpening =
        "Thema: " + Escaped(topic) + " <h4>" + Escaped(header) + "</h4>";
    bool contentCut = false;
    std::optional<std::size_t> length;
    if (form.starts_with(contentOpening) && form.ends_with(tail) &&
        form.size() >= contentOpening.size() + tail.size()) {
        length = PrefixEscapedAs(
            content,
            form.substr(contentOpening.size(), form.size() - contentOpening.size() - tail.size()));
        contentCut = length.has_value();
    }
    if (!contentCut) {
        const std::string titleOpening = "Thema: " + Escaped(topic) + " <h4>";
        const std::string titleTail = mark + "</h4><br>" + Escaped(url);
        Check(form.starts_with(titleOpening) && form.ends_with(titleTail) &&
              form.size() >= titleOpening.size() + titleTail.size());
        length = PrefixEscapedAs(
            header,
            form.substr(titleOpening.size(), form.size() - titleOpening.size() - titleTail.size()));
        Check(length.has_value());
        // Not even the mark alone fitted as the content.
        Check(size(ComposeUncut(topic, header, mark, url)) > kFuzzLimitBytes);
    }
    const std::string_view cutText = contentCut ? content : header;
    auto compose = [&](std::string_view text) {
        return contentCut ? ComposeUncut(topic, header, text, url)
                          : ComposeUncut(topic, text, "", url);
    };
    Check(message::ContentJson(fitted) ==
          message::ContentJson(compose(std::string(cutText.substr(0, *length)) + mark)));
    Check(size(fitted) <= kFuzzLimitBytes || (!contentCut && *length == 0));
    if (*length < cutText.size()) {
        char32_t cp = 0;
        std::size_t n = text::utf8::DecodeOne(cutText.substr(*length), cp);
        const std::string longer =
            std::string(cutText.substr(0, *length + (n == 0 ? 1 : n))) + mark;
        Check(size(compose(longer)) > kFuzzLimitBytes);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    std::string_view header = NextPart(rest);
    std::string_view content = NextPart(rest);
    std::string_view url = rest;

    for (std::string_view topic : {"Nordwald-Schule - Aktuelles", "Talbrunn - Aktuelles"}) {
        message::MessageContent message = message::ComposeUncut(topic, header, content, url);
        CheckFitted(topic, header, content, url, message);
        Check(message.msgType == "m.text");
        // With these topics the heading's tags never reach the rendering, so
        // the two forms differ and every message carries both.
        Check(message.format == "org.matrix.custom.html");
        Check(message.formattedBody == ExpectedHtmlForm(topic, header, content, url));
        // The rendering opens with the topic line and the heading's marks,
        // and is trimmed; tabs are blanks there, carriage returns line feeds
        // (the texts' "&" are escaped, so no reference can spell either).
        std::string opening = "Thema: " + std::string(topic) + " \n####";
        Check(message.body.starts_with(opening));
        Check(message.body.size() == opening.size() || message.body[opening.size()] == ' ');
        Check(message.body.find_first_of("\t\r") == std::string::npos);
        Check(message.body.back() != ' ' && message.body.back() != '\n');

        CheckJson(message::ContentJson(message), {{"msgtype", message.msgType},
                                                  {"body", message.body},
                                                  {"format", message.format},
                                                  {"formatted_body", message.formattedBody}});
    }

    // A record without a format leaves both optional members out.
    message::MessageContent plain{"m.text", std::string(header), {}, {}};
    CheckJson(message::ContentJson(plain), {{"msgtype", "m.text"}, {"body", header}});
    return 0;
}
