// Cleaning of an href as a browser's URL parser reads it, into a reference
// that RFC 3986 accepts wherever that is possible.

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "modules/text/text.hpp"
#include "modules/url/url-chars.hpp"
#include "modules/url/url-idna.hpp"
#include "modules/url/url.hpp"

namespace url {
namespace {

using chars::IsPchar;
using chars::IsSubDelim;
using chars::IsUnreserved;

bool IsUserinfoChar(char c) { return IsUnreserved(c) || IsSubDelim(c) || c == ':'; }
bool IsRegNameChar(char c) { return IsUnreserved(c) || IsSubDelim(c); }
bool IsPathChar(char c) { return IsPchar(c) || c == '/'; }
bool IsQueryChar(char c) { return IsPchar(c) || c == '/' || c == '?'; }

// Appends `part`, every byte that `allowed` refuses as %XX (upper-case hex).
// A well-formed escape stays as written; any other "%" becomes "%25".
template <typename Pred>
void AppendEncoded(std::string& out, std::string_view part, Pred allowed) {
    for (std::size_t i = 0; i < part.size(); ++i) {
        const char c = part[i];
        if (c == '%' && chars::IsEscapeAt(part, i)) {
            out.append(part.substr(i, 3));
            i += 2;
        } else if (c != '%' && allowed(c)) {
            out += c;
        } else {
            text::AppendPercentEscape(out, static_cast<unsigned char>(c));
        }
    }
}

// The leading and trailing C0 controls and spaces go, then every tab, line
// feed and carriage return (WHATWG URL, basic URL parser).
std::string StripWhitespace(std::string_view href) {
    auto isC0OrSpace = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    while (!href.empty() && isC0OrSpace(href.front())) href.remove_prefix(1);
    while (!href.empty() && isC0OrSpace(href.back())) href.remove_suffix(1);
    std::string out;
    out.reserve(href.size());
    for (char c : href)
        if (c != '\t' && c != '\n' && c != '\r') out += c;
    return out;
}

// The IDNA form (UTS #46, non-transitional, as browsers use it) of a host name
// with non-ASCII bytes; nullopt when the name has none, has no such form, or
// its form holds characters a reg-name does not allow.
std::optional<std::string> IdnaHost(std::string_view host) {
    const bool nonAscii = std::any_of(host.begin(), host.end(),
                                      [](char c) { return static_cast<unsigned char>(c) > 0x7f; });
    if (!nonAscii || host.find('\0') != std::string_view::npos) return std::nullopt;
    std::optional<std::string> converted = ToAscii(std::string(host));
    if (!converted) return std::nullopt;
    std::string ascii = std::move(*converted);
    if (ascii.empty() || !std::all_of(ascii.begin(), ascii.end(), IsRegNameChar))
        return std::nullopt;
    return ascii;
}

// "userinfo@host:port", each part encoded by its own rule. The last "@" ends
// the user information, as in browsers; an earlier one is encoded.
void AppendAuthority(std::string& out, std::string_view authority) {
    if (std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        AppendEncoded(out, authority.substr(0, at), IsUserinfoChar);
        out += '@';
        authority.remove_prefix(at + 1);
    }
    std::string_view rest;
    if (authority.starts_with("[")) {
        // An IP literal: whatever is left invalid is refused by the parser.
        std::size_t close = authority.find(']');
        std::string_view literal = authority.substr(
            1, close == std::string_view::npos ? std::string_view::npos : close - 1);
        out += '[';
        AppendEncoded(out, literal, IsUserinfoChar);
        if (close != std::string_view::npos) {
            out += ']';
            rest = authority.substr(close + 1);
        }
    } else {
        std::size_t colon = authority.find(':');
        std::string_view host = authority.substr(0, colon);
        if (auto ascii = IdnaHost(host))
            out += *ascii;
        else
            AppendEncoded(out, host, IsRegNameChar);
        if (colon != std::string_view::npos) rest = authority.substr(colon);
    }
    // ":port"; a port that is not all digits stays invalid after encoding.
    AppendEncoded(out, rest, IsUserinfoChar);
}

}  // namespace

std::string CleanHref(std::string_view href) {
    const std::string text = StripWhitespace(href);
    std::string_view rest = text;
    std::string out;
    out.reserve(text.size() + text.size() / 2);

    // A reference without a scheme is read as one for an http or https base:
    // the watched pages are such.
    bool special = true;
    bool hasScheme = false;
    if (std::size_t delim = rest.find_first_of(":/?#"); delim != std::string_view::npos &&
                                                        rest[delim] == ':' &&
                                                        chars::IsScheme(rest.substr(0, delim))) {
        std::string_view scheme = rest.substr(0, delim);
        special = text::EqualsNoCase(scheme, "http") || text::EqualsNoCase(scheme, "https");
        hasScheme = true;
        out.append(rest.substr(0, delim + 1));
        rest.remove_prefix(delim + 1);
    }

    // Before the query, an http(s) URL reads "\" as "/".
    std::size_t queryStart = rest.find_first_of("?#");
    std::string hier(rest.substr(0, queryStart));
    if (special) std::replace(hier.begin(), hier.end(), '\\', '/');
    rest = queryStart == std::string_view::npos ? std::string_view() : rest.substr(queryStart);

    std::string_view path = hier;
    bool hasAuthority = false;
    if (path.starts_with("//")) {
        hasAuthority = true;
        path.remove_prefix(2);
        std::size_t slash = path.find('/');
        out += "//";
        AppendAuthority(out, path.substr(0, slash));
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash);
    }
    // A relative path whose first segment has ":" would read as a scheme; the
    // browser reads it as a path, which "./" in front says in RFC 3986 terms.
    if (!hasScheme && !hasAuthority &&
        path.substr(0, path.find('/')).find(':') != std::string_view::npos)
        out += "./";
    AppendEncoded(out, path, IsPathChar);

    if (rest.starts_with("?")) {
        std::size_t hash = rest.find('#');
        out += '?';
        AppendEncoded(out, rest.substr(1, hash == std::string_view::npos ? hash : hash - 1),
                      IsQueryChar);
        rest = hash == std::string_view::npos ? std::string_view() : rest.substr(hash);
    }
    if (rest.starts_with("#")) {
        out += '#';
        AppendEncoded(out, rest.substr(1), IsQueryChar);  // a fragment allows what a query does
    }
    return out;
}

}  // namespace url
