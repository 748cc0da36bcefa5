#pragma once
// A libyaml document loaded from bytes, owned through io::Handle.

#include <yaml.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "modules/io/c-handle.hpp"

namespace config {

// The first YAML document of a byte string. Move-only: the document itself
// stays where it was loaded, which the handle points at.
class YamlDocument {
  public:
    // Loads the document; on a syntax error "yaml: line N: problem" (or
    // "yaml: problem" when the reader cannot place it); an anchor defined
    // twice gives "yaml: line N: found duplicate anchor; first occurrence at
    // line M, second occurrence".
    static tl::expected<YamlDocument, std::string> Load(std::string_view bytes);

    // The root node, or nullptr for an empty document.
    yaml_node_t* Root() { return yaml_document_get_root_node(document_.get()); }
    yaml_node_t* Node(int index) { return yaml_document_get_node(document_.get(), index); }
    // The number of nodes the file holds (an alias is a reference, not a node).
    std::size_t NodeCount() const {
        return static_cast<std::size_t>(document_->nodes.top - document_->nodes.start);
    }

  private:
    YamlDocument() = default;

    std::unique_ptr<yaml_document_t> document_ = std::make_unique<yaml_document_t>();
    // Points at *document_ once it is loaded, and frees what libyaml put in
    // it; declared after document_, so it goes first.
    io::Handle<yaml_document_t, yaml_document_delete> loaded_;
};

}  // namespace config
