/*
 * Turns HTML bytes into a myhtml tree and gives read access to it. Document::Parse sets up a
 * parser, then a tree tied to it, and returns both in one owning Document. From Root() a caller
 * walks by parent, child and sibling, and each step wraps the raw pointer myhtml returns. The
 * string views handed out point into myhtml's memory, so neither they nor a Node may outlive the
 * Document.
 */
#include "modules/html.hpp"

// myhtml.h together with tree.h gives access to the tree's flags (needed to
// switch scripting on); api.h would clash with these two.
#include <myhtml/myhtml.h>
#include <myhtml/tree.h>

#include <stdexcept>

namespace html {

NodeKind Node::Kind() const {
    switch (myhtml_node_tag_id(raw_)) {
        case MyHTML_TAG__TEXT: return NodeKind::Text;
        case MyHTML_TAG__COMMENT: return NodeKind::Comment;
        case MyHTML_TAG__DOCTYPE: return NodeKind::Doctype;
        case MyHTML_TAG__UNDEF: return NodeKind::Document;
        // Names myhtml does not know get ids of their own during parsing, so custom elements land
        // here too.
        default: return NodeKind::Element;
    }
}

std::string_view Node::Name() const {
    if (Kind() != NodeKind::Element) return {};
    size_t len = 0;
    // The lookup needs the node's tree, because ids of unknown names are registered per tree.
    const char* name = myhtml_tag_name_by_id(raw_->tree, myhtml_node_tag_id(raw_), &len);
    return name ? std::string_view(name, len) : std::string_view();
}

std::string_view Node::Data() const {
    auto kind = Kind();
    if (kind != NodeKind::Text && kind != NodeKind::Comment) return {};
    size_t len = 0;
    const char* text = myhtml_node_text(raw_, &len);
    return text ? std::string_view(text, len) : std::string_view();
}

// Compares bytes exactly, and the first match wins. A present attribute without a value, as in
// <input disabled>, gives an empty view, while nullopt means it is absent.
std::optional<std::string_view> Node::Attr(std::string_view name) const {
    for (auto* attr = myhtml_node_attribute_first(raw_); attr; attr = myhtml_attribute_next(attr)) {
        size_t keyLen = 0;
        const char* key = myhtml_attribute_key(attr, &keyLen);
        if (key && std::string_view(key, keyLen) == name) {
            size_t valueLen = 0;
            const char* value = myhtml_attribute_value(attr, &valueLen);
            return value ? std::string_view(value, valueLen) : std::string_view();
        }
    }
    return std::nullopt;
}

bool Node::IsHtmlElement() const {
    return Kind() == NodeKind::Element && myhtml_node_namespace(raw_) == MyHTML_NAMESPACE_HTML;
}

// Two text nodes are never the same type, and an SVG "a" differs from an HTML "a" by namespace.
bool Node::SameType(const Node& other) const {
    return Kind() == NodeKind::Element && other.Kind() == NodeKind::Element &&
           myhtml_node_tag_id(raw_) == myhtml_node_tag_id(other.raw_) &&
           myhtml_node_namespace(raw_) == myhtml_node_namespace(other.raw_);
}

Node Node::Parent() const { return Node(myhtml_node_parent(raw_)); }
Node Node::FirstChild() const { return Node(myhtml_node_child(raw_)); }
Node Node::LastChild() const { return Node(myhtml_node_last_child(raw_)); }
Node Node::NextSibling() const { return Node(myhtml_node_next(raw_)); }
Node Node::PrevSibling() const { return Node(myhtml_node_prev(raw_)); }

// Also runs when Parse throws halfway, freeing what was already created.
void Document::ParserDeleter::operator()(myhtml* p) const noexcept { myhtml_destroy(p); }
void Document::TreeDeleter::operator()(myhtml_tree* t) const noexcept { myhtml_tree_destroy(t); }

Document::~Document() = default;

Document Document::Parse(std::string_view bytes) {
    Document doc;
    doc.parser_.reset(myhtml_create());
    if (!doc.parser_ ||
        myhtml_init(doc.parser_.get(), MyHTML_OPTIONS_PARSE_MODE_SINGLE, 1, 0) != MyCORE_STATUS_OK)
        throw std::runtime_error("html: cannot create the parser");
    doc.tree_.reset(myhtml_tree_create());
    if (!doc.tree_ || myhtml_tree_init(doc.tree_.get(), doc.parser_.get()) != MyCORE_STATUS_OK)
        throw std::runtime_error("html: cannot create the document tree");
    // Must come after the tree's init and before parsing: with scripting on, noscript content
    // becomes raw text instead of elements.
    doc.tree_->flags = static_cast<myhtml_tree_flags>(doc.tree_->flags | MyHTML_TREE_FLAGS_SCRIPT);
    // An empty input still yields the implied html, head and body elements.
    static const char empty[] = "";
    // A default-constructed view has a null data(), so myhtml gets a real pointer with length 0.
    const char* data = bytes.empty() ? empty : bytes.data();
    if (myhtml_parse(doc.tree_.get(), MyENCODING_UTF_8, data, bytes.size()) != MyCORE_STATUS_OK)
        throw std::runtime_error("html: parsing failed");
    return doc;
}

// The document node, not the html element, which is among its children, possibly after a doctype
// or comments.
Node Document::Root() const { return Node(myhtml_tree_get_document(tree_.get())); }

}  // namespace html
