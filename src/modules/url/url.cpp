// RFC 3986: parsing, serializing and resolving references; percent-escapes.
#include "modules/url/url.hpp"

#include <algorithm>

#include "modules/text/quote.hpp"
#include "modules/text/text.hpp"
#include "modules/url/url-chars.hpp"

namespace url {
namespace {

using chars::IsAlpha;
using chars::IsDigit;
using chars::IsHex;
using chars::IsPchar;
using chars::IsScheme;
using chars::IsSubDelim;
using chars::IsUnreserved;

// The caller must have checked the character with IsHex: anything that is neither a digit nor a
// lower-case letter from a to f falls through to the upper-case branch and gives a meaningless
// number. For example 'b' gives 11 and 'F' gives 15.
int HexValue(char c) {
    if (IsDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

void AppendEscaped(std::string& out, unsigned char b) { text::AppendPercentEscape(out, b); }

// Wraps a reason from CheckChars or ParseAuthority with the whole reference, so those helpers
// report only the offending part and Parse adds the context once.
std::string Invalid(std::string_view text, std::string_view reason) {
    return "invalid URL " + text::Quote(text) + ": " + std::string(reason);
}

// Checks that every character is allowed by `allowed` or is part of a
// well-formed percent-escape; the error's reason when one is not.
template <typename Pred>
tl::expected<void, std::string> CheckChars(std::string_view part, std::string_view what,
                                           Pred allowed) {
    for (std::size_t i = 0; i < part.size(); ++i) {
        char c = part[i];
        if (c == '%') {
            // The two hex digits are skipped together with the "%", so the predicate never sees
            // them and no caller has to allow "%" itself.
            if (chars::IsEscapeAt(part, i)) {
                i += 2;
                continue;
            }
            // substr stops at the end of the part, so a cut-off escape such as "%4" is quoted as
            // it stands.
            return tl::make_unexpected("invalid percent-escape " + text::Quote(part.substr(i, 3)));
        }
        if (!allowed(c)) {
            return tl::make_unexpected("invalid character " + text::Quote(part.substr(i, 1)) +
                                       " in " + std::string(what));
        }
    }
    return {};
}

bool IsIPv4(std::string_view s) {
    int octets = 0;
    std::size_t i = 0;
    while (true) {
        std::size_t start = i;
        // At most three digits are read, so value cannot exceed 999 and cannot overflow. A fourth
        // digit is then met where a dot is expected and refuses the text.
        int value = 0;
        while (i < s.size() && IsDigit(s[i]) && i - start < 3) value = value * 10 + (s[i++] - '0');
        std::size_t len = i - start;
        if (len == 0 || value > 255 || (len > 1 && s[start] == '0')) return false;
        ++octets;
        if (i == s.size()) break;
        // Refuses a dot after the fourth number. A dot at the very end after fewer numbers passes
        // here, but the next round finds no digits and refuses it.
        if (s[i] != '.' || octets == 4) return false;
        ++i;
    }
    return octets == 4;
}

// Counts 16-bit groups, a dotted IPv4 tail as two. "::1" has one group and passes because of the
// "::"; "1:2" has two and no "::", so it fails. Ipv6Pieces in the browser code converts the groups
// without checking them again, so loosening this test would break its assumptions.
bool IsIPv6(std::string_view s) {
    int groups = 0;
    bool doubleColon = false;
    std::size_t i = 0;
    if (s.starts_with("::")) {
        doubleColon = true;
        i = 2;
    } else if (s.starts_with(":")) {
        return false;
    }
    while (i < s.size()) {
        std::size_t end = s.find(':', i);
        std::string_view part = s.substr(i, end == std::string_view::npos ? end : end - i);
        if (end == std::string_view::npos && part.find('.') != std::string_view::npos) {
            if (!IsIPv4(part)) return false;
            groups += 2;
            break;
        }
        if (part.empty() || part.size() > 4 || !std::all_of(part.begin(), part.end(), IsHex))
            return false;
        ++groups;
        if (end == std::string_view::npos) break;
        i = end + 1;
        if (i == s.size()) return false;  // a single trailing colon
        // The position is just after one colon, so another here forms "::". A second "::" is
        // refused, as the length of each zero run would be ambiguous. A third colon in a row
        // leaves an empty part, which the next round refuses.
        if (s[i] == ':') {
            if (doubleColon) return false;
            doubleColon = true;
            ++i;
        }
    }
    // "::" has to stand for at least one group, hence at most seven written ones; without it all
    // eight must be present.
    return doubleColon ? groups <= 7 : groups == 8;
}

// Form "v", one or more hex digits, a dot, then at least one character, as in "v1.x", the shortest
// possible. dot == 1 means that no digits precede the dot.
bool IsIPvFuture(std::string_view s) {
    if (s.size() < 4 || (s[0] != 'v' && s[0] != 'V')) return false;
    std::size_t dot = s.find('.');
    if (dot == std::string_view::npos || dot == 1 || dot + 1 == s.size()) return false;
    if (!std::all_of(s.begin() + 1, s.begin() + static_cast<std::ptrdiff_t>(dot), IsHex))
        return false;
    return std::all_of(s.begin() + static_cast<std::ptrdiff_t>(dot) + 1, s.end(),
                       [](char c) { return IsUnreserved(c) || IsSubDelim(c) || c == ':'; });
}

// Parses "userinfo@host:port"; the error's reason when it is not valid.
tl::expected<Authority, std::string> ParseAuthority(std::string_view text) {
    Authority out;
    // Splitting at the first "@" leaves a second one in the host, where CheckChars refuses it. An
    // href that went through CleanHref has its earlier "@" characters encoded, so the last one is
    // the only one left.
    std::size_t at = text.find('@');
    if (at != std::string_view::npos) {
        std::string_view userinfo = text.substr(0, at);
        if (auto checked =
                CheckChars(userinfo, "user information",
                           [](char c) { return IsUnreserved(c) || IsSubDelim(c) || c == ':'; });
            !checked)
            return tl::make_unexpected(checked.error());
        out.userinfo = std::string(userinfo);
        text.remove_prefix(at + 1);
    }
    std::string_view host;
    std::string_view rest;
    if (text.starts_with("[")) {
        std::size_t close = text.find(']');
        if (close == std::string_view::npos)
            return tl::make_unexpected(std::string("missing \"]\" in host"));
        // The stored host keeps its brackets: Serialize writes it back unchanged, and BrowserHost
        // recognises an IP literal by them.
        host = text.substr(0, close + 1);
        std::string_view literal = host.substr(1, host.size() - 2);
        if (!IsIPv6(literal) && !IsIPvFuture(literal))
            return tl::make_unexpected("invalid IP literal " + text::Quote(host));
        rest = text.substr(close + 1);
        if (!rest.empty() && rest[0] != ':')
            return tl::make_unexpected("invalid character " + text::Quote(rest.substr(0, 1)) +
                                       " after host");
    } else {
        std::size_t colon = text.find(':');
        host = text.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view() : text.substr(colon);
        if (auto checked =
                CheckChars(host, "host", [](char c) { return IsUnreserved(c) || IsSubDelim(c); });
            !checked)
            return tl::make_unexpected(checked.error());
    }
    out.host = std::string(host);
    // rest begins with ":" here. "h:" gives a port that is present but empty, which Serialize
    // writes back as "h:". The range is not checked, so "h:99999" parses; whoever converts the
    // digits must bound their number first, as PortOutOfRange does.
    if (!rest.empty()) {
        std::string_view port = rest.substr(1);
        if (!std::all_of(port.begin(), port.end(), IsDigit))
            return tl::make_unexpected("invalid port " + text::Quote(port));
        out.port = std::string(port);
    }
    return out;
}

// The path of the base up to and including its last "/", then the reference's
// path (section 5.2.3).
std::string Merge(const Url& base, std::string_view refPath) {
    if (base.authority && base.path.empty()) return "/" + std::string(refPath);
    std::size_t slash = base.path.rfind('/');
    if (slash == std::string::npos) return std::string(refPath);
    return base.path.substr(0, slash + 1) + std::string(refPath);
}

}  // namespace

// Peels the parts off in a fixed order: scheme, fragment, query, authority, and what is left is
// the path. Any text without a scheme is taken as a relative reference, so the empty string parses
// to an empty path; a caller that needs an absolute URL must test the scheme itself. Escapes are
// checked but kept encoded.
tl::expected<Url, std::string> Parse(std::string_view text) {
    Url u;
    std::string_view rest = text;

    // Only a colon that comes before any "/", "?" or "#" can end a scheme, so "a/b:c" and "?t=1:2"
    // pass as relative references.
    std::size_t delim = rest.find_first_of(":/?#");
    if (delim != std::string_view::npos && rest[delim] == ':') {
        std::string_view scheme = rest.substr(0, delim);
        if (!IsScheme(scheme)) {
            // Without a valid scheme this is a relative reference, whose first
            // segment must not contain ":" (RFC 3986 section 4.2).
            return tl::make_unexpected(
                Invalid(text, !scheme.empty() && IsAlpha(scheme[0])
                                  ? "invalid scheme " + text::Quote(scheme)
                                  : std::string("first path segment contains \":\"")));
        }
        u.scheme = std::string(scheme);
        rest.remove_prefix(delim + 1);
    }

    // The fragment has to go before the query is looked for, because it may hold "?" itself: in
    // "p#a?b" the fragment is "a?b" and there is no query.
    if (std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
        std::string_view fragment = rest.substr(hash + 1);
        if (auto checked = CheckChars(fragment, "fragment",
                                      [](char c) { return IsPchar(c) || c == '/' || c == '?'; });
            !checked)
            return tl::make_unexpected(Invalid(text, checked.error()));
        u.fragment = std::string(fragment);
        rest = rest.substr(0, hash);
    }
    if (std::size_t question = rest.find('?'); question != std::string_view::npos) {
        std::string_view query = rest.substr(question + 1);
        if (auto checked = CheckChars(query, "query",
                                      [](char c) { return IsPchar(c) || c == '/' || c == '?'; });
            !checked)
            return tl::make_unexpected(Invalid(text, checked.error()));
        u.query = std::string(query);
        rest = rest.substr(0, question);
    }
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        // Query and fragment are already gone, so the next slash is the only thing that can end
        // the authority. That slash stays in rest, and so a path after an authority is either
        // empty or begins with "/".
        std::size_t slash = rest.find('/');
        auto authority = ParseAuthority(rest.substr(0, slash));
        if (!authority) return tl::make_unexpected(Invalid(text, authority.error()));
        u.authority = std::move(*authority);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    }
    if (auto checked = CheckChars(rest, "path", [](char c) { return IsPchar(c) || c == '/'; });
        !checked)
        return tl::make_unexpected(Invalid(text, checked.error()));
    u.path = std::string(rest);
    return u;
}

// Joins the parts without checking or escaping them, so they must be valid already. A part that is
// present but empty still writes its delimiter: an empty query gives "p?", an absent one "p".
std::string Serialize(const Url& u) {
    std::string out;
    if (u.scheme) {
        out += *u.scheme;
        out += ':';
    }
    if (u.authority) {
        out += "//";
        if (u.authority->userinfo) {
            out += *u.authority->userinfo;
            out += '@';
        }
        out += u.authority->host;
        if (u.authority->port) {
            out += ':';
            out += *u.authority->port;
        }
    }
    // Without an authority a path that begins with "//" would read as one
    // ("a:/.//b" resolves to the path "//b"): "/." keeps it a path.
    if (!u.authority && u.path.starts_with("//")) out += "/.";
    out += u.path;
    if (u.query) {
        out += '?';
        out += *u.query;
    }
    if (u.fragment) {
        out += '#';
        out += *u.fragment;
    }
    return out;
}

// Moves the path from in to out one segment at a time, using out as a stack that ".." pops. For
// "/a/b/../c", out grows to "/a/b", "/.." cuts it back to "/a", and "/c" makes "/a/c". Only
// literal dots count; for http and https ResolveHref rewrites "%2e" segments beforehand.
std::string RemoveDotSegments(std::string_view in) {
    std::string out;
    while (!in.empty()) {
        if (in.starts_with("../")) {
            in.remove_prefix(3);
        } else if (in.starts_with("./")) {
            in.remove_prefix(2);
        } else if (in.starts_with("/./")) {
            in.remove_prefix(2);
        } else if (in == "/.") {
            in = "/";
        } else if (in.starts_with("/../") || in == "/..") {
            in = in.size() == 3 ? std::string_view("/") : in.substr(3);
            // Drops the last segment along with its slash. With out already empty nothing happens,
            // so surplus ".." segments stop at the root: "/../x" gives "/x".
            std::size_t slash = out.rfind('/');
            out.erase(slash == std::string::npos ? 0 : slash);
        } else if (in == "." || in == "..") {
            in = {};
        } else {
            // A leading slash is copied with the segment after it, so the search starts behind it;
            // starting at 0 would find that same slash and never advance. An empty segment
            // survives: "//b" is copied as "/" and then "/b".
            std::size_t next = in.find('/', in[0] == '/' ? 1 : 0);
            out += in.substr(0, next);
            in = next == std::string_view::npos ? std::string_view() : in.substr(next);
        }
    }
    return out;
}

// Expects a base with a scheme, which the text overload below and ResolveHref both check first;
// without one the result has no scheme for a relative reference. Parts are taken from the
// reference down to the first one it has, and the rest come from the base.
Url Resolve(const Url& base, const Url& ref) {
    Url t;
    if (ref.scheme) {
        t.scheme = ref.scheme;
        t.authority = ref.authority;
        t.path = RemoveDotSegments(ref.path);
        t.query = ref.query;
    } else {
        if (ref.authority) {
            t.authority = ref.authority;
            t.path = RemoveDotSegments(ref.path);
            t.query = ref.query;
        } else {
            if (ref.path.empty()) {
                t.path = base.path;
                // An empty path keeps the base's path as it is. Presence decides, not content: ""
                // keeps the base's query, while "?" replaces it with an empty one.
                t.query = ref.query ? ref.query : base.query;
            } else {
                if (ref.path.starts_with("/"))
                    t.path = RemoveDotSegments(ref.path);
                else
                    t.path = RemoveDotSegments(Merge(base, ref.path));
                t.query = ref.query;
            }
            t.authority = base.authority;
        }
        t.scheme = base.scheme;
    }
    // The base's fragment is never inherited, even when the reference is empty.
    t.fragment = ref.fragment;
    return t;
}

std::optional<std::string> Resolve(std::string_view base, std::string_view ref) {
    const auto b = Parse(base);
    if (!b || !b->scheme) return std::nullopt;
    const auto r = Parse(ref);
    if (!r) return std::nullopt;
    return Serialize(Resolve(*b, *r));
}

// Encodes raw text into one segment: "/" becomes "%2F", so it cannot split the path, and "%"
// becomes "%25". Text that is already escaped would therefore be escaped twice.
std::string EscapePathSegment(std::string_view segment) {
    std::string out;
    out.reserve(segment.size());
    for (char c : segment) {
        if (IsAlpha(c) || IsDigit(c) ||
            std::string_view("-._~$&+:=@").find(c) != std::string_view::npos)
            out += c;
        else
            AppendEscaped(out, static_cast<unsigned char>(c));
    }
    return out;
}

// One malformed escape fails the whole text, with no partial result. A "+" stays a plus, and the
// output may hold any byte, NUL included.
std::optional<std::string> PercentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size() || !IsHex(text[i + 1]) || !IsHex(text[i + 2])) return std::nullopt;
        out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
        i += 2;
    }
    return out;
}

// Keeps pairs in their written order, duplicates included. "a" gives an empty value, and "a=b=c"
// gives the value "b=c", as only the first "=" splits. Splitting comes before decoding, so an
// escaped "%26" or "%3D" stays inside its name or value.
QueryParams ParseQuery(std::string_view query) {
    QueryParams params;
    while (!query.empty()) {
        std::size_t amp = query.find('&');
        std::string_view piece = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (piece.empty()) continue;
        std::size_t eq = piece.find('=');
        std::string name(piece.substr(0, eq));
        std::string value(eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1));
        // Plus signs must turn into spaces before the escapes are decoded; the other way round, a
        // "%2B" that stands for a real plus would become a space as well.
        std::replace(name.begin(), name.end(), '+', ' ');
        std::replace(value.begin(), value.end(), '+', ' ');
        auto decodedName = PercentDecode(name);
        auto decodedValue = PercentDecode(value);
        // A pair with a malformed escape in either half is skipped, and the others are still
        // returned.
        if (!decodedName || !decodedValue) continue;
        params.emplace_back(std::move(*decodedName), std::move(*decodedValue));
    }
    return params;
}

// Takes its own copy to sort. Names are compared unencoded, byte by byte, and the stable sort
// keeps the values of a repeated name in their given order, so b=1, a=2, a=1 gives "a=2&a=1&b=1".
// ParseQuery reads the result back to the same pairs in sorted order.
std::string EncodeQuery(QueryParams params) {
    std::stable_sort(params.begin(), params.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    auto encode = [](std::string& out, std::string_view text) {
        for (char c : text) {
            if (IsUnreserved(c))
                out += c;
            else if (c == ' ')
                out += '+';
            else
                AppendEscaped(out, static_cast<unsigned char>(c));
        }
    };
    std::string out;
    for (const auto& [name, value] : params) {
        // The "=" is written even for an empty name and value, so out is non-empty after the first
        // pair and serves as the test for a separator.
        if (!out.empty()) out += '&';
        encode(out, name);
        out += '=';
        encode(out, value);
    }
    return out;
}

}  // namespace url
