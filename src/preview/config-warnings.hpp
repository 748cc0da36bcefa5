#pragma once
// What the preview says about config.yaml beyond the bot's own records: on a
// file the bot refuses, what to do about it; on one it loads, what it passes
// over without a word or what cannot be meant as written.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "modules/config/config.hpp"

namespace preview {

// Where the package puts the example configuration.
inline constexpr std::string_view kInstalledExample = "/usr/share/doc/newsbot/config.example.yaml";

// The lines (no line end) that follow the bot's failure record for a refused
// config.yaml: for a missing file, to copy the example (from a checkout, or
// where the package puts it); for a syntax error in a file with a tab in the
// indentation of a line, that line; for an update_time holding a list, its
// entry. `readError` is the reading's failure; without one, `bytes` are the
// file and `decodeError` the decoder's error.
std::vector<std::string> ConfigFailureHints(const std::optional<std::string>& readError,
                                            std::string_view bytes, std::string_view decodeError);

// The lines (no line end) on a file the bot loads: a homeserver_url with a
// port but no scheme (which the bot cannot reach), unknown keys at the top
// level and under bot, the example's placeholders left in (password, a
// homeserver on example.org), and the warnings the bot logs itself
// (matrixbot::AccountWarnings; `configMode` is the file's permission bits).
// Page entries are EntryProblems' part.
std::vector<std::string> ConfigWarnings(const config::DecodedConfig& decoded,
                                        std::optional<unsigned> configMode);

// The suggestion for a homeserver_url written as host:port without a scheme
// ("localhost:8448", "127.0.0.1:8448", "[::1]:8448"): the URL with https://
// in front. None for any other form (a bare host name, which https:// is
// assumed for, or a URL with a scheme).
std::optional<std::string> MissingSchemeFix(std::string_view homeserverUrl);

}  // namespace preview
