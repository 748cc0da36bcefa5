#pragma once
// The ASCII form of a host name (UTS #46, non-transitional, input normalised
// to NFC), shared by the href cleaning and the browser's reading of a link.

#include <optional>
#include <string>

namespace url {

// The ASCII form of `host` (read up to its first NUL byte): each non-ASCII
// label as its "xn--" label; nullopt when the name has no such form.
std::optional<std::string> ToAscii(const std::string& host);

}  // namespace url
