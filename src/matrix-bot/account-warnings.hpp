#pragma once
// What in the account's settings puts its password at risk: a config.yaml
// that others may read while it holds the password, and a homeserver reached
// over plain http on another machine. The bot logs these once at start-up as
// warning records and goes on; the preview tells them with its other lines.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "modules/config/config.hpp"

namespace matrixbot {

// Starts each of the bot's warning records.
inline constexpr std::string_view kWarningPrefix = "warning: ";

// Whether `host` (as a URL writes it: a name, an IPv4 address or a "[...]"
// literal) names this machine: localhost and names under .localhost,
// 127.0.0.0/8, [::1].
bool IsLoopbackHost(std::string_view host);

// The warnings for `account`, one text each without a line end, in this
// order: config.yaml readable by group or others (by `configMode`, its
// permission bits; none when unknown) while the account has a password; a
// homeserver_url of http:// to a host other than loopback.
std::vector<std::string> AccountWarnings(const config::Bot& account,
                                         std::optional<unsigned> configMode);

// The permission bits of the file at `path` (symlinks followed), or none when
// it cannot be looked at.
std::optional<unsigned> FileMode(const char* path);

}  // namespace matrixbot
