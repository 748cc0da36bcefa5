// Finding a page's encoding: labels, the Content-Type's charset parameter,
// the prescan for <meta>, and the order the HTML standard puts them in.
#include <algorithm>
#include <vector>

#include "modules/charset/charset-tables.hpp"
#include "modules/charset/charset.hpp"

namespace charset {
namespace {

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// ASCII white space of the Encoding Standard and the HTML standard.
bool IsAsciiSpace(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

// HTTP white space (Fetch).
bool IsHttpSpace(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

bool IsTokenChar(char c) {
    return IsAsciiAlpha(c) || (c >= '0' && c <= '9') ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool IsToken(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), IsTokenChar);
}

// Tab, the printable ASCII characters and every byte above 0x7F.
bool IsQuotedStringText(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b == '\t' || (b >= 0x20 && b != 0x7F);
    });
}

std::string_view TrimHttpSpace(std::string_view text) {
    while (!text.empty() && IsHttpSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsHttpSpace(text.back())) text.remove_suffix(1);
    return text;
}

bool StartsWithNoCase(std::string_view text, std::size_t at, std::string_view lower) {
    if (text.size() - at < lower.size()) return false;
    for (std::size_t i = 0; i < lower.size(); ++i)
        if (AsciiLower(text[at + i]) != lower[i]) return false;
    return true;
}

// A meta's encoding as the prescan takes it.
Encoding ForMeta(Encoding encoding) {
    if (encoding == Encoding::Utf16Be || encoding == Encoding::Utf16Le) return Encoding::Utf8;
    if (encoding == Encoding::XUserDefined) return Encoding::Windows1252;
    return encoding;
}

// The HTML standard's "algorithm for extracting a character encoding from a
// meta element", on the value of its content attribute.
std::optional<Encoding> FromContent(std::string_view content) {
    std::size_t at = 0;
    for (;;) {
        std::size_t found = std::string_view::npos;
        for (std::size_t i = at; i + 7 <= content.size(); ++i) {
            if (StartsWithNoCase(content, i, "charset")) {
                found = i;
                break;
            }
        }
        if (found == std::string_view::npos) return std::nullopt;
        at = found + 7;
        while (at < content.size() && IsAsciiSpace(content[at])) ++at;
        if (at < content.size() && content[at] == '=') break;
        // Not "charset=": look for the next "charset" from here.
    }
    ++at;
    while (at < content.size() && IsAsciiSpace(content[at])) ++at;
    if (at >= content.size()) return std::nullopt;
    const char first = content[at];
    if (first == '"' || first == '\'') {
        const std::size_t close = content.find(first, at + 1);
        if (close == std::string_view::npos) return std::nullopt;
        return ForLabel(content.substr(at + 1, close - at - 1));
    }
    std::size_t end = at;
    while (end < content.size() && !IsAsciiSpace(content[end]) && content[end] != ';') ++end;
    return ForLabel(content.substr(at, end - at));
}

// The prescan's reading of one attribute of a tag ("get an attribute"):
// names and values lower-cased, as the prescan compares them.
struct Attribute {
    std::string name;
    std::string value;
};

class Prescanner {
  public:
    explicit Prescanner(std::string_view bytes) : in_(bytes.substr(0, kPrescanBytes)) {}

    std::optional<Encoding> Run() {
        while (at_ < in_.size()) {
            if (in_.substr(at_, 4) == "<!--") {
                // The "-->" may share its dashes with the "<!--" ("<!-->").
                const std::size_t end = in_.find("-->", at_ + 2);
                if (end == std::string_view::npos) return std::nullopt;
                at_ = end + 2;
            } else if (StartsWithNoCase(in_, at_, "<meta") && at_ + 5 < in_.size() &&
                       (IsAsciiSpace(in_[at_ + 5]) || in_[at_ + 5] == '/')) {
                at_ += 5;
                bool ended = false;
                std::optional<Encoding> found = Meta(ended);
                if (ended) return std::nullopt;
                if (found) return ForMeta(*found);
            } else if (in_[at_] == '<' && ((at_ + 1 < in_.size() && IsAsciiAlpha(in_[at_ + 1])) ||
                                           (at_ + 2 < in_.size() && in_[at_ + 1] == '/' &&
                                            IsAsciiAlpha(in_[at_ + 2])))) {
                // A tag: its attributes are read, and so skipped.
                while (at_ < in_.size() && !IsAsciiSpace(in_[at_]) && in_[at_] != '>') ++at_;
                bool ended = false;
                while (GetAttribute(ended)) {
                }
                if (ended) return std::nullopt;
            } else if (in_.substr(at_, 2) == "<!" || in_.substr(at_, 2) == "</" ||
                       in_.substr(at_, 2) == "<?") {
                const std::size_t end = in_.find('>', at_ + 2);
                if (end == std::string_view::npos) return std::nullopt;
                at_ = end;
            }
            ++at_;  // "next byte"
        }
        return std::nullopt;
    }

  private:
    // The attributes of a <meta> (the position just after "<meta"): the
    // encoding it declares, if any. `ended` when the window ended inside it.
    std::optional<Encoding> Meta(bool& ended) {
        std::vector<std::string> seen;
        bool gotPragma = false;
        std::optional<bool> needPragma;
        std::optional<Encoding> charset;
        bool charsetFailed = false;  // a charset attribute with an unknown label
        for (;;) {
            std::optional<Attribute> attr = GetAttribute(ended);
            if (ended) return std::nullopt;
            if (!attr) break;
            if (std::find(seen.begin(), seen.end(), attr->name) != seen.end()) continue;
            seen.push_back(attr->name);
            if (attr->name == "http-equiv") {
                if (attr->value == "content-type") gotPragma = true;
            } else if (attr->name == "content") {
                if (std::optional<Encoding> fromContent = FromContent(attr->value);
                    fromContent && !charset && !charsetFailed) {
                    charset = fromContent;
                    needPragma = true;
                }
            } else if (attr->name == "charset") {
                charset = ForLabel(attr->value);
                charsetFailed = !charset;
                needPragma = false;
            }
        }
        if (!needPragma) return std::nullopt;
        if (*needPragma && !gotPragma) return std::nullopt;
        return charset;
    }

    // The standard's "get an attribute", from the current position. nullopt
    // when there is no further attribute (at ">"), or when the window ends
    // (`ended`), which ends the prescan.
    std::optional<Attribute> GetAttribute(bool& ended) {
        auto atEnd = [&] {
            if (at_ < in_.size()) return false;
            ended = true;
            return true;
        };
        while (!atEnd() && (IsAsciiSpace(in_[at_]) || in_[at_] == '/')) ++at_;
        if (atEnd() || in_[at_] == '>') return std::nullopt;
        Attribute attr;
        // The name.
        for (;; ++at_) {
            if (atEnd()) return std::nullopt;
            const char c = in_[at_];
            if (c == '=' && !attr.name.empty()) {
                ++at_;
                return Value(std::move(attr), ended);
            }
            if (IsAsciiSpace(c)) break;
            if (c == '/' || c == '>') return attr;
            attr.name += AsciiLower(c);
        }
        // Blanks after the name, then an "=" or another attribute.
        while (!atEnd() && IsAsciiSpace(in_[at_])) ++at_;
        if (ended) return std::nullopt;
        if (in_[at_] != '=') return attr;
        ++at_;
        return Value(std::move(attr), ended);
    }

    // The value of `attr`, from just after its "=".
    std::optional<Attribute> Value(Attribute attr, bool& ended) {
        auto atEnd = [&] {
            if (at_ < in_.size()) return false;
            ended = true;
            return true;
        };
        while (!atEnd() && IsAsciiSpace(in_[at_])) ++at_;
        if (ended) return std::nullopt;
        const char first = in_[at_];
        if (first == '"' || first == '\'') {
            for (++at_;; ++at_) {
                if (atEnd()) return std::nullopt;
                if (in_[at_] == first) {
                    ++at_;
                    return attr;
                }
                attr.value += AsciiLower(in_[at_]);
            }
        }
        if (first == '>') return attr;
        for (;; ++at_) {
            if (atEnd()) return std::nullopt;
            const char c = in_[at_];
            if (IsAsciiSpace(c) || c == '>') return attr;
            attr.value += AsciiLower(c);
        }
    }

    std::string_view in_;
    std::size_t at_ = 0;
};

}  // namespace

std::string_view Name(Encoding encoding) { return kEncodings[static_cast<int>(encoding)].name; }

std::optional<Encoding> ForLabel(std::string_view label) {
    while (!label.empty() && IsAsciiSpace(label.front())) label.remove_prefix(1);
    while (!label.empty() && IsAsciiSpace(label.back())) label.remove_suffix(1);
    // The longest label has 19 characters.
    constexpr std::size_t kLongestLabel = 32;
    if (label.empty() || label.size() > kLongestLabel) return std::nullopt;
    char lower[kLongestLabel];
    std::transform(label.begin(), label.end(), lower, AsciiLower);
    const std::string_view key(lower, label.size());
    const auto it =
        std::lower_bound(kLabels.begin(), kLabels.end(), key,
                         [](const Label& l, std::string_view k) { return l.label < k; });
    if (it == kLabels.end() || it->label != key) return std::nullopt;
    return it->encoding;
}

std::optional<std::string> CharsetParameter(std::string_view contentType) {
    const std::string_view in = TrimHttpSpace(contentType);
    const std::size_t slash = in.find('/');
    if (slash == std::string_view::npos || !IsToken(in.substr(0, slash))) return std::nullopt;
    std::size_t at = std::min(in.find(';', slash), in.size());
    std::string_view subtype = in.substr(slash + 1, at - slash - 1);
    while (!subtype.empty() && IsHttpSpace(subtype.back())) subtype.remove_suffix(1);
    if (!IsToken(subtype)) return std::nullopt;
    while (at < in.size()) {
        ++at;  // the ";"
        while (at < in.size() && IsHttpSpace(in[at])) ++at;
        std::size_t end = at;
        while (end < in.size() && in[end] != ';' && in[end] != '=') ++end;
        std::string name;
        for (std::size_t i = at; i < end; ++i) name += AsciiLower(in[i]);
        at = end;
        if (at >= in.size()) break;
        if (in[at] == ';') continue;
        ++at;  // the "="
        if (at >= in.size()) break;
        std::string value;
        if (in[at] == '"') {
            // An HTTP quoted string, its escapes taken out; what follows it up
            // to the next ";" is dropped.
            for (++at; at < in.size();) {
                const char c = in[at++];
                if (c == '"') break;
                if (c == '\\') {
                    if (at >= in.size()) {
                        value += '\\';
                        break;
                    }
                    value += in[at++];
                } else {
                    value += c;
                }
            }
            while (at < in.size() && in[at] != ';') ++at;
        } else {
            end = std::min(in.find(';', at), in.size());
            std::string_view raw = in.substr(at, end - at);
            while (!raw.empty() && IsHttpSpace(raw.back())) raw.remove_suffix(1);
            at = end;
            if (raw.empty()) continue;
            value = raw;
        }
        // The first charset parameter that is well formed counts.
        if (name == "charset" && IsQuotedStringText(value)) return value;
    }
    return std::nullopt;
}

std::optional<Encoding> Prescan(std::string_view bytes) { return Prescanner(bytes).Run(); }

Sniffed Sniff(std::string_view bytes, std::string_view contentType) {
    if (bytes.starts_with("\xEF\xBB\xBF")) return {Encoding::Utf8, Source::Bom, 3};
    if (bytes.starts_with("\xFE\xFF")) return {Encoding::Utf16Be, Source::Bom, 2};
    if (bytes.starts_with("\xFF\xFE")) return {Encoding::Utf16Le, Source::Bom, 2};
    if (!contentType.empty()) {
        if (std::optional<std::string> label = CharsetParameter(contentType)) {
            if (std::optional<Encoding> named = ForLabel(*label))
                return {*named, Source::Header, 0};
        }
    }
    if (std::optional<Encoding> meta = Prescan(bytes)) return {*meta, Source::Meta, 0};
    return {Encoding::Utf8, Source::Default, 0};
}

}  // namespace charset
