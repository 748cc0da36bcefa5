// PageIndex: one walk over a document that numbers its nodes in document
// order and files its elements under their class words and ids.
#include "modules/selector/page-index.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "modules/selector/node-access.hpp"

namespace selector::detail {
namespace {

const std::vector<Node> kNone;

// The simple selector of `compound` that names a class or an id, as the
// matcher reads it: the first attribute named "class" holds the word among
// its white-space-separated words, or the first attribute named "id" equals
// the value. Names as written and in lower case alike, so that HTML and
// foreign elements read the same attribute.
const Simple* Key(const Compound& compound) {
    for (const Simple& simple : compound) {
        if (simple.kind != Simple::Kind::Attribute || simple.negated) continue;
        if (simple.op == AttrOp::Includes && simple.valueIsWord && simple.name == "class" &&
            simple.lowerName == "class")
            return &simple;
        if (simple.op == AttrOp::Equals && simple.name == "id" && simple.lowerName == "id")
            return &simple;
    }
    return nullptr;
}

std::string_view ValueOf(const myhtml_tree_attr_t* attr) {
    const mycore_string_t& value = attr->value;
    if (!value.data || !value.length) return std::string_view();
    return std::string_view(value.data, value.length);
}

void SetPlace(Node node, std::uint64_t place) {
    node.Raw()->data = reinterpret_cast<void*>(static_cast<std::uintptr_t>(place));
}

}  // namespace

std::uint64_t WordLists::Hash(std::string_view word) {
    std::uint64_t head = 0, tail = 0;
    const std::size_t n = std::min<std::size_t>(word.size(), 8);
    std::memcpy(&head, word.data(), n);
    std::memcpy(&tail, word.data() + word.size() - n, n);
    // Every bit of both halves reaches the low bits that pick the slot.
    std::uint64_t bits = head ^ (tail + word.size()) * 0x9E3779B97F4A7C15u;
    bits = (bits ^ (bits >> 33)) * 0xFF51AFD7ED558CCDu;
    bits = (bits ^ (bits >> 33)) * 0xC4CEB9FE1A85EC53u;
    return bits ^ (bits >> 33);
}

std::size_t WordLists::SlotOf(std::string_view word) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = Hash(word) & mask;; i = (i + 1) & mask)
        if (slots_[i] == 0 || entries_[slots_[i] - 1].word == word) return i;
}

void WordLists::Grow() {
    std::vector<std::uint32_t> slots(slots_.empty() ? 64 : 2 * slots_.size(), 0);
    slots_.swap(slots);
    for (std::size_t e = 0; e < entries_.size(); ++e)
        slots_[SlotOf(entries_[e].word)] = static_cast<std::uint32_t>(e + 1);
}

std::vector<Node>& WordLists::operator[](std::string_view word) {
    if (2 * (entries_.size() + 1) > slots_.size()) Grow();
    const std::size_t slot = SlotOf(word);
    if (slots_[slot] == 0) {
        entries_.push_back({word, {}});
        slots_[slot] = static_cast<std::uint32_t>(entries_.size());
    }
    return entries_[slots_[slot] - 1].nodes;
}

const std::vector<Node>* WordLists::Find(std::string_view word) const {
    if (slots_.empty()) return nullptr;
    const std::uint32_t entry = slots_[SlotOf(word)];
    return entry ? &entries_[entry - 1].nodes : nullptr;
}

std::uint64_t PageIndex::Place(Node node) {
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(node.Raw()->data));
}

std::uint64_t PageIndex::LastPlaceWithin(Node node) {
    while (myhtml_tree_node_t* last = node.Raw()->last_child) node = Node(last);
    return Place(node);
}

const std::vector<Node>* PageIndex::Keyed(const Compound& compound, const Simple** keyOut) {
    const Simple* key = Key(compound);
    if (keyOut) *keyOut = key;
    if (!key) return nullptr;
    if (!built_) Build();
    const WordLists& filed = key->op == AttrOp::Includes ? classes_ : ids_;
    const std::vector<Node>* found = filed.Find(key->value);
    return found ? found : &kNone;
}

bool PageIndex::Carries(Node element, const Simple& key) {
    if (!access::IsElement(element)) return false;
    auto value = access::Attr(element, key.name);
    if (!value) return false;
    return key.op == AttrOp::Equals ? *value == key.value : ListHoldsWord(*value, key.value);
}

void PageIndex::File(Node element) {
    // As access::Attr reads them: the first attribute of each name.
    std::optional<std::string_view> id, list;
    for (const myhtml_tree_attr_t* attr = element.Raw()->token ? element.Raw()->token->attr_first
                                                               : nullptr;
         attr; attr = attr->next) {
        const mycore_string_t& key = attr->key;
        const std::size_t length = key.data ? key.length : 0;
        if (length == 2 && !id && access::SameBytes(key.data, "id", 2))
            id = ValueOf(attr);
        else if (length == 5 && !list && access::SameBytes(key.data, "class", 5))
            list = ValueOf(attr);
    }
    if (id) ids_[*id].push_back(element);
    if (!list) return;
    // Each word once per element, however often the list repeats it.
    std::string_view rest = *list;
    while (!rest.empty()) {
        std::size_t start = 0;
        while (start < rest.size() && IsWhitespace(rest[start])) ++start;
        std::size_t end = start;
        while (end < rest.size() && !IsWhitespace(rest[end])) ++end;
        if (end > start) {
            const std::string_view word = rest.substr(start, end - start);
            std::vector<Node>& elements = classes_[word];
            if (elements.empty() || elements.back() != element) elements.push_back(element);
        }
        rest.remove_prefix(end);
    }
}

void PageIndex::Build() {
    built_ = true;
    std::uint64_t place = 0;
    // Depth first, without recursion: trees can be very deep.
    for (Node node = root_; node;) {
        SetPlace(node, place++);
        if (access::IsElement(node)) File(node);
        if (Node child = access::FirstChild(node)) {
            node = child;
            continue;
        }
        while (node && node != root_ && !access::NextSibling(node)) node = access::Parent(node);
        node = node && node != root_ ? access::NextSibling(node) : Node();
    }
}

}  // namespace selector::detail
