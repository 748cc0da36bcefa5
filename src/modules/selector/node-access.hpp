#pragma once
// Inline reads of a parsed tree's node records, for the inner loops of the
// selector matcher and of selections, which visit every node of a page many
// times. Each gives the same answer as the html::Node method of the same name
// (see html.cpp), read from the parser's node and attribute records directly
// instead of through two calls per step.
//
// Include only from .cpp files: it brings the parser's own headers along.

// myhtml.h together with tree.h gives access to the records' fields; api.h
// would clash with these two.
#include <myhtml/myhtml.h>
#include <myhtml/tree.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "modules/html/html.hpp"

namespace selector::access {

using html::Node;

inline Node Parent(Node node) { return Node(node.Raw()->parent); }
inline Node FirstChild(Node node) { return Node(node.Raw()->child); }
inline Node NextSibling(Node node) { return Node(node.Raw()->next); }
inline Node PrevSibling(Node node) { return Node(node.Raw()->prev); }

inline bool IsElement(Node node) {
    myhtml_tag_id_t id = node.Raw()->tag_id;
    return id != MyHTML_TAG__TEXT && id != MyHTML_TAG__COMMENT && id != MyHTML_TAG__DOCTYPE &&
           id != MyHTML_TAG__UNDEF;
}
inline bool IsText(Node node) { return node.Raw()->tag_id == MyHTML_TAG__TEXT; }
inline bool IsDocument(Node node) { return node.Raw()->tag_id == MyHTML_TAG__UNDEF; }

// For a text node, as Node::Data: the token's string, empty without one.
inline std::string_view TextData(Node text) {
    const myhtml_token_node_t* token = text.Raw()->token;
    if (!token || !token->str.data) return {};
    return std::string_view(token->str.data, token->str.length);
}

// For an element, as Node::IsHtmlElement.
inline bool IsHtmlElementAssumingElement(Node element) {
    return element.Raw()->ns == MyHTML_NAMESPACE_HTML;
}

// Both nodes elements: as Node::SameType.
inline bool SameTypeOfElements(Node a, Node b) {
    return a.Raw()->tag_id == b.Raw()->tag_id && a.Raw()->ns == b.Raw()->ns;
}

// The parser's tag number of an element: equal numbers mean equal names.
inline myhtml_tag_id_t TagId(Node element) { return element.Raw()->tag_id; }

// Whether the `count` bytes at `a` and at `b` are the same, for a count of
// sizeof(Word) to twice that: the first and the last sizeof(Word) bytes,
// which overlap when fewer.
template <typename Word>
inline bool SameInTwoLoads(const char* a, const char* b, std::size_t count) {
    Word a1, b1, a2, b2;
    std::memcpy(&a1, a, sizeof(Word));
    std::memcpy(&b1, b, sizeof(Word));
    std::memcpy(&a2, a + count - sizeof(Word), sizeof(Word));
    std::memcpy(&b2, b + count - sizeof(Word), sizeof(Word));
    return ((a1 ^ b1) | (a2 ^ b2)) == 0;
}

// Whether the `count` bytes at `a` and at `b` are the same. Attribute names
// and class names are a few bytes long, mostly 4 to 16: two loads of four or
// of eight (overlapping when fewer than 8 or 16) cost less than a call to
// memcmp.
inline bool SameBytes(const char* a, const char* b, std::size_t count) {
    if (count > 16) return std::memcmp(a, b, count) == 0;
    if (count >= 8) return SameInTwoLoads<std::uint64_t>(a, b, count);
    if (count >= 4) return SameInTwoLoads<std::uint32_t>(a, b, count);
    for (std::size_t i = 0; i < count; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

// As Node::Attr: the value of the first attribute named `name`. `steps`
// counts the attributes looked at.
inline std::optional<std::string_view> Attr(Node node, std::string_view name, std::size_t& steps) {
    const myhtml_token_node_t* token = node.Raw()->token;
    if (!token) return std::nullopt;
    for (const myhtml_tree_attr_t* attr = token->attr_first; attr; attr = attr->next) {
        ++steps;
        const mycore_string_t& key = attr->key;
        std::size_t keyLength = key.data ? key.length : 0;
        if (keyLength != name.size() || !SameBytes(key.data, name.data(), keyLength)) continue;
        const mycore_string_t& value = attr->value;
        if (!value.data || !value.length) return std::string_view();
        return std::string_view(value.data, value.length);
    }
    return std::nullopt;
}
inline std::optional<std::string_view> Attr(Node node, std::string_view name) {
    std::size_t steps = 0;
    return Attr(node, name, steps);
}

}  // namespace selector::access
