#pragma once
// The bot's settings, read once at start-up from ./config.yaml.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace config {

// One watched page: its page key, the times of day (HH:MM, local time) at
// which its check runs, and the Matrix room it posts to.
struct PageItem {
    std::string Page;                     // page
    std::vector<std::string> UpdateTime;  // update_time
    std::string RoomID;                   // room_id

    bool operator==(const PageItem&) const = default;
};

// The Matrix account that posts.
struct Bot {
    std::string HomeserverUrl;  // homeserver_url
    std::string User;           // user
    std::string Password;       // password

    bool operator==(const Bot&) const = default;
};

struct Config {
    std::vector<PageItem> Pages;  // pages
    config::Bot Bot;              // bot

    bool operator==(const Config&) const = default;
};

// The process-wide configuration. Empty until LoadConfig fills it at start-up;
// never written afterwards (tests may set it directly).
extern Config Cfg;

// Reads ./config.yaml into Cfg. On any failure it writes the failure record
// and ends the process with exit status 1.
void LoadConfig();

// The outcome of decoding a configuration text: the record, or the error text
// ("yaml: line 3: ..." or "yaml: unmarshal errors:\n  line 2: ...").
struct DecodeResult {
    bool ok = false;
    Config config;
    std::string error;
};

// Following an alias makes the decoder visit the shared node once per
// reference, so a small file can stand for a huge tree. Decoding stops with
// "document contains excessive aliasing" once it would visit more than
// maxVisitedNodes nodes and more than maxExpansionFactor times as many nodes as
// the file holds. A file without aliases never reaches the limit.
constexpr std::size_t kAliasMaxVisitedNodes = 100'000;
constexpr std::size_t kAliasMaxExpansionFactor = 10;

struct AliasLimits {
    std::size_t maxVisitedNodes = kAliasMaxVisitedNodes;
    std::size_t maxExpansionFactor = kAliasMaxExpansionFactor;
};

// The error text of a document refused for its aliases.
constexpr const char* kExcessiveAliasingError = "yaml: yaml: document contains excessive aliasing";

// Decodes YAML bytes by the configuration's rules; never ends the process.
DecodeResult DecodeConfig(std::string_view yaml, AliasLimits limits = {});

}  // namespace config
