// Resolution of an href as a browser follows it (the WHATWG URL standard's
// reading of an http or https URL), expressed in RFC 3986 terms.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "modules/text/text.hpp"
#include "modules/url/url-chars.hpp"
#include "modules/url/url-idna.hpp"
#include "modules/url/url.hpp"

namespace url {
namespace {

bool IsSpecial(std::string_view scheme) {
    const std::string lower = text::AsciiLower(scheme);
    return lower == "http" || lower == "https";
}

std::string_view DefaultPort(std::string_view lowerScheme) {
    return lowerScheme == "https" ? "443" : "80";
}

// The scheme of a cleaned reference, nullopt when it has none.
std::optional<std::string_view> SchemeOf(std::string_view ref) {
    std::size_t delim = ref.find_first_of(":/?#");
    if (delim == std::string_view::npos || ref[delim] != ':') return std::nullopt;
    std::string_view scheme = ref.substr(0, delim);
    if (!chars::IsScheme(scheme)) return std::nullopt;
    return scheme;
}

// A relative path whose first segment holds ":" would read as a scheme.
std::string GuardedRelative(std::string_view rest) {
    std::string_view first = rest.substr(0, rest.find_first_of("/?#"));
    if (first.find(':') != std::string_view::npos) return "./" + std::string(rest);
    return std::string(rest);
}

// "//" and the rest with every further leading slash skipped: a browser
// reads any number of slashes after an http(s) scheme as the start of the
// authority ("https:///x" and "///x" open the host "x").
std::string AuthorityAfterSlashes(std::string_view rest) {
    rest.remove_prefix(std::min(rest.find_first_not_of('/'), rest.size()));
    return "//" + std::string(rest);
}

// A path segment that a browser reads as "." or ".." although it is written
// with "%2e".
std::string_view DotSegment(std::string_view segment) {
    const std::string lower = text::AsciiLower(segment);
    if (lower == "%2e") return ".";
    if (lower == ".%2e" || lower == "%2e." || lower == "%2e%2e") return "..";
    return segment;
}

// The reference's path with its "%2e" dot segments written as dots.
std::string DecodeDotSegments(std::string_view ref) {
    std::size_t pathStart = 0;
    if (auto scheme = SchemeOf(ref)) pathStart = scheme->size() + 1;
    if (ref.substr(pathStart).starts_with("//"))
        pathStart = std::min(ref.find_first_of("/?#", pathStart + 2), ref.size());
    const std::size_t pathEnd = std::min(ref.find_first_of("?#", pathStart), ref.size());
    std::string out(ref.substr(0, pathStart));
    std::string_view path = ref.substr(pathStart, pathEnd - pathStart);
    while (true) {
        const std::size_t slash = path.find('/');
        out += DotSegment(path.substr(0, slash));
        if (slash == std::string_view::npos) break;
        out += '/';
        path.remove_prefix(slash + 1);
    }
    out += ref.substr(pathEnd);
    return out;
}

// One part of an IPv4 address as a browser reads it: decimal, octal after a
// "0", hex after "0x"; nullopt when it is no number.
std::optional<std::uint64_t> Ipv4Part(std::string_view part) {
    int radix = 10;
    if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        radix = 16;
        part.remove_prefix(2);
    } else if (part.size() >= 2 && part[0] == '0') {
        radix = 8;
        part.remove_prefix(1);
    }
    std::uint64_t value = 0;
    for (char c : part) {
        int digit = chars::IsDigit(c)        ? c - '0'
                    : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                    : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                             : 99;
        if (digit >= radix) return std::nullopt;
        value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
        if (value > 0xFFFFFFFFull) value = 0x100000000ull;  // too large either way
    }
    return value;
}

// The parts of a host between its dots, a last empty one (a final dot) left out.
std::vector<std::string_view> HostParts(std::string_view host) {
    std::vector<std::string_view> parts;
    for (std::string_view rest = host;;) {
        const std::size_t dot = rest.find('.');
        parts.push_back(rest.substr(0, dot));
        if (dot == std::string_view::npos) break;
        rest.remove_prefix(dot + 1);
    }
    if (parts.size() > 1 && parts.back().empty()) parts.pop_back();
    return parts;
}

// Whether a browser reads the host as an IPv4 address: its last part is a number.
bool EndsInNumber(std::string_view host) {
    const std::string_view last = HostParts(host).back();
    return (!last.empty() && std::all_of(last.begin(), last.end(), chars::IsDigit)) ||
           ((last.starts_with("0x") || last.starts_with("0X")) &&
            std::all_of(last.begin() + 2, last.end(), chars::IsHex));
}

// An IPv4 address as a browser reads it ("0x7f.1" is 127.0.0.1), written as
// four decimal numbers; none where a browser refuses it.
std::optional<std::string> Ipv4Text(std::string_view host) {
    const std::vector<std::string_view> parts = HostParts(host);
    if (parts.size() > 4) return std::nullopt;
    std::uint64_t address = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        auto value = parts[i].empty() ? std::nullopt : Ipv4Part(parts[i]);
        if (!value) return std::nullopt;
        const bool isLast = i + 1 == parts.size();
        if (!isLast && *value > 255) return std::nullopt;
        if (isLast) {
            if (*value >= (1ull << (8 * (5 - parts.size())))) return std::nullopt;
            address += *value;
        } else {
            address += *value << (8 * (3 - i));
        }
    }
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        if (!out.empty()) out += '.';
        out += std::to_string((address >> shift) & 255);
    }
    return out;
}

// The eight 16-bit pieces of a valid IPv6 address (the parser checked it).
std::vector<unsigned> Ipv6Pieces(std::string_view text) {
    std::vector<unsigned> head;
    std::vector<unsigned> tail;
    std::vector<unsigned>* into = &head;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text.substr(i).starts_with("::")) {
            into = &tail;
            i += 2;
            continue;
        }
        if (text[i] == ':') {
            ++i;
            continue;
        }
        const std::size_t end = std::min(text.find(':', i), text.size());
        std::string_view part = text.substr(i, end - i);
        if (part.find('.') != std::string_view::npos) {
            unsigned bytes[4] = {};
            std::size_t at = 0;
            for (unsigned& b : bytes) {
                const std::size_t dot = std::min(part.find('.', at), part.size());
                b = static_cast<unsigned>(std::stoul(std::string(part.substr(at, dot - at))));
                at = dot + 1;
            }
            into->push_back(bytes[0] << 8 | bytes[1]);
            into->push_back(bytes[2] << 8 | bytes[3]);
        } else {
            into->push_back(static_cast<unsigned>(std::stoul(std::string(part), nullptr, 16)));
        }
        i = end;
    }
    std::vector<unsigned> pieces = head;
    pieces.resize(8 - tail.size(), 0);
    pieces.insert(pieces.end(), tail.begin(), tail.end());
    return pieces;
}

// An IPv6 address as a browser writes it: lower-case hex without leading
// zeros, the first longest run of two or more zero pieces as "::".
std::string Ipv6Text(std::string_view literal) {
    const std::vector<unsigned> pieces = Ipv6Pieces(literal);
    std::size_t runStart = 8;
    std::size_t runLength = 1;
    for (std::size_t i = 0; i < 8;) {
        std::size_t j = i;
        while (j < 8 && pieces[j] == 0) ++j;
        if (j - i > runLength) {
            runStart = i;
            runLength = j - i;
        }
        i = j == i ? i + 1 : j;
    }
    std::string out = "[";
    for (std::size_t i = 0; i < 8; ++i) {
        if (i == runStart) {
            out += i == 0 ? "::" : ":";
            i += runLength - 1;
            continue;
        }
        char buf[8];
        std::snprintf(buf, sizeof buf, "%x", pieces[i]);
        out += buf;
        if (i != 7) out += ':';
    }
    return out + "]";
}

// The host of an http(s) URL as a browser writes it: escapes decoded, IDNA
// applied, ASCII letters in lower case, an IPv4 address in its dotted form.
// None where a browser refuses the host (empty, a forbidden character).
std::optional<std::string> BrowserHost(std::string_view host) {
    if (host.starts_with("[")) {
        const std::string_view literal = host.substr(1, host.size() - 2);
        if (literal.starts_with("v") || literal.starts_with("V"))
            return std::nullopt;  // no IPvFuture
        return Ipv6Text(literal);
    }
    std::string decoded = PercentDecode(host).value_or(std::string(host));
    if (decoded.empty()) return std::nullopt;
    const bool nonAscii = std::any_of(decoded.begin(), decoded.end(),
                                      [](char c) { return static_cast<unsigned char>(c) > 0x7f; });
    if (nonAscii) {
        if (decoded.find('\0') != std::string::npos) return std::nullopt;
        auto ascii = ToAscii(decoded);
        if (!ascii || ascii->empty()) return std::nullopt;  // a soft hyphen alone maps to nothing
        decoded = std::move(*ascii);
    }
    decoded = text::AsciiLower(decoded);
    // The standard's forbidden domain code points.
    for (char c : decoded) {
        const auto b = static_cast<unsigned char>(c);
        if (b <= 0x20 || b == 0x7f ||
            std::string_view("#%/:<>?@[\\]^|").find(c) != std::string_view::npos)
            return std::nullopt;
    }
    if (EndsInNumber(decoded)) return Ipv4Text(decoded);
    // What RFC 3986 does not allow in a host name stays encoded ("{" and the
    // like, which a browser keeps as written).
    std::string out;
    for (char c : decoded) {
        if (chars::IsUnreserved(c) || chars::IsSubDelim(c)) {
            out += c;
        } else {
            text::AppendPercentEscape(out, static_cast<unsigned char>(c));
        }
    }
    return out;
}

// The resolved URL of an http(s) scheme written as a browser writes it; false
// where a browser refuses it.
bool Normalize(Url& u) {
    u.scheme = text::AsciiLower(*u.scheme);
    if (!u.authority) return false;
    Authority& a = *u.authority;
    std::optional<std::string> host = BrowserHost(a.host);
    if (!host) return false;
    a.host = std::move(*host);
    if (a.port) {
        std::string_view digits = *a.port;
        digits.remove_prefix(std::min(digits.find_first_not_of('0'), digits.size()));
        if (digits.size() > 5) return false;
        std::string port = digits.empty() && !a.port->empty() ? "0" : std::string(digits);
        if (!port.empty() && std::stoul(port) > 65535) return false;
        if (port.empty() || port == DefaultPort(*u.scheme))
            a.port.reset();
        else
            a.port = std::move(port);
    }
    if (a.userinfo) {
        // A browser escapes ";", "=" and every ":" after the first; an empty
        // password goes, and then an empty user name.
        std::string userinfo;
        bool sawColon = false;
        for (char c : *a.userinfo) {
            if (c == ';' || c == '=' || (c == ':' && sawColon))
                userinfo += c == ';' ? "%3B" : c == '=' ? "%3D" : "%3A";
            else
                userinfo += c;
            sawColon = sawColon || c == ':';
        }
        if (userinfo.ends_with(':')) userinfo.pop_back();
        if (userinfo.empty())
            a.userinfo.reset();
        else
            a.userinfo = std::move(userinfo);
    }
    // push_back rather than = "/": GCC 12 gives a false -Wrestrict on the latter at -O3.
    if (u.path.empty()) u.path.push_back('/');
    if (u.query) {
        // A browser escapes "'" in the query of an http(s) URL.
        u.query = text::ReplaceByte(*u.query, '\'', "%27");
    }
    return true;
}

// Whether an authority's port, leading zeros aside, is over 65535, which a
// browser refuses in a URL of any scheme.
bool PortOutOfRange(const Url& u) {
    if (!u.authority || !u.authority->port) return false;
    std::string_view digits = *u.authority->port;
    digits.remove_prefix(std::min(digits.find_first_not_of('0'), digits.size()));
    return digits.size() > 5 || (!digits.empty() && std::stoul(std::string(digits)) > 65535);
}

}  // namespace

std::optional<std::string> ResolveHref(std::string_view base, std::string_view href) {
    // The base's fragment plays no part in resolving, so whatever it holds
    // ("https://example.org/##top") does not keep the base from parsing.
    base = base.substr(0, base.find('#'));
    const auto b = Parse(base);
    if (!b || !b->scheme) return std::nullopt;
    const std::string cleaned = CleanHref(href);
    const std::optional<std::string_view> scheme = SchemeOf(cleaned);
    const bool baseSpecial = IsSpecial(*b->scheme);

    std::string ref;
    if (scheme && IsSpecial(*scheme)) {
        std::string_view rest = std::string_view(cleaned).substr(scheme->size() + 1);
        if (text::AsciiLower(*scheme) == text::AsciiLower(*b->scheme) && !rest.starts_with("/")) {
            // The base's own scheme without "//": relative (RFC 3986 5.2.2,
            // the non-strict reading).
            ref = GuardedRelative(rest);
        } else if (text::AsciiLower(*scheme) == text::AsciiLower(*b->scheme) &&
                   !rest.starts_with("//")) {
            ref = std::string(rest);  // an absolute path on the base's host
        } else {
            ref = std::string(*scheme) + ":" + AuthorityAfterSlashes(rest);
        }
    } else if (!scheme && baseSpecial && cleaned.starts_with("//")) {
        ref = AuthorityAfterSlashes(cleaned);
    } else {
        ref = cleaned;
    }
    const bool special = scheme ? IsSpecial(*scheme) : baseSpecial;
    if (special) ref = DecodeDotSegments(ref);

    const auto r = Parse(ref);
    if (!r) return std::nullopt;
    Url resolved = Resolve(*b, *r);
    if (IsSpecial(resolved.scheme.value_or("")) && !Normalize(resolved)) return std::nullopt;
    if (PortOutOfRange(resolved)) return std::nullopt;
    return Serialize(resolved);
}

}  // namespace url
