#pragma once
// What the class and id tests of a selector ask of one element, read from its
// attributes once: a walk that tries several selectors on each element (a
// page's item read with four of them) shares one record per element instead
// of walking the attributes again for every test.
//
// Include only from .cpp files: it brings the parser's own headers along.

#include <optional>
#include <string_view>

#include "modules/html/html.hpp"
#include "modules/selector/node-access.hpp"

namespace selector::detail {

using html::Node;

// The facts of one element, each read on the first question.
class ElementFacts {
  public:
    // `element` is an element.
    explicit ElementFacts(Node element)
        : element_(element), isHtml_(access::IsHtmlElementAssumingElement(element)) {}

    Node Element() const { return element_; }
    bool IsHtml() const { return isHtml_; }

    // As access::Attr(element, "class") and access::Attr(element, "id"): the
    // value of the first attribute of that name, an empty view for an empty
    // value.
    const std::optional<std::string_view>& Classes() {
        if (!classesRead_) {
            classesRead_ = true;
            classes_ = access::Attr(element_, "class");
        }
        return classes_;
    }
    const std::optional<std::string_view>& Id() {
        if (!idRead_) {
            idRead_ = true;
            id_ = access::Attr(element_, "id");
        }
        return id_;
    }

  private:
    Node element_;
    bool isHtml_;
    bool classesRead_ = false, idRead_ = false;
    std::optional<std::string_view> classes_, id_;
};

}  // namespace selector::detail
