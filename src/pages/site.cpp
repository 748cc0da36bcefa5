// Fetching a watched page within its limits, resolving its links, and
// giving memory back after a check.
#include "pages/site.hpp"

#include <malloc.h>

#include <chrono>

#include "modules/url/url.hpp"

namespace pages {
namespace {

constexpr std::chrono::seconds kFetchTimeLimit{120};
constexpr std::size_t kFetchSizeLimit = 32u << 20;

}  // namespace

void ReleaseAfterCheck() {
    // Each pooled connection keeps its TLS state, with its own copy of the
    // trusted roots, and no server keeps a connection open for hours anyway.
    http::CloseIdleConnections();
    malloc_trim(0);
}

http::Result FetchPage(const std::string& address) {
    http::Request request;
    request.url = address;
    request.timeout = kFetchTimeLimit;
    request.maxBodyBytes = kFetchSizeLimit;
    return http::Perform(request);
}

bool NoResponse(const http::Result& response) {
    if (response) return false;
    const http::Error::Cause cause = response.error().cause;
    return cause != http::Error::Cause::BodyCutOff && cause != http::Error::Cause::BodyBroken;
}

std::string ResolveLink(std::string_view base, std::string_view href, std::size_t maxBytes) {
    std::string link = url::ResolveHref(base, href).value_or(url::CleanHref(href));
    if (link.size() <= maxBytes) return link;
    return url::ResolveHref(base, "").value_or(std::string(base));
}

}  // namespace pages
