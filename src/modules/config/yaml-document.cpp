#include "modules/config/yaml-document.hpp"

namespace config {
namespace {

struct Parser {
    yaml_parser_t parser{};
    Parser() { yaml_parser_initialize(&parser); }
    ~Parser() { yaml_parser_delete(&parser); }
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;
};

}  // namespace

YamlDocument::YamlDocument(std::string_view bytes) {
    Parser p;
    yaml_parser_set_input_string(&p.parser, reinterpret_cast<const unsigned char*>(bytes.data()),
                                 bytes.size());
    if (yaml_parser_load(&p.parser, &document_)) {
        loaded_ = true;
        return;
    }
    const yaml_parser_t& parser = p.parser;
    std::string where;
    // The scanner stops on the offending character, the parser on the token
    // after the problem: both marks are 0-based.
    if (parser.problem_mark.line != 0 || parser.problem_mark.column != 0 ||
        parser.problem_mark.index != 0) {
        where = "line " + std::to_string(parser.problem_mark.line + 1) + ": ";
    } else if (parser.context_mark.line != 0) {
        where = "line " + std::to_string(parser.context_mark.line + 1) + ": ";
    }
    error_ = "yaml: " + where +
             (parser.problem ? parser.problem : "unknown problem parsing YAML content");
}

YamlDocument::~YamlDocument() {
    if (loaded_) yaml_document_delete(&document_);
}

yaml_node_t* YamlDocument::Root() {
    return loaded_ ? yaml_document_get_root_node(&document_) : nullptr;
}

}  // namespace config
