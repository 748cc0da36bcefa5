#pragma once
// The elements of one parsed document by class word and by id, and every
// node's place in document order, so that a selector whose subject names a
// class or an id is tried on the elements that carry it instead of on every
// element of the page.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "modules/html/html.hpp"
#include "modules/selector/selector-program.hpp"

namespace selector::detail {

using html::Node;

// Built at the first call of Candidates, in one walk over the document. The
// walk writes each node's place in document order into the user-data field
// of the parser's node record (which the parser leaves to its users and the
// project uses for nothing else), so that the place costs no memory of its
// own; a second index over the same document writes the same numbers.
// Lists of elements by a word (a class or an id): open addressing over a
// table of a power of two slots, with a hash of the word's length and its
// first and last bytes, as a page holds few distinct words, mostly short.
class WordLists {
  public:
    std::vector<Node>& operator[](std::string_view word);
    const std::vector<Node>* Find(std::string_view word) const;

  private:
    struct Entry {
        std::string_view word;
        std::vector<Node> nodes;
    };
    static std::uint64_t Hash(std::string_view word);
    std::size_t SlotOf(std::string_view word) const;  // its slot, or the free one it would take
    void Grow();

    std::vector<Entry> entries_;
    std::vector<std::uint32_t> slots_;  // 0 free, else 1 + the entry's index
};

class PageIndex {
  public:
    explicit PageIndex(Node root) : root_(root) {}
    PageIndex(const PageIndex&) = delete;
    PageIndex& operator=(const PageIndex&) = delete;

    // The elements carrying the class or the id that `compound` asks for
    // (one simple selector of it, not negated, is ".word" or "#id"), in
    // document order, with that simple selector. Null when the compound asks
    // for neither.
    const std::vector<Node>* Keyed(const Compound& compound, const Simple** key = nullptr);

    // Whether `element` carries the class or id `key` (as Keyed gave it).
    static bool Carries(Node element, const Simple& key);

    // The place of `node` in document order (the document node is 0); valid
    // once Candidates has been called.
    static std::uint64_t Place(Node node);

    // The place of the last node in the subtree of `node`.
    static std::uint64_t LastPlaceWithin(Node node);

  private:
    void Build();
    void File(Node element);

    Node root_;
    bool built_ = false;
    WordLists classes_, ids_;
};

}  // namespace selector::detail
