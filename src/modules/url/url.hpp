#pragma once
// URI references by the generic syntax of RFC 3986: parsing, reference
// resolution (section 5.2), recomposition (section 5.3), the two encodings
// the Matrix requests need (one path segment, and a form-encoded query) and
// their decoding, and hrefs read and resolved as a browser reads them.
//
// Components are kept as written (percent-escapes are not decoded), so
// parsing and serialising a reference gives back the same text.

#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <utility>
#include <vector>

namespace url {

struct Authority {
    std::optional<std::string> userinfo;  // before "@"
    std::string host;                     // reg-name, IPv4 address or "[...]" literal
    std::optional<std::string> port;      // digits only; may be empty ("host:")

    bool operator==(const Authority&) const = default;
};

// A parsed URI reference. An absent component differs from an empty one:
// "http://a/b?" has an empty query, "http://a/b" has none.
struct Url {
    std::optional<std::string> scheme;  // without ":"
    std::optional<Authority> authority;
    std::string path;
    std::optional<std::string> query;     // without "?"
    std::optional<std::string> fragment;  // without "#"

    bool operator==(const Url&) const = default;
};

// Parses a URI reference (absolute URI or relative reference) strictly by the
// RFC 3986 grammar. Rejected among others: a "%" not followed by two hex
// digits, a port with anything but digits ("8448x"), a first path segment
// with ":" when there is no scheme ("127.0.0.1:8008"), characters outside the
// grammar (space, non-ASCII bytes, "<", ...). The empty text parses. On
// failure, the error text, e.g. `invalid URL "%": invalid percent-escape "%"`.
tl::expected<Url, std::string> Parse(std::string_view text);

// Recomposes a reference by RFC 3986 section 5.3. A path that begins with
// "//" where there is no authority gets "/." in front, so that the text
// parses back to the same path.
std::string Serialize(const Url& url);

// Resolves a reference against an absolute base URI by RFC 3986 section 5.2.2
// (strict: a reference with a scheme is used as it is). The base's fragment
// is ignored.
Url Resolve(const Url& base, const Url& ref);

// Text form of Resolve: nullopt when either text does not parse or the base
// has no scheme.
std::optional<std::string> Resolve(std::string_view base, std::string_view ref);

// Cleans an href as a browser's URL parser reads it, into a reference that
// Parse accepts wherever that is possible:
// - leading and trailing C0 controls and spaces are removed, and every tab,
//   line feed and carriage return anywhere;
// - before the query, "\" reads as "/" when the href is an http or https URL
//   or has no scheme (it is then taken as one for an http or https base);
// - every byte that RFC 3986 does not allow where it stands becomes %XX
//   (upper-case hex, byte by byte): bytes above 0x7F, controls, space,
//   " < > [ ] ^ ` { | }, a "\" in the query or fragment (or anywhere in a URL
//   of another scheme), a "#" inside the fragment, an "@" of the user
//   information but the last, and a "%" that does not begin a valid %XX
//   (a valid %XX stays as written);
// - a host name with non-ASCII bytes becomes its IDNA form (UTS #46,
//   non-transitional, lower case); where that fails it is percent-encoded;
// - a relative path whose first segment holds ":" gets "./" in front, so it
//   does not read as a scheme.
// What stays unparseable is an invalid authority: a port that is not all
// digits, or an invalid or unclosed IP literal. Empty text stays empty.
std::string CleanHref(std::string_view href);

// The link a browser opens for an href on a page at `base`, in a form that
// Parse accepts: the href cleaned (CleanHref), resolved against `base`, and,
// when the result is an http or https URL, written as a browser writes it:
// - the base's own scheme without "//" ("https:neues-rathaus",
//   "https:/aktuelles") is relative (RFC 3986 5.2.2, non-strict); any number
//   of slashes after an http(s) scheme, or of a reference without one, opens
//   the authority ("https:///x" and "///x" are "https://x/");
// - path segments "%2e" and "%2e%2e" (any case, mixed with dots) count as
//   "." and "..";
// - scheme and host in lower case, the host's escapes decoded, IDNA applied
//   and an IPv4 address written as four decimal numbers ("0x7f.1" is
//   "127.0.0.1"); an empty or the default port (80, 443) dropped, leading
//   zeros of a port dropped; an empty password dropped, then an empty user
//   information; an empty path written "/"; "'" in the query as "%27".
// nullopt where the base is no absolute URI (its fragment, which plays no
// part, aside), or where a browser refuses the link (a host that is empty or
// holds a forbidden character, a port over 65535 in a URL of any scheme, a bad
// IPv4 address) or the cleaned href still does not parse.
// Deliberately unlike a browser, the cleaning's encodings stay: a "%" that
// does not begin %XX becomes "%25", and what RFC 3986 does not allow where it
// stands is percent-encoded (see CleanHref).
std::optional<std::string> ResolveHref(std::string_view base, std::string_view href);

// RFC 3986 section 5.2.4.
std::string RemoveDotSegments(std::string_view path);

// Encodes text as one path segment: ASCII letters, digits and
// - . _ ~ $ & + : = @ stay; every other byte becomes %XX (upper-case hex).
std::string EscapePathSegment(std::string_view segment);

// Decodes %XX escapes; nullopt when a "%" is not followed by two hex digits.
std::optional<std::string> PercentDecode(std::string_view text);

using QueryParams = std::vector<std::pair<std::string, std::string>>;

// Splits a query at "&" into name/value pairs (split at the first "="; no "="
// gives an empty value), decoding "+" as a space and %XX escapes. Empty
// pieces and pairs with an invalid escape are dropped.
QueryParams ParseQuery(std::string_view query);

// Form encoding: pairs sorted by name (stable, so values of one name keep
// their order), joined as name=value with "&". Letters, digits, - _ . ~ stay,
// a space becomes "+", every other byte %XX (upper-case hex).
std::string EncodeQuery(QueryParams params);

}  // namespace url
