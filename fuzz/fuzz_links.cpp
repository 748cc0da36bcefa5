// Any bytes as an href: cleaning and resolving it must never crash, hang or
// leak. The cleaned href holds only what RFC 3986 allows, cleaning it again
// changes nothing, and it parses unless its authority is broken; the posted
// link is the link a browser opens, an absolute URI that opens as itself, or
// the cleaned href where a browser opens none.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "modules/url/url.hpp"
#include "pages/site.hpp"

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

bool IsUriChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           (c != '\0' &&
            std::string_view("-._~:/?#[]@!$&'()*+,;=%").find(c) != std::string_view::npos);
}

bool BrokenAuthority(const std::string& error) {
    for (std::string_view reason :
         {"invalid port", "invalid IP literal", "missing \"]\"", "after host"})
        if (error.find(reason) != std::string::npos) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view href(reinterpret_cast<const char*>(data), size);

    const std::string cleaned = url::CleanHref(href);
    for (char c : cleaned) Check(IsUriChar(c));
    Check(url::CleanHref(cleaned) == cleaned);
    const auto parsed = url::Parse(cleaned);
    Check(parsed.has_value() || BrokenAuthority(parsed.error()));

    for (std::string_view base :
         {"https://www.nordwald-schule.de", "https://www.talbrunn.de/aktuelles"}) {
        const std::string posted = pages::ResolveLink(base, href);
        if (!parsed) {
            Check(posted == cleaned || cleaned.size() > pages::kLinkMaxBytes);
            continue;
        }
        // A link a browser would not open is posted as cleaned.
        const std::optional<std::string> opened = url::ResolveHref(base, href);
        if (!opened) {
            Check(posted == cleaned || cleaned.size() > pages::kLinkMaxBytes);
            continue;
        }
        const auto link = url::Parse(posted);
        Check(link.has_value() && link->scheme.has_value());
        if (posted.size() <= pages::kLinkMaxBytes) Check(posted == *opened);
        // The link opened again is the same link.
        Check(url::ResolveHref(base, *opened) == opened);
    }
    return 0;
}
