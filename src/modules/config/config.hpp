#pragma once
// The bot's settings, read once at start-up from ./config.yaml.

#include <cstddef>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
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

// Where the programs read their configuration: in the working directory.
inline constexpr const char* kConfigPath = "./config.yaml";

// Reads ./config.yaml into Cfg. On any failure it writes the failure record
// and ends the process with exit status 1.
void LoadConfig();

// One key of a page entry as the file writes it, and the line it stands on.
struct EntryKey {
    std::string name;
    std::size_t line = 0;  // counted from 1

    bool operator==(const EntryKey&) const = default;
};

// The keys one page entry holds, known to the bot or not, merged ones
// included (a merge key itself is not among them), in the order decoding
// takes them; for telling a user about keys the bot passes over.
struct PageEntryKeys {
    std::size_t line = 0;  // where the entry starts, counted from 1
    std::vector<EntryKey> keys;

    bool operator==(const PageEntryKeys&) const = default;
};

// A decoded configuration text: the record, the keys of every page entry,
// one per entry of config.Pages, those of the top level and those under bot
// (in the order decoding takes them, merged ones included).
struct DecodedConfig {
    Config config;
    std::vector<PageEntryKeys> pageKeys;
    std::vector<EntryKey> topKeys;
    std::vector<EntryKey> botKeys;
};

// LoadConfig, also handing back the keys of every page entry.
void LoadConfig(std::vector<PageEntryKeys>& pageKeys);

// Following an alias makes the decoder visit the shared node once per
// reference, so a small file can stand for a huge tree. Decoding stops with
// "document contains excessive aliasing" once it would visit more than
// maxVisitedNodes nodes and more than maxExpansionFactor times as many nodes as
// the file holds. A file without aliases never reaches the limit.
constexpr std::size_t kAliasMaxVisitedNodes = 100'000;
constexpr std::size_t kAliasMaxExpansionFactor = 10;

// Merge keys (YAML 1.1: "<<" with a mapping or a list of mappings, whose
// members the mapping takes over where it has no key of its own) may merge
// mappings that merge others in turn. A chain deeper than this, such as a
// mapping that merges itself, is a type error ("merge keys nested more than
// N deep") at the merge key that goes too deep.
constexpr std::size_t kMergeMaxDepth = 32;

// What following aliases and merge keys may make of a document.
struct AliasLimits {
    std::size_t maxVisitedNodes = kAliasMaxVisitedNodes;
    std::size_t maxExpansionFactor = kAliasMaxExpansionFactor;
    std::size_t maxMergeDepth = kMergeMaxDepth;
};

// The error text of a document refused for its aliases.
constexpr const char* kExcessiveAliasingError = "yaml: yaml: document contains excessive aliasing";

// Decodes YAML bytes by the configuration's rules; never ends the process.
// On failure, the error text ("yaml: line 3: ..." or "yaml: unmarshal
// errors:\n  line 2: ...").
tl::expected<DecodedConfig, std::string> DecodeConfig(std::string_view yaml,
                                                      AliasLimits limits = {});

}  // namespace config
