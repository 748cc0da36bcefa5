#pragma once
// A libyaml document loaded from bytes, behind a small RAII type.

#include <yaml.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace config {

// Loads the first YAML document of a byte string. Move-only.
class YamlDocument {
  public:
    // On a syntax error, ok() is false and error() holds "yaml: line N: problem"
    // (or "yaml: problem" when the reader cannot place it).
    explicit YamlDocument(std::string_view bytes);
    YamlDocument(const YamlDocument&) = delete;
    YamlDocument& operator=(const YamlDocument&) = delete;
    ~YamlDocument();

    bool ok() const { return loaded_ && error_.empty(); }
    const std::string& error() const { return error_; }
    // The root node, or nullptr for an empty document.
    yaml_node_t* Root();
    yaml_node_t* Node(int index) { return yaml_document_get_node(&document_, index); }
    // The number of nodes the file holds (an alias is a reference, not a node).
    std::size_t NodeCount() const {
        return loaded_ ? static_cast<std::size_t>(document_.nodes.top - document_.nodes.start) : 0;
    }

  private:
    yaml_document_t document_{};
    bool loaded_ = false;
    std::string error_;
};

}  // namespace config
