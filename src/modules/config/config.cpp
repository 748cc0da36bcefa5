// Decoding config.yaml into the Config records by YAML 1.1's rules (scalar
// kinds, aliases, merge keys), and LoadConfig, which fills Cfg or ends the process.
#include "modules/config/config.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <utility>

#include "modules/config/config-file.hpp"
#include "modules/config/yaml-document.hpp"
#include "modules/logger/log.hpp"

namespace config {

Config Cfg;

namespace {

std::string_view ScalarValue(const yaml_node_t* node) {
    return {reinterpret_cast<const char*>(node->data.scalar.value), node->data.scalar.length};
}

bool IsNull(const yaml_node_t* node) {
    if (node->type != YAML_SCALAR_NODE) return false;
    std::string_view tag = reinterpret_cast<const char*>(node->tag);
    if (tag == YAML_NULL_TAG) return true;
    if (node->data.scalar.style != YAML_PLAIN_SCALAR_STYLE || tag != YAML_STR_TAG) return false;
    auto v = ScalarValue(node);
    return v.empty() || v == "~" || v == "null" || v == "Null" || v == "NULL";
}

bool IsBool(std::string_view v) {
    static constexpr std::array<std::string_view, 22> words = {
        "y",    "Y",    "yes",   "Yes",   "YES",   "n",  "N",  "no", "No",  "NO",  "true",
        "True", "TRUE", "false", "False", "FALSE", "on", "On", "ON", "off", "Off", "OFF"};
    return std::find(words.begin(), words.end(), v) != words.end();
}

bool AllOf(std::string_view v, std::string_view allowed) {
    return !v.empty() && v.find_first_not_of(allowed) == std::string_view::npos;
}

std::string_view WithoutSign(std::string_view v) {
    if (!v.empty() && (v[0] == '+' || v[0] == '-')) v.remove_prefix(1);
    return v;
}

// Integers as YAML 1.1 writes them: decimal, 0b, 0x and 0 (octal) forms.
bool IsInt(std::string_view v) {
    v = WithoutSign(v);
    if (v.substr(0, 2) == "0b") return AllOf(v.substr(2), "01_");
    if (v.substr(0, 2) == "0x") return AllOf(v.substr(2), "0123456789abcdefABCDEF_");
    if (v.substr(0, 2) == "0o") return AllOf(v.substr(2), "01234567_");
    if (v == "0") return true;
    if (v.size() > 1 && v[0] == '0') return AllOf(v.substr(1), "01234567_");
    return AllOf(v.substr(0, 1), "123456789") && AllOf(v, "0123456789_");
}

bool IsFloat(std::string_view v) {
    if (v == ".nan" || v == ".NaN" || v == ".NAN") return true;
    v = WithoutSign(v);
    if (v == ".inf" || v == ".Inf" || v == ".INF") return true;
    auto dot = v.find('.');
    if (dot == std::string_view::npos) return false;
    std::string_view whole = v.substr(0, dot);
    std::string_view rest = v.substr(dot + 1);
    if (!whole.empty() && !AllOf(whole, "0123456789_")) return false;
    auto e = rest.find_first_of("eE");
    std::string_view fraction = rest.substr(0, e);
    if (!fraction.empty() && !AllOf(fraction, "0123456789_")) return false;
    if (whole.empty() && fraction.empty()) return false;
    if (e == std::string_view::npos) return true;
    return AllOf(WithoutSign(rest.substr(e + 1)), "0123456789");
}

// The short name of the node's kind for a type error: the YAML tag that the
// node has or that a plain scalar resolves to.
std::string KindName(const yaml_node_t* node) {
    std::string_view tag = reinterpret_cast<const char*>(node->tag);
    std::string_view prefix = "tag:yaml.org,2002:";
    if (node->type == YAML_SCALAR_NODE && node->data.scalar.style == YAML_PLAIN_SCALAR_STYLE &&
        tag == YAML_STR_TAG) {
        std::string_view v = ScalarValue(node);
        if (IsNull(node)) return "!!null";
        if (IsBool(v)) return "!!bool";
        if (IsInt(v)) return "!!int";
        if (IsFloat(v)) return "!!float";
        return "!!str";
    }
    if (tag.substr(0, prefix.size()) == prefix)
        return "!!" + std::string(tag.substr(prefix.size()));
    return std::string(tag);
}

// The merge key of YAML 1.1: a plain "<<" (or one tagged !!merge explicitly).
// A quoted "<<" is an ordinary key.
bool IsMergeKey(const yaml_node_t* key) {
    if (key->type != YAML_SCALAR_NODE || ScalarValue(key) != "<<") return false;
    std::string_view tag = reinterpret_cast<const char*>(key->tag);
    return tag == "tag:yaml.org,2002:merge" ||
           (key->data.scalar.style == YAML_PLAIN_SCALAR_STYLE && tag == YAML_STR_TAG);
}

std::string Line(const yaml_node_t* node) { return std::to_string(node->start_mark.line + 1); }

// One member of a mapping: its key node and its value node, and for a key
// that the mapping has given before, the line where it first stands.
struct Member {
    yaml_node_t* key;
    yaml_node_t* value;
    std::size_t firstLine = 0;  // 0: the first (or only) time
};

// Walks the node tree into the records, collecting type errors.
class Decoder {
  public:
    // visitBudget: how many nodes the walk may visit, aliases followed.
    Decoder(YamlDocument& doc, std::size_t visitBudget, std::size_t maxMergeDepth)
        : doc_(doc), visitBudget_(visitBudget), maxMergeDepth_(maxMergeDepth) {}

    void DecodeConfig(yaml_node_t* node, Config& out) {
        ForEachMember(node, "configuration",
                      [&](std::string_view key, yaml_node_t* value, const yaml_node_t* at) {
                          topKeys.push_back({std::string(key), at->start_mark.line + 1});
                          if (key == "pages")
                              DecodePages(value, out.Pages);
                          else if (key == "bot")
                              DecodeBot(value, out.Bot);
                      });
    }

    std::vector<std::string> errors;
    std::vector<PageEntryKeys> pageKeys;
    std::vector<EntryKey> topKeys;
    std::vector<EntryKey> botKeys;
    // Set when the walk ran out of its visit budget; it then stops at once.
    bool excessiveAliasing = false;

  private:
    // Counts one visited node before anything is built for it, so that what a
    // refused document makes the decoder build stays within the budget.
    bool Visit() {
        if (excessiveAliasing) return false;
        if (++visited_ > visitBudget_) excessiveAliasing = true;
        return !excessiveAliasing;
    }

    // A key given twice in one mapping, as YAML forbids: reported once for
    // each place it is written, however often aliases and merges reach it.
    void DuplicateKey(const Member& m) {
        if (!reportedDuplicates_.insert(m.key).second) return;
        errors.push_back("line " + Line(m.key) + ": mapping key \"" +
                         std::string(ScalarValue(m.key)) + "\" already defined at line " +
                         std::to_string(m.firstLine));
    }

    void TypeError(const yaml_node_t* node, std::string_view expected) {
        std::string found = KindName(node);
        if (node->type == YAML_SCALAR_NODE) found += " `" + std::string(ScalarValue(node)) + "`";
        errors.push_back("line " + std::to_string(node->start_mark.line + 1) +
                         ": cannot unmarshal " + found + " into " + std::string(expected));
    }

    // The members of a mapping with its merge keys resolved: its own members
    // in file order, and at the place of each merge key the members of the
    // mappings it merges (themselves resolved) whose keys the mapping has not
    // got yet, so that its own keys win and, in a list, earlier mappings win
    // over later ones. An own key given a second time comes with the line of
    // its first (Member::firstLine); a merged mapping's second one is reported
    // here and left out. `depth` counts the merges that led here; the members
    // of a merged mapping count as visits.
    std::vector<Member> Members(yaml_node_t* mapping, std::size_t depth) {
        std::vector<Member> own;
        std::vector<std::pair<std::size_t, Member>> merges;  // (place in own, merge key)
        std::map<std::string_view, std::size_t> firstLines;  // own scalar key -> its line
        for (auto* pair = mapping->data.mapping.pairs.start; pair < mapping->data.mapping.pairs.top;
             ++pair) {
            if (depth > 0 && !Visit()) return {};
            yaml_node_t* key = doc_.Node(pair->key);
            yaml_node_t* value = doc_.Node(pair->value);
            if (key == nullptr || value == nullptr) continue;
            if (IsMergeKey(key)) {
                merges.emplace_back(own.size(), Member{key, value});
                continue;
            }
            Member m{key, value};
            if (key->type == YAML_SCALAR_NODE) {
                const auto [at, first] =
                    firstLines.emplace(ScalarValue(key), key->start_mark.line + 1);
                if (!first) m.firstLine = at->second;
            }
            own.push_back(m);
        }
        if (merges.empty()) return own;

        std::set<std::string_view> taken;
        for (const Member& m : own)
            if (m.key->type == YAML_SCALAR_NODE) taken.insert(ScalarValue(m.key));
        std::vector<Member> all;
        std::size_t next = 0;
        for (const auto& [place, merge] : merges) {
            for (; next < place; ++next) all.push_back(own[next]);
            for (yaml_node_t* source : MergedMappings(merge.value)) {
                if (depth + 1 > maxMergeDepth_) {
                    errors.push_back("line " + Line(merge.key) + ": merge keys nested more than " +
                                     std::to_string(maxMergeDepth_) + " deep");
                    break;
                }
                for (const Member& m : Members(source, depth + 1)) {
                    if (m.firstLine != 0)
                        DuplicateKey(m);
                    else if (m.key->type == YAML_SCALAR_NODE &&
                             taken.insert(ScalarValue(m.key)).second)
                        all.push_back(m);
                }
                if (excessiveAliasing) return {};
            }
        }
        for (; next < own.size(); ++next) all.push_back(own[next]);
        return all;
    }

    // The mappings a merge key's value names: the mapping itself, or the
    // mappings of a list in order. Anything else is a type error.
    std::vector<yaml_node_t*> MergedMappings(yaml_node_t* value) {
        if (!Visit()) return {};
        if (value->type == YAML_MAPPING_NODE) return {value};
        if (value->type != YAML_SEQUENCE_NODE) {
            TypeError(value, "mapping or list of mappings to merge");
            return {};
        }
        std::vector<yaml_node_t*> mappings;
        for (auto* item = value->data.sequence.items.start; item < value->data.sequence.items.top;
             ++item) {
            yaml_node_t* element = doc_.Node(*item);
            if (element == nullptr || !Visit()) continue;
            if (element->type == YAML_MAPPING_NODE)
                mappings.push_back(element);
            else
                TypeError(element, "mapping to merge");
        }
        return mappings;
    }

    // Calls f(key, value node, key node) for every member of a mapping whose
    // key is a scalar, merge keys resolved. A null node leaves the record as
    // it is; anything else but a mapping is a type error.
    template <typename F>
    void ForEachMember(yaml_node_t* node, std::string_view expected, F f) {
        if (node == nullptr || !Visit() || IsNull(node)) return;
        if (node->type != YAML_MAPPING_NODE) {
            TypeError(node, expected);
            return;
        }
        for (const Member& m : Members(node, 0)) {
            if (!Visit()) return;
            if (m.key->type != YAML_SCALAR_NODE) continue;
            if (m.firstLine != 0) {
                DuplicateKey(m);
                continue;
            }
            f(ScalarValue(m.key), m.value, m.key);
        }
    }

    template <typename F>
    void ForEachElement(yaml_node_t* node, std::string_view expected, F f) {
        if (node->type != YAML_SEQUENCE_NODE) {
            TypeError(node, expected);
            return;
        }
        for (auto* item = node->data.sequence.items.start; item < node->data.sequence.items.top;
             ++item) {
            if (excessiveAliasing) return;
            if (yaml_node_t* element = doc_.Node(*item)) f(element);
        }
    }

    void DecodeText(yaml_node_t* node, std::string& out) {
        if (!Visit()) return;
        if (IsNull(node)) {
            out.clear();
        } else if (node->type == YAML_SCALAR_NODE) {
            out = ScalarValue(node);
        } else {
            TypeError(node, "text");
        }
    }

    void DecodeTexts(yaml_node_t* node, std::vector<std::string>& out) {
        out.clear();
        if (!Visit() || IsNull(node)) return;
        ForEachElement(node, "list of texts", [&](yaml_node_t* element) {
            std::string text;
            DecodeText(element, text);
            out.push_back(std::move(text));
        });
    }

    void DecodePages(yaml_node_t* node, std::vector<PageItem>& out) {
        out.clear();
        if (!Visit() || IsNull(node)) return;
        pageKeys.clear();
        ForEachElement(node, "list of page entries", [&](yaml_node_t* element) {
            PageItem item;
            PageEntryKeys keys{.line = element->start_mark.line + 1, .keys = {}};
            ForEachMember(element, "page entry",
                          [&](std::string_view key, yaml_node_t* value, const yaml_node_t* at) {
                              keys.keys.push_back({std::string(key), at->start_mark.line + 1});
                              if (key == "page")
                                  DecodeText(value, item.Page);
                              else if (key == "update_time")
                                  DecodeTexts(value, item.UpdateTime);
                              else if (key == "room_id")
                                  DecodeText(value, item.RoomID);
                          });
            out.push_back(std::move(item));
            pageKeys.push_back(std::move(keys));
        });
    }

    void DecodeBot(yaml_node_t* node, Bot& out) {
        ForEachMember(node, "bot account",
                      [&](std::string_view key, yaml_node_t* value, const yaml_node_t* at) {
                          botKeys.push_back({std::string(key), at->start_mark.line + 1});
                          if (key == "homeserver_url")
                              DecodeText(value, out.HomeserverUrl);
                          else if (key == "user")
                              DecodeText(value, out.User);
                          else if (key == "password")
                              DecodeText(value, out.Password);
                      });
    }

    YamlDocument& doc_;
    std::size_t visitBudget_;
    std::size_t maxMergeDepth_;
    std::size_t visited_ = 0;
    std::set<const yaml_node_t*> reportedDuplicates_;  // key nodes
};

}  // namespace

tl::expected<DecodedConfig, std::string> DecodeConfig(std::string_view yaml, AliasLimits limits) {
    auto loaded = YamlDocument::Load(yaml);
    if (!loaded) return tl::make_unexpected(std::move(loaded.error()));
    YamlDocument& doc = *loaded;
    std::size_t nodes = doc.NodeCount();
    std::size_t byRatio = nodes > SIZE_MAX / std::max<std::size_t>(limits.maxExpansionFactor, 1)
                              ? SIZE_MAX
                              : nodes * limits.maxExpansionFactor;
    Decoder decoder(doc, std::max(limits.maxVisitedNodes, byRatio), limits.maxMergeDepth);
    DecodedConfig decoded;
    decoder.DecodeConfig(doc.Root(), decoded.config);
    if (decoder.excessiveAliasing) return tl::make_unexpected(std::string(kExcessiveAliasingError));
    if (!decoder.errors.empty()) {
        std::string error = "yaml: unmarshal errors:";
        for (const auto& e : decoder.errors) error += "\n  " + e;
        return tl::make_unexpected(std::move(error));
    }
    decoded.pageKeys = std::move(decoder.pageKeys);
    decoded.topKeys = std::move(decoder.topKeys);
    decoded.botKeys = std::move(decoder.botKeys);
    return decoded;
}

void LoadConfig(std::vector<PageEntryKeys>& pageKeys) {
    auto bytes = ReadConfigFile(kConfigPath);
    if (!bytes) logger::Fatal("failed to load yaml file", bytes.error());
    auto decoded = DecodeConfig(*bytes);
    if (!decoded) logger::Fatal("failed to unmarshal config", decoded.error());
    Cfg = std::move(decoded->config);
    pageKeys = std::move(decoded->pageKeys);
}

void LoadConfig() {
    std::vector<PageEntryKeys> unused;
    LoadConfig(unused);
}

}  // namespace config
