#pragma once
// What the page checks share: the fetch of a watched page and its outcome.

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "modules/http/http.hpp"

namespace pages {

// After a check has returned and released its page: closes the pool's idle
// connections and gives the freed heap back to the system, so that the idle
// process does not keep a large page's memory (or TLS state) until the next
// run, hours later.
void ReleaseAfterCheck();

// GETs a watched page through the process-wide HTTP client, with no header or
// option of the check's own beyond the time and size limits of a page fetch.
// Returns the response, or the error when the exchange failed (name
// resolution, connection, TLS, too many redirects, the time or size limit, a
// body that broke off).
http::Result FetchPage(const std::string& address);

// Whether a fetch got no response to act on: no status came, or the time or
// size limit of a page fetch ran out. A body that broke off otherwise still
// has its status, and failing to read it is a fatal failure of the check.
bool NoResponse(const http::Result& response);

// The longest link a message carries whole (bytes); a longer one would crowd
// the item's texts out of the event, and is replaced by the page's address.
inline constexpr std::size_t kLinkMaxBytes = 8 * 1024;

// The link to post for an href found on a page: the link a browser opens
// (url::ResolveHref against `base`); the cleaned href (url::CleanHref) where
// there is none (a bad port, say) or `base` is no absolute URI. A link
// longer than `maxBytes` gives the link to `base` itself instead.
std::string ResolveLink(std::string_view base, std::string_view href,
                        std::size_t maxBytes = kLinkMaxBytes);

}  // namespace pages
