#pragma once
// A libyaml document loaded from bytes, owned through io::Handle.

#include <yaml.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "modules/io/c-handle.hpp"

namespace config {

// Loads the first YAML document of a byte string. Neither copied nor moved:
// its handle points at the document it holds.
class YamlDocument {
  public:
    // On a syntax error, ok() is false and error() holds "yaml: line N: problem"
    // (or "yaml: problem" when the reader cannot place it); an anchor defined
    // twice gives "yaml: line N: found duplicate anchor; first occurrence at
    // line M, second occurrence".
    explicit YamlDocument(std::string_view bytes);
    YamlDocument(YamlDocument&&) = delete;
    YamlDocument& operator=(YamlDocument&&) = delete;

    bool Ok() const { return loaded_ && error_.empty(); }
    const std::string& Error() const { return error_; }
    // The root node, or nullptr for an empty document.
    yaml_node_t* Root();
    yaml_node_t* Node(int index) { return yaml_document_get_node(&document_, index); }
    // The number of nodes the file holds (an alias is a reference, not a node).
    std::size_t NodeCount() const {
        return loaded_ ? static_cast<std::size_t>(document_.nodes.top - document_.nodes.start) : 0;
    }

  private:
    yaml_document_t document_{};
    // Points at document_ once it is loaded, and frees what libyaml put in it.
    io::Handle<yaml_document_t, yaml_document_delete> loaded_;
    std::string error_;
};

}  // namespace config
