// Reading matrix: URIs and web permalinks as the Matrix identifiers they name.
#include "message/matrix-link.hpp"

#include <vector>

#include "modules/text/text.hpp"
#include "modules/url/url.hpp"

namespace message {
namespace {

constexpr std::string_view kSigils = "@#!$";

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (text::AsciiLower(a[i]) != text::AsciiLower(b[i])) return false;
    return true;
}

bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The scheme of `target` (RFC 3986: a letter, then letters, digits, "+",
// "-", "."), or nullopt when it has none.
std::optional<std::string_view> SchemeOf(std::string_view target) {
    // Whichever delimiter comes first decides: a colon after a slash, "?" or "#" belongs to a
    // later part of the URL. So "//matrix.to/#/@a:b" has no scheme, because the search stops at
    // index 0 on a slash.
    std::size_t colon = target.find_first_of(":/?#");
    if (colon == std::string_view::npos || target[colon] != ':' || colon == 0) return std::nullopt;
    std::string_view scheme = target.substr(0, colon);
    if (!IsAlpha(scheme[0])) return std::nullopt;
    for (char c : scheme)
        if (!IsAlpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.')
            return std::nullopt;
    return scheme;
}

// Keeps empty parts, so n separators give n + 1 parts and an empty text gives one empty part. The
// callers' checks on the number of parts rely on this: "u/a:b/" counts as three segments and is
// refused.
std::vector<std::string_view> Split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        std::size_t at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

// A sigil followed by at least one character.
bool IsIdentifier(std::string_view id) {
    // The size test comes first, so an empty id is never indexed.
    return id.size() > 1 && kSigils.find(id[0]) != std::string_view::npos;
}

std::optional<MatrixLink> FromMatrixUri(std::string_view rest) {
    // rest: everything after "matrix:". Query and fragment carry options
    // (such as "action=join") that do not change what the link names.
    std::string_view path = rest.substr(0, rest.find_first_of("?#"));
    if (path.starts_with("//")) {
        std::size_t slash = path.find('/', 2);
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash);
    }
    std::vector<std::string_view> segments = Split(path, '/');
    if (segments.size() != 2 && segments.size() != 4) return std::nullopt;

    char sigil;
    if (segments[0] == "u" || segments[0] == "user")
        sigil = '@';
    else if (segments[0] == "r" || segments[0] == "room")
        sigil = '#';
    else if (segments[0] == "roomid")
        sigil = '!';
    else
        return std::nullopt;

    // Decoding only after the split keeps an escaped slash ("%2F") inside the identifier instead
    // of starting a new segment.
    auto id = url::PercentDecode(segments[1]);
    if (!id || id->empty()) return std::nullopt;
    // The URI carries the identifier without its sigil, so the kind supplies it: "u/a:b" becomes
    // "@a:b".
    MatrixLink link{sigil + *id, {}};
    // For a user the last two segments are not even decoded, so a broken escape there does not
    // refuse the link.
    if (segments.size() == 4 && sigil != '@') {
        if (segments[2] != "e" && segments[2] != "event") return std::nullopt;
        auto event = url::PercentDecode(segments[3]);
        if (!event || event->empty()) return std::nullopt;
        link.second = '$' + *event;
    }
    return link;
}

std::optional<MatrixLink> FromPermalink(std::string_view target) {
    std::string_view rest = target;
    // The scheme is optional and may be any; the 1 is its colon.
    if (auto scheme = SchemeOf(rest)) rest.remove_prefix(scheme->size() + 1);
    if (!rest.starts_with("//")) return std::nullopt;
    rest.remove_prefix(2);

    std::string_view host = rest.substr(0, rest.find_first_of("/?#"));
    // The host was cut at the first "/", "?" or "#" before this, so the "@" of a user in the
    // fragment is not taken for the end of the userinfo.
    if (std::size_t at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
    // A bracketed IPv6 literal has colons of its own, so it ends at "]" rather than at the port's
    // colon. Without a "]", npos + 1 wraps to 0 and the host becomes empty, which the length test
    // below refuses.
    if (host.starts_with("["))
        host = host.substr(0, host.find(']') + 1);
    else
        host = host.substr(0, host.find(':'));
    // The length test must stay first: it keeps the subtraction from wrapping below zero.
    if (host.size() < kPermalinkHost.size() ||
        !EqualsIgnoringCase(host.substr(host.size() - kPermalinkHost.size()), kPermalinkHost))
        return std::nullopt;

    std::size_t hash = rest.find('#');
    if (hash == std::string_view::npos) return std::nullopt;
    std::string_view fragment = rest.substr(hash + 1);
    fragment = fragment.substr(0, fragment.find('?'));
    std::vector<std::string_view> parts = Split(fragment, '/');
    // The fragment's leading slash makes parts[0] the empty text before it: "/!r:h/$e" splits into
    // "", "!r:h" and "$e", so the identifiers start at index 1.
    if (parts.size() != 2 && parts.size() != 3) return std::nullopt;

    auto main = url::PercentDecode(parts[1]);
    // The sigil is tested on the decoded text, so a room alias written as "%23r:h" is recognised.
    if (!main || !IsIdentifier(*main)) return std::nullopt;
    MatrixLink link{std::move(*main), {}};
    if (parts.size() == 3) {
        auto second = url::PercentDecode(parts[2]);
        if (!second || !IsIdentifier(*second)) return std::nullopt;
        link.second = std::move(*second);
    }
    return link;
}

}  // namespace

std::optional<MatrixLink> ParseMatrixLink(std::string_view target) {
    // A matrix: URI that breaks the rules ends here with nullopt and is not tried as a permalink.
    if (auto scheme = SchemeOf(target); scheme && EqualsIgnoringCase(*scheme, "matrix"))
        return FromMatrixUri(target.substr(scheme->size() + 1));
    return FromPermalink(target);
}

}  // namespace message
