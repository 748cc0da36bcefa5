// ParseNotes: which selectors can be tested on an element as it is inserted,
// and the test.
#include "modules/selector/parse-notes.hpp"

#include <algorithm>

#include "modules/selector/selector-program.hpp"

namespace selector {
namespace {

using detail::AttrOp;
using detail::Simple;

// Whether `simple` looks at nothing but the element's name, namespace, class
// and id, which the parser settles when it makes the element.
bool ReadsTheElementAlone(const Simple& simple) {
    switch (simple.kind) {
        case Simple::Kind::Universal:
        case Simple::Kind::Type:
            return true;
        case Simple::Kind::Attribute:
            return (simple.htmlFact == detail::FactName::Class && simple.op == AttrOp::Includes) ||
                   (simple.htmlFact == detail::FactName::Id && simple.op == AttrOp::Equals);
        case Simple::Kind::Pseudo:
            return false;
    }
    return false;
}

bool Notable(const detail::Program& program) {
    return std::all_of(program.list.begin(), program.list.end(), [](const detail::Complex& c) {
        return c.compounds.size() == 1 &&
               std::all_of(c.compounds[0].begin(), c.compounds[0].end(), ReadsTheElementAlone);
    });
}

}  // namespace

ParseNotes::ParseNotes(std::string_view text) : matcher_(Selector::Parse(text)) {
    notable_ = Notable(*matcher_.program_);
    note_.key = std::string(text);
    note_.accepts = Accepts;
    note_.context = this;
}

bool ParseNotes::Accepts(void* self, Node element) {
    return static_cast<ParseNotes*>(self)->matcher_.Matches(element);
}

}  // namespace selector
