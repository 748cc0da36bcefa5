// Loading a YAML document with libyaml, and placing its syntax errors.
#include "modules/config/yaml-document.hpp"

namespace config {

tl::expected<YamlDocument, std::string> YamlDocument::Load(std::string_view bytes) {
    yaml_parser_t parser{};
    yaml_parser_initialize(&parser);
    const io::Handle<yaml_parser_t, yaml_parser_delete> parserHandle(&parser);
    yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(bytes.data()),
                                 bytes.size());
    YamlDocument doc;
    // On a failure libyaml frees what it had put in the document itself.
    if (yaml_parser_load(&parser, doc.document_.get())) {
        doc.loaded_.reset(doc.document_.get());
        return doc;
    }
    std::string where;
    // The scanner stops on the offending character, the parser on the token
    // after the problem: both marks are 0-based.
    if (parser.problem_mark.line != 0 || parser.problem_mark.column != 0 ||
        parser.problem_mark.index != 0) {
        where = "line " + std::to_string(parser.problem_mark.line + 1) + ": ";
    } else if (parser.context_mark.line != 0) {
        where = "line " + std::to_string(parser.context_mark.line + 1) + ": ";
    }
    std::string problem = parser.problem ? parser.problem : "unknown problem parsing YAML content";
    // The composer names two places (an anchor defined again: "found
    // duplicate anchor; first occurrence" and "second occurrence"); its words
    // stay whole, the first place by its line.
    if (parser.error == YAML_COMPOSER_ERROR && parser.context != nullptr)
        problem = std::string(parser.context) + " at line " +
                  std::to_string(parser.context_mark.line + 1) + ", " + problem;
    return tl::make_unexpected("yaml: " + where + problem);
}

}  // namespace config
