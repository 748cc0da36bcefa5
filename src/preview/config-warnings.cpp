/*
 * Builds the preview's lines about config.yaml as plain strings and returns them for the caller to
 * show. There are two separate routes. For a refused file, the error text decides whether the raw
 * bytes are scanned for tabs or loaded again as a YAML tree. For a decoded file, the values and
 * the key lists the decoder kept are compared with what the bot knows. The helpers append to the
 * vector they are handed, so the order of the calls is the order of the lines.
 */
#include "preview/config-warnings.hpp"

#include <algorithm>
#include <array>
#include <span>

#include "matrix-bot/account-warnings.hpp"
#include "modules/config/yaml-document.hpp"
#include "modules/url/url.hpp"
#include "preview/human-output.hpp"

namespace preview {
namespace {

// UnknownKeys reports whatever is absent from these two lists as ignored by the bot, so a key the
// decoder learns to read has to be added here too.
constexpr std::array<std::string_view, 2> kTopKeys = {"pages", "bot"};
constexpr std::array<std::string_view, 3> kBotKeys = {"homeserver_url", "user", "password"};
// Compared with the whole password, so it has to stay equal to the text in the example
// configuration.
constexpr std::string_view kExamplePassword = "change me";

// ASCII digits only, whatever the locale; unlike std::isdigit it is also defined for negative char
// values.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Appended piece by piece: GCC 12 gives a false -Wrestrict warning on
// `"\"" + text + "\""` in an optimised build.
std::string Quoted(std::string_view value) {
    std::string quoted = "\"";
    quoted += ShowInline(value, 200);
    quoted += '"';
    return quoted;
}

// The first line (counted from 1) whose indentation holds a tab and which has
// more than a comment after it; 0 when there is none.
std::size_t FirstTabIndentedLine(std::string_view bytes) {
    // Counts along with `start`, one step per line. For "a:\n\tb: 1" the second line has its
    // content at offset 1 and a tab before it, so the result is 2.
    std::size_t number = 1;
    for (std::size_t start = 0; start < bytes.size(); ++number) {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string_view::npos) end = bytes.size();
        const std::string_view line = bytes.substr(start, end - start);
        const std::size_t content = line.find_first_not_of(" \t");
        const std::string_view indentation = line.substr(0, std::min(content, line.size()));
        // The npos test has to come first, since it guards line[content]. A '\r' as first content
        // is a blank line of a file with CRLF line ends, which does no harm.
        if (content != std::string_view::npos && line[content] != '#' && line[content] != '\r' &&
            indentation.find('\t') != std::string_view::npos)
            return number;
        // Without a final newline `end` is the size, so this steps past it and ends the loop.
        start = end + 1;
    }
    return 0;
}

// The node must be a scalar, as this reads that member of the node's union. The view points into
// the document's memory and must not outlive it.
std::string_view Scalar(const yaml_node_t* node) {
    return {reinterpret_cast<const char*>(node->data.scalar.value), node->data.scalar.length};
}

// The value of `key` in the mapping `node` as written (no merge keys), or null.
yaml_node_t* Member(config::YamlDocument& doc, yaml_node_t* node, std::string_view key) {
    // Taking null and nodes of other types lets callers chain lookups without checking the root or
    // an entry first.
    if (node == nullptr || node->type != YAML_MAPPING_NODE) return nullptr;
    for (yaml_node_pair_t* pair = node->data.mapping.pairs.start;
         pair < node->data.mapping.pairs.top; ++pair) {
        // A pair holds node numbers, not pointers, so key and value are both resolved through the
        // document. Of duplicate keys the first one wins.
        yaml_node_t* name = doc.Node(pair->key);
        if (name != nullptr && name->type == YAML_SCALAR_NODE && Scalar(name) == key)
            return doc.Node(pair->value);
    }
    return nullptr;
}

// A line for each page entry whose update_time holds a list as one of its
// times, as written (the decoder refuses it as a type error).
void ListsInUpdateTime(std::string_view bytes, std::vector<std::string>& lines) {
    // The decoder's failure leaves no tree behind, so the bytes are loaded once more. If that
    // fails too, there is nothing to point at.
    auto loaded = config::YamlDocument::Load(bytes);
    if (!loaded) return;
    config::YamlDocument& doc = *loaded;
    yaml_node_t* pages = Member(doc, doc.Root(), "pages");
    if (pages == nullptr || pages->type != YAML_SEQUENCE_NODE) return;
    std::size_t number = 0;
    for (yaml_node_item_t* item = pages->data.sequence.items.start;
         item < pages->data.sequence.items.top; ++item) {
        // Counted before any entry is skipped, so that the number is the entry's position in the
        // file, from 1.
        ++number;
        yaml_node_t* entry = doc.Node(*item);
        yaml_node_t* times = Member(doc, entry, "update_time");
        // A null entry ends here as well, since Member returns null for it; that makes reading
        // entry->start_mark below valid.
        if (times == nullptr || times->type != YAML_SEQUENCE_NODE) continue;
        for (yaml_node_item_t* time = times->data.sequence.items.start;
             time < times->data.sequence.items.top; ++time) {
            yaml_node_t* value = doc.Node(*time);
            if (value == nullptr || value->type == YAML_SCALAR_NODE) continue;
            // libyaml counts lines from 0, the message from 1.
            lines.push_back("config.yaml: page entry " + std::to_string(number) + " (line " +
                            std::to_string(entry->start_mark.line + 1) +
                            "): update_time holds a list on line " +
                            std::to_string(value->start_mark.line + 1) +
                            ", where a time belongs: write the times in one list, "
                            "update_time: [07:00, 13:30]");
            // One line per entry is enough, however many of its times are lists.
            break;
        }
    }
}

// `under` goes directly after the quoted key, so it is either empty or starts with a space, as "
// under bot" does.
void UnknownKeys(const std::vector<config::EntryKey>& keys, std::span<const std::string_view> known,
                 std::string_view under, std::vector<std::string>& lines) {
    std::string knownList;
    for (std::string_view name : known)
        knownList += (knownList.empty() ? "" : ", ") + std::string(name);
    for (const config::EntryKey& key : keys)
        if (std::find(known.begin(), known.end(), key.name) == known.end())
            lines.push_back("config.yaml: unknown key " + Quoted(key.name) + std::string(under) +
                            " on line " + std::to_string(key.line) +
                            ", which the bot ignores (known: " + knownList + ")");
}

}  // namespace

std::vector<std::string> ConfigFailureHints(const std::optional<std::string>& readError,
                                            std::string_view bytes, std::string_view decodeError) {
    std::vector<std::string> lines;
    if (readError) {
        // Recognised by the end of the message, so this depends on the wording of the reading's
        // failure. Any other read error gives no hint.
        if (readError->ends_with(": no such file or directory"))
            lines.push_back(
                "config.yaml is missing: copy the example and fill in your rooms, times and bot "
                "account: cp config.example.yaml config.yaml in a checkout, or cp " +
                std::string(kInstalledExample) + " config.yaml where the package is installed");
        return lines;
    }
    // These prefixes mark a syntax error, where no tree can be had and only the raw text can be
    // searched. Other errors leave a file that may still load as a tree.
    if (decodeError.starts_with("yaml: line ") || decodeError.starts_with("yaml: found")) {
        if (const std::size_t line = FirstTabIndentedLine(bytes))
            lines.push_back("tabs cannot indent YAML: line " + std::to_string(line));
    } else {
        ListsInUpdateTime(bytes, lines);
    }
    return lines;
}

std::optional<std::string> MissingSchemeFix(std::string_view homeserverUrl) {
    std::size_t colon = std::string_view::npos;
    // An IPv6 address has colons of its own, so only one right after the bracket starts a port: in
    // "[::1]:8448" the bracket closes at 4 and the colon is at 5.
    if (homeserverUrl.starts_with('[')) {
        const std::size_t close = homeserverUrl.find(']');
        if (close != std::string_view::npos && close + 1 < homeserverUrl.size() &&
            homeserverUrl[close + 1] == ':')
            colon = close + 1;
    } else {
        // A slash before the first colon means the colon belongs to a path, as in "host/a:1", and
        // not to a port.
        colon = homeserverUrl.find(':');
        if (colon != std::string_view::npos &&
            homeserverUrl.substr(0, colon).find('/') != std::string_view::npos)
            colon = std::string_view::npos;
    }
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    std::size_t end = colon + 1;
    while (end < homeserverUrl.size() && IsDigit(homeserverUrl[end])) ++end;
    if (end == colon + 1 || (end < homeserverUrl.size() && homeserverUrl[end] != '/'))
        return std::nullopt;
    return "https://" + std::string(homeserverUrl);
}

std::vector<std::string> ConfigWarnings(const config::DecodedConfig& decoded,
                                        std::optional<unsigned> configMode) {
    std::vector<std::string> lines;
    const config::Bot& bot = decoded.config.Bot;
    if (const auto fix = MissingSchemeFix(bot.HomeserverUrl))
        lines.push_back("homeserver_url " + Quoted(bot.HomeserverUrl) +
                        " has a port but no scheme: write " + ShowInline(*fix, 200));
    UnknownKeys(decoded.topKeys, kTopKeys, "", lines);
    UnknownKeys(decoded.botKeys, kBotKeys, " under bot", lines);
    if (bot.Password == kExamplePassword)
        lines.push_back(
            "config.yaml: bot.password is still the example's \"change me\": put the "
            "bot account's password there");
    // Without a scheme a bare host name is taken with https://, as the bot takes it.
    auto homeserver = url::Parse(bot.HomeserverUrl);
    if (homeserver && !homeserver->scheme && !homeserver->authority)
        homeserver = url::Parse("https://" + bot.HomeserverUrl);
    // The dot in the suffix keeps a host such as "myexample.org" out, while "matrix.example.org"
    // is caught.
    if (homeserver && homeserver->authority &&
        (homeserver->authority->host == "example.org" ||
         homeserver->authority->host.ends_with(".example.org")))
        lines.push_back("config.yaml: bot.homeserver_url " + Quoted(bot.HomeserverUrl) +
                        " is the example's: put your homeserver's address there");
    for (std::string& warning : matrixbot::AccountWarnings(bot, configMode))
        lines.push_back(std::move(warning));
    return lines;
}

}  // namespace preview
