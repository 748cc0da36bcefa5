#include "pages/site.hpp"

#include <chrono>

#include "modules/url.hpp"

namespace pages {
namespace {

constexpr std::chrono::seconds kFetchTimeLimit{120};
constexpr std::size_t kFetchSizeLimit = 32u << 20;

}  // namespace

http::Response FetchPage(const std::string& address) {
    http::Request request;
    request.url = address;
    request.timeout = kFetchTimeLimit;
    request.maxBodyBytes = kFetchSizeLimit;
    return http::Perform(request);
}

bool NoResponse(const http::Response& response) {
    if (response.ok) return false;
    return !response.bodyIncomplete || response.timedOut || response.bodyTooLarge;
}

std::string ResolveLink(std::string_view base, std::string_view href) {
    std::string cleaned = url::CleanHref(href);
    if (auto resolved = url::Resolve(base, cleaned)) return *resolved;
    return cleaned;
}

}  // namespace pages
